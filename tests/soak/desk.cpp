#include "desk.hpp"

#include <csignal>
#include <ranges>

#include <sys/wait.h>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "conversation/group.hpp"
#include "os/files.hpp"
#include "support/results.hpp"
#include "vault/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan::soak {
namespace {

namespace fs = std::filesystem;
using test::must;

constexpr char passphrase[] = "correct horse battery";

// Only loopback addresses, each of which the proxy listens on.
const std::array<std::vector<std::string>, relay_names.size()> hosts{{{"127.0.0.1", "127.0.0.2"}, {"127.0.0.1"}}};

std::vector<Route> routes_to(const Relays& relays) {
  std::vector<Route> routes;
  for (size_t relay = 0; relay < relays.size(); ++relay) routes.push_back({relays[relay].address(), hosts.at(relay)});
  return routes;
}

bool holds(const Lines& lines, const HistoryLine& line) { return std::ranges::find(lines, line) != lines.end(); }

std::string host_of(std::string_view address) { return std::string(address.substr(0, address.rfind(':'))); }

}  // namespace

template <class Answer, class Object>
Answer Desk::call(std::string_view command, const Object& arguments) {
  Result<Answer> answer = program_->call<Answer>(command, arguments);
  if (answer) return *std::move(answer);
  trace_.note("{}: {} fails: {}", nick_, command, answer.error().text());
  const Result<StatusSnapshot> after = program_->call<StatusSnapshot>("status");
  const bool struck = program_->has_ended() || (after && !after->connected);
  require(struck || answer.error().text() == no_key_package, "{}: {} failed for no reason: {}", nick_, command,
          answer.error().text());
  throw Interrupted(fmt::format("{}: {} failed: {}", nick_, command, answer.error().text()));
}

Desk::Desk(std::string nick, fs::path folder, const Relays& relays, Trace& trace)
    : nick_(std::move(nick)), folder_(std::move(folder)), relays_(relays), trace_(trace), proxy_(routes_to(relays)) {
  fs::create_directories(folder_);
  start();
  call("create_vault", Arguments{{"nick", nick_}, {"passphrase", passphrase}});
  account_ = status().account_id;
  files_key_ = *from_secret_hex(*must(open_vault_file(vault_path(), SecretText(passphrase))).plain.files_key);
  trace_.note("{} is {:.4}", nick_, account_);
  for (size_t relay = 0; relay < relays_.size(); ++relay) {
    for (size_t way = 0; way < ways(relay); ++way) {
      const std::string name =
          fmt::format("{}{}", relays_[relay].name(), way == 0 ? "" : " at " + host_of(proxy_.address(relay, way)));
      call("add_server",
           Arguments{{"name", name}, {"addr", proxy_.address(relay, way)}, {"pin", relays_[relay].pin()}});
    }
  }
  connect(0, 0);
}

void Desk::beat() {
  const Moment before = relays_.now();
  take_lines();
  const Moment idle = relays_[here_].last_idle(account_);
  if (idle > before) diary_.checkpoints.push_back({diary_.lines.size(), idle, here_});
  if (!status().connected) throw Interrupted(nick_ + " has lost the link");
}

void Desk::visit(size_t relay, size_t way) {
  go_to(relay, way);
  ++visits_;
}

void Desk::review(size_t relay, size_t way) {
  trace_.note("{} reviews relay {} at {}", nick_, relays_[relay].name(), proxy_.address(relay, way));
  connect(relay, way);
  take_lines();
  check_histories();
}

// What the relay that is left has shown is taken first, so that what comes next is the other's.
void Desk::go_to(size_t relay, size_t way) {
  beat();
  left_ = here_.load();
  trace_.note("{} goes to relay {} at {}", nick_, relays_[relay].name(), proxy_.address(relay, way));
  connect(relay, way);
}

void Desk::type(const std::string& line) {
  trace_.note("{} types on {} in {}: {}", nick_, relays_[here_].name(), active_, line.substr(0, line.find(" ..")));
  if (line.starts_with('/')) return submit("run_command", {{"line", line}});
  submit("send_text", {{"text", line}});
}

void Desk::send_file(const std::string& name, ByteView content) {
  trace_.note("{} sends on {} in {}: {}", nick_, relays_[here_].name(), active_, name);
  submit("send_file", {{"name", name}, {"mime", ""}, {"data", to_base64(content)}});
}

