/*
 * Runs the desktop program on a thread of its own and gives the test plain calls to it. A command
 * goes to the window with a callback that fulfils a promise, and the test waits on the matching
 * future. Notifications come in through another callback, into a list guarded by the mutex.
 * Closing asks the window to end and then collects the exit status, which can be done once per
 * program.
 */
#include "program.hpp"

#include "desktop/lib.hpp"

namespace mirelan::test {

using std::chrono::steady_clock;

Program::Program(std::optional<fs::path> data_folder, std::vector<SavedServer> builtin_relays)
    : window_(make_desktop(std::move(data_folder))) {
  ClientServices services{.scanner = os::system_scanner("tests"),
                          .builtin_servers = std::move(builtin_relays),
                          .steady_now = [this] { return steady_clock::time_point(elapsed_.load()); }};
  exit_status_ = std::async(std::launch::async, [this, services] { return desktop::run(window_, services); });
}

Program::~Program() {
  // Collecting the status leaves the future invalid, so a program that a test has already closed
  // is not closed again.
  if (exit_status_.valid()) close();
}

shell::headless::Desktop Program::make_desktop(std::optional<fs::path> data_folder) {
  const auto show = [this](const shell::Notification& notification) {
    const std::scoped_lock lock(mutex_);
    notifications_.push_back(notification.title + " | " + notification.body);
  };
  // Looks at save_dialog when the dialog opens, so a test may set it after the program has
  // started.
  const auto dialog = [this](const std::string& name) { return save_dialog ? save_dialog(name) : std::nullopt; };
  return {std::move(data_folder), show, dialog};
}

std::future<Reply> Program::start(std::string command, std::string_view json_args, shell::Origin origin) {
  std::promise<Reply> promise;
  std::future<Reply> reply = promise.get_future();
  // The future is taken before the promise moves into the callback. The lambda is mutable because
  // set_value changes the promise, and a second answer would throw.
  auto respond = [promise = std::move(promise)](const shell::Answer& answer) mutable {
    promise.set_value(answer ? Reply(text_of(*answer)) : failure(answer.error()));
  };
  window_.call({std::move(command), SecretText(json_args), std::move(respond)}, origin);
  return reply;
}

Reply Program::call(std::string command, const Args& args) {
  return start(std::move(command), json::write(args)).get();
}

std::vector<std::string> Program::poll() {
  std::vector<std::string> lines;
  for (const UiLine& line : run<std::vector<UiLine>>("poll")) {
    lines.push_back(fmt::format("{} {}: {}", json::name_of(line.kind), line.nick, line.text));
  }
  return lines;
}

std::vector<std::string> Program::history(const std::string& target) {
  std::vector<std::string> lines;
  for (const HistoryLine& line : run<std::vector<HistoryLine>>("history", {{"target", target}})) {
    lines.push_back(fmt::format("{} {}: {}", line.kind, line.nick, line.text));
  }
  return lines;
}

std::vector<std::string> Program::take_notifications() {
  const std::scoped_lock lock(mutex_);
  return std::exchange(notifications_, {});
}

std::chrono::milliseconds Program::close() {
  const auto clicked = steady_clock::now();
  window_.close();
  wait_for_exit();
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - clicked);
}

// Blocks until the program's thread returns; any exit status but 0 fails the test.
void Program::wait_for_exit() { EXPECT_EQ(exit_status_.get(), 0); }

}  // namespace mirelan::test
