#include "desk.hpp"

#include <csignal>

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

std::vector<std::string> addresses_of(const Relays& relays) {
  std::vector<std::string> addresses;
  for (size_t relay = 0; relay < relays.size(); ++relay) addresses.push_back(relays[relay].address());
  return addresses;
}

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
    : nick_(std::move(nick)), folder_(std::move(folder)), relays_(relays), trace_(trace), proxy_(addresses_of(relays)) {
  fs::create_directories(folder_);
  start();
  call("create_vault", Arguments{{"nick", nick_}, {"passphrase", passphrase}});
  account_ = status().account_id;
  files_key_ = *from_secret_hex(*must(open_vault_file(vault_path(), SecretText(passphrase))).plain.files_key);
  trace_.note("{} is {:.4}", nick_, account_);
  connect(0);
}

void Desk::beat() {
  const Moment before = relays_.now();
  take_lines();
  const Moment idle = relays_[here_].last_idle(account_);
  if (idle > before) diary_.checkpoints.push_back({diary_.lines.size(), idle, here_});
  if (!status().connected) throw Interrupted(nick_ + " has lost the link");
}

// What the relay that is left has shown is taken first, so that what comes next is the other's.
void Desk::visit(size_t relay) {
  beat();
  left_ = here_.load();
  trace_.note("{} goes to relay {}", nick_, relays_[relay].name());
  connect(relay);
  ++visits_;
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
  const auto draw = [&] { on_screen_ = call<Lines>("history", Arguments{{"target", active_}}); };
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

void Desk::recover() {
  if (program_->has_ended()) {
    bury();
    reopen();
  }
  // The first heartbeat reports a lost link and the second tries again, unless one has tried in the last 3 s.
  take_lines();
  take_lines();
  if (!status().connected) connect(here_);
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
    line.server = proxy_.address(relay);
    trace_.note("{} sees on {} {}", nick_, relays_[relay].name(), describe(line));
    diary_.add(std::move(line), now);
  }
  left_.reset();
}

void Desk::connect(size_t relay) {
  const Arguments arguments{
      {"addr", proxy_.address(relay)}, {"serverName", "127.0.0.1"}, {"pin", relays_[relay].pin()}};
  try {
    call("connect", arguments);
  } catch (const Interrupted&) {
    find_relay();  // which depends on how far the attempt came
    throw;
  }
  find_relay();
}

void Desk::find_relay() {
  const std::string server = status().server;
  for (size_t relay = 0; relay < relays_.size(); ++relay) {
    if (server == proxy_.address(relay)) here_ = relay;
  }
  require(server == proxy_.address(here_), "{}'s client names an unknown relay: {}", nick_, server);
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
  const std::string& server = proxy_.address(here_);
  std::set<std::string> targets;
  for (const HistoryLine& line : diary_.lines) {
    if (line.server == server) targets.insert(line.target);
  }
  for (const std::string& target : targets) {
    require(diary_.bears_out_history(server, target, call<Lines>("history", Arguments{{"target", target}})),
            "{}'s vault opened with another history of {} on relay {} than was shown", nick_, target,
            relays_[here_].name());
  }
}

VaultPlain Desk::saved_state() const {
  std::optional<VaultPlain> state = must(load_state_file(vault_path(), files_key_));
  require(state.has_value(), "{}'s state file is gone", nick_);
  return *std::move(state);
}

}  // namespace mirelan::soak
