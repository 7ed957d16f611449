/*
 * Puts a real Client behind each fuzzed user and checks, when that user goes, that the client is
 * still sound. Creating and unlocking a vault share one passphrase and the same services, so what
 * one writes the other can open. The calls in between run to their end on the user's own runtime
 * and report plain success or failure. The destructor then hands the client to the check, which
 * saves it, opens the vault again from the same path and compares the two.
 */
#include "fuzz/user.hpp"

#include <map>

#include "fuzz/records.hpp"
#include "support/results.hpp"

namespace mirelan::fuzz {
namespace {

using test::must;

// No scanner, and a clock that stands still: a lost link is tried again once.
ClientServices services() {
  return {.scanner = [](std::string_view, ByteView) { return std::nullopt; },
          .steady_now = [] { return std::chrono::steady_clock::time_point(); }};
}

}  // namespace

Result<Client> unlock(const std::filesystem::path& vault) {
  return Client::unlock_vault(vault, passphrase, services());
}

void expect_sound_client(Client client, const std::filesystem::path& vault) {
  const StatusSnapshot before = client.status_snapshot();
  expect_round_trip(before);
  // The active target is entered by hand, as there may be no waiting line for it. emplace ignores
  // a target that is already there.
  std::map<std::string, std::vector<HistoryLine>> shown{{before.active, client.history(before.active)}};
  for (const UiLine& line : client.take_lines()) {
    expect_round_trip(line);
    shown.emplace(line.target, client.history(line.target));
  }

  must(client.save_vault());
  const Client reopened = must(unlock(vault));
  const StatusSnapshot after = reopened.status_snapshot();
  expect(after.nick == before.nick && after.fingerprint == before.fingerprint && after.queries == before.queries,
         "a vault opens as it was saved");
  for (const auto& [target, lines] : shown) {
    // If three lines were shown and five come back, the first three are compared.
    std::vector<HistoryLine> kept = reopened.history(target);
    kept.resize(lines.size());  // unlocking adds a line for each message that had not left
    expect(kept == lines, "a vault keeps the history that was shown");
  }
}

User::User(std::string_view nick) : client_(must(Client::create_vault_files(vault_, passphrase, nick, services()))) {}

// The folder and the path are members, so they outlive this body and the vault can still be
// written.
User::~User() { expect_sound_client(std::move(client_), vault_); }

bool User::connect(const test::TestRelay& relay) {
  return runtime_.block_on(client_.connect(relay.address(), relay.server_name(), relay.pin())).has_value();
}

bool User::type(std::string_view line) {
  return runtime_.block_on(client_.run_command(utf8_lossy(line))).has_value();  // the page can send nothing else
}

bool User::heartbeat() { return runtime_.block_on(client_.heartbeat()).has_value(); }

}  // namespace mirelan::fuzz
