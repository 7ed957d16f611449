// Which page may call which of the shell's built-in commands. What the table does not allow is refused.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/facility.hpp"

namespace mirelan::shell {

enum class Origin {
  local,   // the program's own page
  remote,  // any other content
};

class PermissionTable {
 public:
  // Allows the facility's commands to the program's own page in one window.
  void grant(Facility facility, std::string_view window_label);

  bool allows(std::string_view command, std::string_view window_label, Origin origin) const;

 private:
  std::multimap<std::string_view, std::string> windows_by_command_;
};

}  // namespace mirelan::shell
