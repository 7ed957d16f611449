/*
 * Drives a real client step by step: each operation is a task that the person's own runtime runs
 * to its end before the call returns, and its failure becomes either a text or the end of the
 * test. The client reads its time from a counter that the heartbeat calls move, so waiting for a
 * reconnect takes no real time. Restarts drop the client and unlock the same vault with the same
 * services, and the clock runs on.
 */
#include "person.hpp"

#include <fmt/format.h>

#include "base/hex.hpp"
#include "support/results.hpp"
#include "vault/vault_files.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

// Goes by the nick, not the text: "* bob waves" is chat, since its nick is "bob" and the star
// comes only from as_text().
bool is_chat(const HistoryLine& line) { return line.nick != "*"; }

std::string as_text(const HistoryLine& line) {
  if (line.kind == "msg") return fmt::format("<{}> {}", line.nick, line.text);
  if (line.kind == "me") return fmt::format("* {} {}", line.nick, line.text);
  if (line.kind == "file") return fmt::format("<{}> sends {}", line.nick, line.text);
  return fmt::format("{}: {}", line.kind, line.text);
}

}  // namespace

Person::Person(std::string_view nick, ClientServices services) : services_(std::move(services)) {
  if (!services_.scanner) services_.scanner = [](std::string_view, ByteView) { return std::nullopt; };
  // Replaces any clock that the caller passed. It holds this object's address, so a Person must
  // stay where it was built, and it must be set before the client is created from these services.
  services_.steady_now = [this] { return now_; };
  client_.emplace(must(Client::create_vault_files(vault_path(), passphrase, nick, services_)));
}

std::string Person::try_connect(const TestRelay& relay) {
  return error_of(finish(client_->connect(relay.address(), "localhost", relay.pin())));
}

void Person::connect(const TestRelay& relay, Where where) {
  must(finish(client_->connect(relay.address(), "localhost", relay.pin())), where);
}

std::string Person::try_type(std::string line) { return error_of(finish(client_->run_command(std::move(line)))); }

void Person::type(std::string line, Where where) { must(finish(client_->run_command(std::move(line))), where); }

std::string Person::try_beat(std::chrono::milliseconds after) {
  // The clock moves before the heartbeat, and stays moved if that fails: two failed beats of the
  // default length put it six seconds on.
  now_ += after;
  return error_of(finish(client_->heartbeat()));
}

void Person::beat(Where where) {
  now_ += reconnect_wait;
  must(finish(client_->heartbeat()), where);
}

void Person::restart(Where where) {
  client_.reset();
  client_.emplace(must(Client::unlock_vault(vault_path(), passphrase, services_), where));
}

void Person::restart_older(const std::function<void(VaultPlain&)>& edit, Where where) {
  client_.reset();
  const Secret files_key =
      from_secret_hex(must(open_vault_file(vault_path(), passphrase)).plain.files_key.value()).value();
  VaultPlain state = saved_state();
  Identity identity = must(restore_identity(state.identity.value(), state.storage));
  StoredJournal journal = must(load_journal(identity.provider.key_store));
  // Emptying the map while its records are folded in leaves no record per relay to be written.
  // Strangers keep their order and are listed once: a journal with a, and relays with a, b and b,
  // c, give a, b, c.
  for (auto& [pin, relay] : std::exchange(state.relays, {})) {
    state.nick_by_account.merge(relay.nick_by_account);
    state.query_account.merge(relay.query_account);
    for (const std::string& stranger : relay.strangers) {
      if (std::ranges::find(journal.strangers, stranger) == journal.strangers.end()) {
        journal.strangers.push_back(stranger);
      }
    }
  }
  state.unconfirmed.clear();
  if (edit) edit(state);
  // The journal lives in the identity's key store, so it must be stored there before the identity
  // is handed over for writing.
  store_journal(identity.provider.key_store, journal);
  must(write_state_file(vault_path(), files_key, identity, state), where);
  client_.emplace(must(Client::unlock_vault(vault_path(), passphrase, services_), where));
}

Lines Person::log(std::string_view target) const {
  Lines lines;
  for (const HistoryLine& line : client_->history(target)) lines.push_back(as_text(line));
  return lines;
}

std::vector<std::pair<std::string, std::string>> Person::queries() const {
  const StatusSnapshot snapshot = status();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < snapshot.queries.size(); ++i) {
    pairs.emplace_back(snapshot.queries[i], snapshot.query_accounts[i]);
  }
  return pairs;
}

Lines Person::chat(std::string_view target) const {
  Lines lines;
  for (const HistoryLine& line : client_->history(target)) {
    if (is_chat(line)) lines.push_back(as_text(line));
  }
  return lines;
}

std::string Person::last_line(std::string_view target) const {
  const Lines lines = log(target);
  return lines.empty() ? "" : lines.back();
}

Lines Person::troubles() {
  Lines lines;
  // Takes the lines of every kind, so those that are not troubles are used up here too.
  for (const UiLine& line : client_->take_lines()) {
    if (line.kind == LineKind::warn || line.kind == LineKind::fail) lines.push_back(line.target + ": " + line.text);
  }
  return lines;
}

VaultPlain Person::saved_state() const {
  const Secret files_key =
      from_secret_hex(must(open_vault_file(vault_path(), passphrase)).plain.files_key.value()).value();
  return must(load_state_file(vault_path(), files_key)).value();
}

Identity Person::saved_identity() const {
  VaultPlain state = saved_state();
  return must(restore_identity(std::move(state.identity.value()), std::move(state.storage)));
}

// A folder in the file's place stops even a user whom permissions do not.
BrokenDisk::BrokenDisk(const Person& person) : state_(person.state_path()) {
  // The shelf must be on the same file system as the person's folder, because a rename cannot
  // cross from one to another.
  fs::rename(state_, shelf_ / "state");
  fs::create_directory(state_);
}

BrokenDisk::~BrokenDisk() {
  // The folder has to go first, since a file cannot be renamed over it, and remove() takes it only
  // while it is empty.
  fs::remove(state_);
  fs::rename(shelf_ / "state", state_);
}

}  // namespace mirelan::test
