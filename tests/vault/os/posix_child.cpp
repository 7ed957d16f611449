/*
 * Starts the child program with its output on a pipe and waits for one byte, the sign that its
 * role is taken up.
 */
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.hpp"

namespace mirelan::test {

Child::Child(const std::filesystem::path& folder, const std::string& role) {
  int output[2];
  // Neither end of the pipe survives into the child's program; only the copy made on standard
  // output does.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the child");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const char* arguments[] = {OS_CHILD_PROGRAM, role.c_str(), nullptr};
  pid_t id = 0;
  const bool started = posix_spawn(&id, arguments[0], &actions, nullptr, const_cast<char**>(arguments), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // With this end still open here, the read below would wait forever for a child that ended
  // without a byte.
  close(output[1]);

  char mark = 0;
  const bool ready = started && read(output[0], &mark, 1) == 1;
  close(output[0]);
  if (!ready) throw std::runtime_error("the child did not take up the role " + role);
  process_ = id;
}

Child::~Child() {
  kill(static_cast<pid_t>(process_), SIGKILL);
  // Collects the killed process, so it is gone when the destructor returns.
  waitpid(static_cast<pid_t>(process_), nullptr, 0);
}

}  // namespace mirelan::test
