#include "child.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.hpp"

namespace mirelan::bench {
namespace {

namespace fs = std::filesystem;

constexpr timeval patience{.tv_sec = 60};

IoError os_error(int number) { return IoError(std::error_code(number, std::generic_category())); }

// The number after "key:" in a file of /proc, or 0 when the process has gone.
long field_of(const fs::path& file, std::string_view key) {
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    const auto [name, value] = split_once(line, ':');
    if (name == key) return std::stol(std::string(value));
  }
  return 0;
}

// Their folders in /proc.
std::vector<fs::path> process_and_descendants(pid_t pid) {
  std::multimap<std::string, fs::path> by_parent;
  for (const fs::path& process : fs::directory_iterator("/proc")) {
    if (!is_ascii_digit(process.filename().native().front())) continue;
    by_parent.emplace(std::to_string(field_of(process / "status", "PPid")), process);
  }
  std::vector<fs::path> found{fmt::format("/proc/{}", pid)};
  for (size_t next = 0; next < found.size(); ++next) {
    const auto [first, last] = by_parent.equal_range(found[next].filename());
    for (auto child = first; child != last; ++child) found.push_back(child->second);
  }
  return found;
}

}  // namespace

Result<Child> Child::start(std::vector<std::string> arguments) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return failure(os_error(errno));
  os::Handle ours(ends[0]);
  const os::Handle theirs(ends[1]);
  if (setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0) return failure(os_error(errno));

  std::vector<char*> argv(arguments.size() + 1);
  for (size_t i = 0; i < arguments.size(); ++i) argv[i] = arguments[i].data();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) posix_spawn_file_actions_adddup2(&actions, ends[1], stream);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail("cannot start {}: {}", arguments[0], os_error(error).text);
  return Child(arguments[0], pid, std::move(ours));
}

Child::~Child() {
  if (!socket_.valid()) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

Result<> Child::write_line(std::string line) {
  line += '\n';
  if (send(socket(), line.data(), line.size(), MSG_NOSIGNAL) != std::ssize(line)) return fail("{} has ended", program_);
  return ok();
}

Result<std::string> Child::read_line() {
  std::string line;
  for (char next = 0; recv(socket(), &next, 1, 0) == 1; line += next) {
    if (next == '\n') return line;
  }
  return fail("no answer from {}", program_);
}

Memory Child::memory() const {
  Memory sum;
  for (const fs::path& process : process_and_descendants(pid_)) {
    const auto bytes = [&](const char* key) {
      return 1024 * static_cast<double>(field_of(process / "smaps_rollup", key));
    };
    sum.all += bytes("Pss");
    sum.allocated += bytes("Pss_Anon") + bytes("Pss_Shmem");
  }
  return sum;
}

}  // namespace mirelan::bench
