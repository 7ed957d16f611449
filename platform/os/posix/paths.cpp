#include "os/paths.hpp"

#include <cstdlib>

#include "base/utf8.hpp"

namespace mirelan::os {
namespace {

namespace fs = std::filesystem;

// The XDG base directory rules count an empty or relative path as not set.
std::optional<fs::path> folder_in(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return value;
}

}  // namespace

std::optional<fs::path> user_data_folder() {
  if (auto data_home = folder_in("XDG_DATA_HOME")) return data_home;
  if (const auto home = folder_in("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

fs::path path_from_utf8(std::string_view text) { return text; }

std::string path_to_utf8_lossy(const fs::path& path) { return utf8_lossy(path.native()); }

}  // namespace mirelan::os