// The page draws the history after every command, whether or not it went well. What stands there has been shown.
void Desk::submit(std::string_view command, const Arguments& arguments) {
  const auto draw = [&] { on_screen_ = history(active_); };
  try {
    call(command, arguments);
  } catch (const Interrupted&) {
    draw();
    throw;
  }
  draw();
}

StatusSnapshot Desk::status() { return call<StatusSnapshot>("status"); }

StatusSnapshot Desk::look_at(const std::string& target) {
  active_ = target;
  call("set_active", Arguments{{"target", target}});
  return status();
}

Bytes Desk::saved_attachment(const HistoryLine& line) {
  call("save_attachment", Arguments{{"id", line.file_id.value()}, {"name", "copy"}});
  return must(os::read_file(folder_ / "saved" / "copy"));
}

bool Desk::keeps_attachment_file(const std::string& id) const {
  return std::filesystem::exists(files_dir_path(vault_path()) / id);
}

// The number and the members are those that the user sees. The secrets are those that a restart would find.
std::map<Bytes, Belief> Desk::beliefs(const std::map<std::string, Bytes>& group_ids) {
  VaultPlain state = saved_state();
  const Identity identity = must(restore_identity(*std::move(state.identity), std::move(state.storage)));
  std::map<Bytes, Belief> held;
  for (const auto& [target, id] : group_ids) {
    const StatusSnapshot shown = look_at(target);
    if (!shown.epoch) continue;
    const std::optional<ConversationGroup> saved = must(mls_load_group(identity, target, id));
    require(saved && mls_epoch(*saved) == shown.epoch, "{} has not saved the epoch of {}", nick_, target);
    held[id] = {
        *shown.epoch, {shown.name_accounts.begin(), shown.name_accounts.end()}, mls_epoch_authenticator(*saved)};
  }
  return held;
}

void Desk::plan(Kill kill) {
  kills_planned_.push_back(kill);
  if (kills_planned_.size() == 1) killer_ = start_killer(*program_, folder_, kill);
}

// Gives the planned faults the frames and the saves that they wait for.
void Desk::provoke_faults() {
  beat();
  call("persist_session");
}

void Desk::recover(size_t pick) {
  if (program_->has_ended()) {
    bury();
    reopen();
  }
  // The first heartbeat reports a lost link and the second tries again, unless one has tried in the last 3 s.
  take_lines();
  take_lines();
  if (!status().connected) connect(here_, pick % ways(here_));
}

void Desk::close_and_reopen() {
  require(program_->close() == 0, "{}'s program did not close in order", nick_);
  reopen();
}

// Only the history tells which relay a line is stored under. The messages that a visit to another relay took out of
// the queue are reported before anything else happens, and on the relay that was left.
void Desk::take_lines() {
  Lines shown = call<Lines>("poll");
  const Moment now = relays_.now();
  for (HistoryLine& line : shown) {
    if (left_ && !is_report(line)) left_.reset();
    const size_t relay = left_.value_or(here_);
    line.pin = relays_[relay].pin();
    trace_.note("{} sees on {} {}", nick_, relays_[relay].name(), describe(line));
    diary_.add(std::move(line), now);
  }
  left_.reset();
}

// As the page would draw it, with the relay of each line named as the diary names it.
Lines Desk::history(const std::string& target) {
  return named_by_pin(call<Lines>("history", Arguments{{"target", target}}));
}

// The diary names the relay of a line by its pin alone, whichever address reached it.
Lines Desk::named_by_pin(Lines lines) const {
  for (HistoryLine& line : lines) line.server.reset();
  return lines;
}

// Each conversation of the relay in view holds, whichever address the client knows the relay by, what the vault held
// of it when it was opened and what was shown since.
void Desk::check_histories() {
  const std::string& pin = relays_[here_].pin();
  std::set<std::string> targets;
  for (const HistoryLine& line : diary_.lines) {
    if (line.pin == pin) targets.insert(line.target);
  }
  for (const std::string& target : targets) {
    const Lines shown = history(target);
    require(diary_.bears_out_history(pin, target, shown), "{}'s history of {} on relay {}, reached at {}, {}", nick_,
            target, relays_[here_].name(), proxy_.address(here_, way_),
            difference(diary_.expected_history(pin, target), shown));
  }
}

