/*
 * Opens the file, tries its lock without waiting, and keeps the handle, because closing it
 * releases the lock.
 */
#include "os/file_lock.hpp"

#include "os/native.hpp"

namespace mirelan::os {

IoResult<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  TRY_ASSIGN(Handle file, native::open_for_locking(path));
  TRY_ASSIGN(const bool locked, native::try_lock(file));
  if (!locked) return std::nullopt;
  return FileLock(std::move(file));
}

}  // namespace mirelan::os
