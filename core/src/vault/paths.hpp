// Everything that a vault keeps on disk stands beside its vault file, under the same name with another extension.
#pragma once

#include <filesystem>

namespace mirelan {

inline std::filesystem::path state_file_path(std::filesystem::path vault) { return vault.replace_extension("state"); }
inline std::filesystem::path files_dir_path(std::filesystem::path vault) { return vault.replace_extension("files"); }
inline std::filesystem::path lock_file_path(std::filesystem::path vault) { return vault.replace_extension("lock"); }

}  // namespace mirelan