// The newest line that a history lacks, a message before any other, or else one that it has besides, and under which
// relay the vault stores that line.
std::string Desk::difference(const Lines& expected, const Lines& shown) const {
  const auto stored_under = [&](const HistoryLine& line) {
    const Lines stored = must(load_state_file(vault_path(), files_key_))->history;
    const auto found = std::ranges::find_if(stored, [&](const HistoryLine& each) {
      return std::tie(each.target, each.nick, each.text, each.ts) ==
             std::tie(line.target, line.nick, line.text, line.ts);
    });
    if (found == stored.end()) return std::string("which the vault does not store");
    const std::string relay = found->pin ? fmt::format("the relay {:.8}", *found->pin) : "no relay";
    return fmt::format("which the vault stores under {}, reached at {}", relay, found->server.value_or("none"));
  };
  const auto newest_outside = [](const Lines& lines, const Lines& others) -> const HistoryLine* {
    const HistoryLine* newest = nullptr;
    for (const HistoryLine& line : lines | std::views::reverse) {
      if (holds(others, line)) continue;
      if (line.kind == "msg" || line.kind == "file") return &line;
      if (!newest) newest = &line;
    }
    return newest;
  };
  if (const HistoryLine* lacking = newest_outside(expected, shown)) {
    return fmt::format("lacks a line that was shown there, {}: {}", stored_under(*lacking), describe(*lacking));
  }
  if (const HistoryLine* extra = newest_outside(shown, expected)) {
    return fmt::format("shows a line that was not shown there, {}: {}", stored_under(*extra), describe(*extra));
  }
  return "shows the lines that were shown there in another order";
}

void Desk::connect(size_t relay, size_t way) {
  const std::string& address = proxy_.address(relay, way);
  const Arguments arguments{{"addr", address}, {"serverName", host_of(address)}, {"pin", relays_[relay].pin()}};
  try {
    call("connect", arguments);
  } catch (const Interrupted&) {
    find_relay();  // which depends on how far the attempt came
    throw;
  }
  find_relay();
  if (way != 0) ++links_at_other_addresses_;
}

void Desk::find_relay() {
  const std::string server = status().server;
  const std::optional<Destination> reached = proxy_.destination(server);
  require(reached.has_value(), "{}'s client names an unknown relay: {}", nick_, server);
  here_ = reached->relay;
  way_ = reached->way;
}

void Desk::start() {
  program_.emplace(std::vector<std::string>{"--data-dir", folder_, "--save-dir", folder_ / "saved"});
  if (!kills_planned_.empty()) killer_ = start_killer(*program_, folder_, kills_planned_.front());
}

void Desk::bury() {
  killer_ = {};
  const int ending = program_->close();
  require(!kills_planned_.empty() && WIFSIGNALED(ending) && WTERMSIG(ending) == SIGKILL, "{}'s program crashed", nick_);
  kills_planned_.pop_front();
  ++kills_;
  trace_.note("{} was killed", nick_);

  std::error_code no_draft;
  const fs::file_time_type written = fs::last_write_time(folder_ / ".mirelan-draft-1", no_draft);
  if (!no_draft) drafts_left_.insert(written);
}

// The vault has to open with every line that was ever shown, as far back as the history goes.
void Desk::reopen() {
  const size_t known = diary_.lines.size();
  require(diary_.catch_up(saved_state().history, relays_.now()), "{}'s vault has lost or changed lines that were shown",
          nick_);
  for (const HistoryLine& line : std::span(diary_.lines).subspan(known)) {
    trace_.note("{} had saved {}", nick_, describe(line));
  }
  require(diary_.bears_out(on_screen_), "{}'s vault lacks lines that were on the screen", nick_);

  start();
  left_.reset();  // the lines of a visit that it ended are in the vault or gone
  call("unlock", Arguments{{"passphrase", passphrase}});
  find_relay();
  take_lines();
  check_histories();
}

VaultPlain Desk::saved_state() const {
  std::optional<VaultPlain> state = must(load_state_file(vault_path(), files_key_));
  require(state.has_value(), "{}'s state file is gone", nick_);
  state->history = named_by_pin(std::move(state->history));
  return *std::move(state);
}

}  // namespace mirelan::soak
