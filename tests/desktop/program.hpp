// The whole desktop program on the headless back end, with the test in the place of the page and of the user.
#pragma once

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "client/client.hpp"
#include "headless/backend.hpp"
#include "support/results.hpp"

namespace mirelan::test {

namespace fs = std::filesystem;

inline constexpr char passphrase[] = "correct horse";

using Args = std::map<std::string, std::string>;
// The JSON of a success, or the text of a failure.
using Reply = shell::Result<std::string>;

class Program {
 public:
  explicit Program(std::optional<fs::path> data_folder, std::vector<SavedServer> builtin_relays = {});
  ~Program();

  // Makes a call without waiting for its answer.
  std::future<Reply> start(std::string command, std::string_view json_args = "{}",
                           shell::Origin origin = shell::Origin::local);
  Reply call(std::string command, const Args& args = {});
  // The answer of a call that has to succeed.
  template <class T = json::Raw>
  T run(std::string command, const Args& args = {}, std::source_location where = std::source_location::current()) {
    return must(json::read<T>(must(call(std::move(command), args), where)), where);
  }

  void create_vault(const std::string& nick) { run("create_vault", {{"nick", nick}, {"passphrase", passphrase}}); }
  void unlock() { run("unlock", {{"passphrase", passphrase}}); }
  StatusSnapshot status() { return run<StatusSnapshot>("status"); }
  // These two give each line as "kind nick: text".
  std::vector<std::string> poll();
  std::vector<std::string> history(const std::string& target);

  shell::headless::Backend& window() { return window_; }
  // Each as "title | body", since the last time.
  std::vector<std::string> take_notifications();
  // Stands in for the user at the save dialog, who otherwise cancels.
  std::function<std::optional<fs::path>(const std::string& suggested_name)> save_dialog;
  // Only this moves the clock by which reconnecting is paced.
  void let_time_pass(std::chrono::milliseconds time) { elapsed_ = elapsed_.load() + time; }

  // Clicks the close button, and answers how long the program then took to end.
  std::chrono::milliseconds close();
  void wait_for_exit();

 private:
  shell::headless::Desktop make_desktop(std::optional<fs::path> data_folder);

  std::mutex mutex_;
  std::vector<std::string> notifications_;
  std::atomic<std::chrono::milliseconds> elapsed_{};
  shell::headless::Backend window_;
  std::future<int> exit_status_;
};

}  // namespace mirelan::test
