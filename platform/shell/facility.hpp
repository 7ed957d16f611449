// The commands that the shell itself offers to a page, in the sets in which they are granted.
#pragma once

#include <span>
#include <string_view>

#include "shell/call.hpp"

namespace mirelan::shell {

class App;
class Window;

// Every built-in command's name begins with this, and no name of the application's may.
inline constexpr std::string_view built_in_prefix = "shell:";

struct BuiltInCommand {
  std::string_view name;
  Answer (*run)(App& app, Window& caller, const Call& call);
};

using Facility = std::span<const BuiltInCommand>;

// shell:app.info
Facility application_facility();
// shell:window.state, shell:window.toggle_maximized
Facility window_facility();
// shell:notification.show {title, body}
Facility notification_facility();

}  // namespace mirelan::shell
