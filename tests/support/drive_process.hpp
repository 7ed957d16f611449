// A `mirelan-drive` child process, called one command at a time as the page would. All calls block.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "os/handle.hpp"

namespace mirelan::test {

class DriveProcess {
 public:
  using Arguments = std::map<std::string, std::string>;

  // Throws when the program cannot be started.
  explicit DriveProcess(std::vector<std::string> options);
  ~DriveProcess();
  DriveProcess(const DriveProcess&) = delete;
  DriveProcess& operator=(const DriveProcess&) = delete;

  // The command's answer or its error. `arguments` is anything that is written as a JSON object.
  template <class Answer = json::Raw, class Object = Arguments>
  Result<Answer> call(std::string_view command, const Object& arguments = {}) {
    TRY_ASSIGN(const std::string answer, exchange(command, json::write(arguments)));
    return json::read<Answer>(answer);
  }

  pid_t pid() const { return pid_; }
  // Whether a call has failed because the program is gone.
  bool has_ended() const { return has_ended_; }

  // Sends SIGKILL. Another thread may do this, up to the call of `close`.
  void kill() const;
  // Closes the window, and answers how the program ended, as `waitpid` does.
  int close();

 private:
  Result<std::string> exchange(std::string_view command, std::string_view arguments);
  std::optional<std::string> read_line();

  os::Handle socket_{-1};  // the child's standard input and output
  pid_t pid_ = 0;
  std::string unread_;
  bool has_ended_ = false;
  std::optional<int> exit_status_;
};

}  // namespace mirelan::test
