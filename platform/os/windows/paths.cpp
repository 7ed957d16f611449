/*
 * Finds the user's roaming application data folder, and converts paths between UTF-8 and the
 * UTF-16 in which Windows keeps them.
 */
#include "os/paths.hpp"

#include <memory>

#include <shlobj.h>

#include "os/windows/win32.hpp"

namespace mirelan::os {

namespace fs = std::filesystem;

std::optional<fs::path> user_data_folder() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owner(folder, CoTaskMemFree);  // also after a failure
  if (FAILED(result)) return std::nullopt;
  return folder;
}

fs::path path_from_utf8(std::string_view text) { return win32::widen(text); }

// Windows allows unpaired surrogates in file names; they become U+FFFD here, so the result may not
// lead back to the file.
std::string path_to_utf8_lossy(const fs::path& path) { return win32::narrow(path.native()); }

}  // namespace mirelan::os
