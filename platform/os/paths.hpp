// Where the user's data lives, and paths as UTF-8 text whatever the system's own encoding is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirelan::os {

// The folder in which each application keeps a folder of its own: the roaming application data on Windows,
// $XDG_DATA_HOME or ~/.local/share elsewhere. It need not exist yet.
std::optional<std::filesystem::path> user_data_folder();

std::filesystem::path path_from_utf8(std::string_view text);

// For showing: whatever is not Unicode becomes U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// Nothing for a path that is not Unicode.
inline std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  std::string text = path_to_utf8_lossy(path);
  if (path_from_utf8(text).native() != path.native()) return std::nullopt;
  return text;
}

}  // namespace mirelan::os
