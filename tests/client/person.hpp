// Someone at a real Client, with a vault of their own. Every call returns when its work is done.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "async/runtime.hpp"
#include "client/client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_relay.hpp"

namespace mirelan::test {

using Lines = std::vector<std::string>;

inline const SecretText passphrase("correct horse battery");
inline constexpr std::chrono::seconds reconnect_wait{3};

class Person {
 public:
  using Where = std::source_location;

  explicit Person(std::string_view nick, ClientServices services = {});

  Client* operator->() { return &client_.value(); }
  template <class T>
  T finish(Task<T> operation) {
    return runtime_.block_on(std::move(operation));
  }

  // The `try_` forms answer the failure's text, or "ok". In the others a failure ends the test.
  std::string try_connect(const TestRelay& relay);
  void connect(const TestRelay& relay, Where where = Where::current());
  std::string try_type(std::string line);
  void type(std::string line, Where where = Where::current());
  // One heartbeat, by default so long after the last that a lost link may be tried again.
  std::string try_beat(std::chrono::milliseconds after = reconnect_wait);
  void beat(Where where = Where::current());

  // The program ends without saving, and is started and unlocked again.
  void restart(Where where = Where::current());
  // The same, but its state file is written first as a version before relays had records of their own wrote it: one
  // record of vouched nicks, queries and strangers for all relays, and no note of which verified records a key has
  // matched. `edit` may then add to it.
  void restart_older(const std::function<void(VaultPlain&)>& edit = {}, Where where = Where::current());

  // A target's history, as "<bob> hi", "* bob waves", "<bob> sends a.txt", or "sys: joined" and likewise for "warn"
  // and "fail". `chat` leaves the last three kinds out.
  Lines log(std::string_view target) const;
  Lines chat(std::string_view target) const;
  std::string last_line(std::string_view target) const;
  // The "warn" and "fail" lines of all targets since the last call, as "target: text".
  Lines troubles();

  StatusSnapshot status() const { return client_->status_snapshot(); }
  // The open queries, each with its peer's account id.
  std::vector<std::pair<std::string, std::string>> queries() const;
  std::string nick() const { return status().nick; }
  std::string account() const { return status().account_id; }
  // The state file as it is, and the keys and groups that it has.
  VaultPlain saved_state() const;
  Identity saved_identity() const;
  std::filesystem::path vault_path() const { return folder_ / "mirelan.vault"; }
  std::filesystem::path state_path() const { return folder_ / "mirelan.state"; }

 private:
  TempDir folder_;
  async::Runtime runtime_{1};
  std::chrono::steady_clock::time_point now_;
  ClientServices services_;
  std::optional<Client> client_;
};

// While one of these lasts, the person's state file can be neither read nor replaced.
class BrokenDisk {
 public:
  explicit BrokenDisk(const Person& person);
  ~BrokenDisk();

 private:
  std::filesystem::path state_;
  TempDir shelf_;
};

}  // namespace mirelan::test
