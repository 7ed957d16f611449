// An exclusive lock that the system releases when its process ends, however it ends. Programs that the process starts
// do not inherit it.
#pragma once

#include <filesystem>
#include <optional>

#include "base/io_error.hpp"
#include "os/handle.hpp"

namespace mirelan::os {

class FileLock {
 public:
  // Nothing while another FileLock, in this process or any other, holds the path. The file is created when missing and
  // never removed: that would let two holders lock different files of the same name.
  static IoResult<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

 private:
  explicit FileLock(Handle file) : file_(std::move(file)) {}

  Handle file_;
};

}  // namespace mirelan::os
