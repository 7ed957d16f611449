// What the program tells the shell about itself: its identity, its window, and what its page may do.
#pragma once

#include <string_view>

#include "identity_values.hpp"
#include "shell/context.hpp"

namespace mirelan::desktop {

using AppContext = shell::Context;

inline constexpr std::string_view main_window = "main";

// Packed into the program by the build, from ui/ and icons/.
shell::AssetTable page_assets();
ByteView window_icon();

AppContext build_app_context(shell::AssetTable assets);

}  // namespace mirelan::desktop
