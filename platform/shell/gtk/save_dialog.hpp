// The desktop's own dialog for choosing where to save a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "async/task.hpp"

namespace mirelan::shell::gtk {

// For any thread. The window and the event loop go on while the dialog is open.
Task<std::optional<std::filesystem::path>> show_save_dialog(std::string suggested_name);

}  // namespace mirelan::shell::gtk
