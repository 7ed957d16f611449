/*
 * Keeps, for each granted command name, the labels of the windows that may use it; a call passes
 * only from local origin and in a window granted that command.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace mirelan::shell {

void PermissionTable::grant(Facility facility, std::string_view window_label) {
  // The keys are views into the facility's command names, so those names must outlive the table;
  // the labels are copied.
  for (const BuiltInCommand& command : facility) windows_by_command_.emplace(command.name, window_label);
}

bool PermissionTable::allows(std::string_view command, std::string_view window_label, Origin origin) const {
  const auto [first, last] = windows_by_command_.equal_range(command);
  return origin == Origin::local &&
         std::any_of(first, last, [&](const auto& grant) { return grant.second == window_label; });
}

}  // namespace mirelan::shell
