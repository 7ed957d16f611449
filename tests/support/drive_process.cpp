/*
 * Runs the program as a child with one socket for both its input and its output, and trades lines
 * of JSON with it. `exchange` sends a request and reads on until its answer comes. All reading
 * goes through `read_line`, which keeps what arrived beyond the line for the next call. Once
 * `exit_status_` is set, the child has been waited for and its pid must not be used again.
 */
#include "support/drive_process.hpp"

#include <array>
#include <csignal>
#include <system_error>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirelan::test {
namespace {

// Takes the words by value because `argv` needs writable characters. The first has to be a path,
// since `posix_spawn` does not search PATH.
pid_t spawn(std::vector<std::string> words, int input_and_output) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order in which they are added, so the socket is copied to 0 and 1 before
  // the last one closes its original number.
  posix_spawn_file_actions_adddup2(&actions, input_and_output, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, input_and_output, STDOUT_FILENO);
  // A socket of a relay in this process would otherwise stay open for as long as the child lives.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  // The error is returned, not left in `errno`.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), words[0]);
  return pid;
}

// What follows `prefix`, less the brace that closes the line's object.
std::optional<std::string> value_after(std::string_view prefix, std::string_view line) {
  if (!line.starts_with(prefix)) return std::nullopt;
  // With the prefix {"id":0,"ok": of 13 characters, the 16 of {"id":0,"ok":42} leave 16 - 13 - 1 =
  // 2, the text 42.
  return std::string(line.substr(prefix.size(), line.size() - prefix.size() - 1));
}

}  // namespace

DriveProcess::DriveProcess(std::vector<std::string> options) {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) throw std::system_error(errno, std::generic_category());
  socket_ = os::Handle(ends[0]);
  // Closes this process's copy when the constructor ends. With it open, reading would never find
  // the end of the child's output.
  const os::Handle far_end(ends[1]);
  options.insert(options.begin(), DRIVE_PROGRAM);
  pid_ = spawn(std::move(options), ends[1]);
}

DriveProcess::~DriveProcess() {
  // After a `close` the pid may belong to another process.
  if (!exit_status_) kill();
  close();
}

void DriveProcess::kill() const { ::kill(pid_, SIGKILL); }

int DriveProcess::close() {
  if (exit_status_) return *exit_status_;
  // Ends the child's input but leaves its output readable. That is drained before the wait, or a
  // child blocked on a full socket would never exit.
  shutdown(static_cast<int>(socket_.value()), SHUT_WR);
  while (read_line()) continue;
  waitpid(pid_, &exit_status_.emplace(), 0);
  return *exit_status_;
}

Result<std::string> DriveProcess::exchange(std::string_view command, std::string_view arguments) {
  const std::string request = fmt::format("{{\"id\":0,\"cmd\":\"{}\",\"args\":{}}}\n", command, arguments);
  for (std::string_view rest = request; !rest.empty();) {
    // Without the flag, writing to a dead child would raise SIGPIPE here. A partial send goes
    // round the loop again.
    const ssize_t sent = send(static_cast<int>(socket_.value()), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0) break;  // the program is gone, as reading will show
    rest.remove_prefix(sent);
  }
  while (const std::optional<std::string> line = read_line()) {  // notifications are passed over
    if (auto answer = value_after(R"({"id":0,"ok":)", *line)) return *std::move(answer);
    if (const auto error = value_after(R"({"id":0,"err":)", *line)) {
      TRY_ASSIGN(std::string text, json::read<std::string>(*error));
      return failure(AppError::msg(std::move(text)));
    }
  }
  has_ended_ = true;
  return fail("the program has ended");
}

std::optional<std::string> DriveProcess::read_line() {
  std::array<char, 65'536> chunk;
  size_t end = unread_.find('\n');
  while (end == std::string::npos) {
    const ssize_t count = recv(static_cast<int>(socket_.value()), chunk.data(), chunk.size(), 0);
    if (count <= 0) return std::nullopt;
    unread_.append(chunk.data(), count);
    // Searches just the new bytes: with 10 held and 5 added, it starts at 15 - 5 = 10.
    end = unread_.find('\n', unread_.size() - count);
  }
  std::string line = unread_.substr(0, end);
  unread_.erase(0, end + 1);
  return line;
}

}  // namespace mirelan::test
