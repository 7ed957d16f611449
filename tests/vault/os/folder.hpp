// The folder that a test of files works in. No ANSI code page can spell its name.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "os/files.hpp"
#include "os/paths.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace mirelan::test {

using Names = std::set<std::string>;

// Owns a temporary folder and works in a subfolder of it. Names are UTF-8 and are converted
// explicitly, because on Windows a path made from a narrow string would go through the ANSI code
// page.
class Folder {
 public:
  Folder() { std::filesystem::create_directory(path_); }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / os::path_from_utf8(name); }

  void write(std::string_view name, std::string_view text) const {
    must(os::replace_file(*this / name, bytes_of(text)));
  }
  std::string read(std::string_view name) const { return std::string(text_of(must(os::read_file(*this / name)))); }

  // Lists one level only. The lossy conversion lets even a name that is not valid Unicode appear.
  Names names() const {
    Names found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.insert(os::path_to_utf8_lossy(entry.path().filename()));
    }
    return found;
  }

 private:
  // Must stay declared before the path, whose initialiser uses it.
  TempDir parent_;
  std::filesystem::path path_ = parent_ / u8"Zoë Ж 鍵 🔑";
};

}  // namespace mirelan::test
