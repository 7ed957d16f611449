#include "os/native.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelan::os {

void Handle::close() { ::close(static_cast<int>(value_)); }

namespace native {
namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_folder_mode = 0700;

int descriptor(const Handle& file) { return static_cast<int>(file.value()); }

// Makes a system call, again if a signal interrupts it, and turns its -1 into the error.
template <class Call>
auto checked(Call call) -> IoResult<decltype(call())> {
  while (true) {
    if (const auto result = call(); result != -1) return result;
    if (errno != EINTR) return failure(IoError(std::error_code(errno, std::generic_category())));
  }
}

IoResult<Handle> open_file(const Path& path, int flags) {
  TRY_ASSIGN(const int opened, checked([&] { return ::open(path.c_str(), flags | O_CLOEXEC, private_file_mode); }));
  return Handle(opened);
}

IoResult<> flush_folder(const Path& path) {
  const IoResult<Handle> folder = open_file(path, O_RDONLY | O_DIRECTORY);
  const IoResult<> flushed = folder ? flush(*folder) : failure(folder.error());
  if (flushed) return ok();
  // Some file systems cannot flush a folder, and one that we may write to but not read cannot be opened for it.
  const std::error_code cause = flushed.error().code;
  if (cause == std::errc::invalid_argument || cause == std::errc::permission_denied) return ok();
  return flushed;
}

bool is_at(const Handle& file, const Path& path) {
  struct stat held{};
  struct stat named{};
  return ::fstat(descriptor(file), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// A draft is locked by its writer, and only the holder of that lock may rename or remove it. Whoever takes the lock
// must then check that the file still has the name, which it may have lost since it was opened.
void remove_if_abandoned(const Path& path) {
  const IoResult<Handle> draft = open_file(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  if (draft && try_lock(*draft).value_or(false) && is_at(*draft, path)) discard_draft(*draft, path);
}

}  // namespace

IoResult<Handle> open_for_reading(const Path& path) { return open_file(path, O_RDONLY); }

IoResult<size_t> size_of(const Handle& file) {
  struct stat status{};
  TRY(checked([&] { return ::fstat(descriptor(file), &status); }));
  return status.st_size;
}

IoResult<size_t> read_some(const Handle& file, std::span<uint8_t> buffer) {
  return checked([&] { return ::read(descriptor(file), buffer.data(), buffer.size()); });
}

IoResult<Handle> claim_draft(const Path& path) {
  remove_if_abandoned(path);
  TRY_ASSIGN(Handle draft, open_file(path, O_WRONLY | O_CREAT | O_EXCL));
  // Where the file system has no locks, no other writer can take one and remove the draft either.
  const IoResult<bool> locked = try_lock(draft);
  if (locked && !(*locked && is_at(draft, path))) return failure(IoError(make_error_code(std::errc::file_exists)));
  return draft;
}

IoResult<size_t> write_some(const Handle& file, ByteView bytes) {
  return checked([&] { return ::write(descriptor(file), bytes.data(), bytes.size()); });
}

IoResult<> flush(const Handle& file) {
  TRY(checked([&] { return ::fsync(descriptor(file)); }));
  return ok();
}

IoResult<> publish_draft(const Handle&, const Path& path, const Path& target) {
  TRY(checked([&] { return ::rename(path.c_str(), target.c_str()); }));
  return ok();
}

IoResult<> flush_new_name(const Handle&, const Path& folder) { return flush_folder(folder); }

void discard_draft(const Handle&, const Path& path) { ::unlink(path.c_str()); }

IoResult<> create_private_folder(const Path& path, const Path& parent) {
  TRY(checked([&] { return ::mkdir(path.c_str(), private_folder_mode); }));
  return flush_folder(parent);
}

IoResult<> rename_unless_taken(const Path& from, const Path& to, const Path& parent) {
  const auto renamed =
      checked([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
  if (!renamed) {
    if (renamed.error().code != std::errc::invalid_argument) return failure(renamed.error());
    // The file system does not know the flag. A hard link refuses a taken name as well.
    TRY(checked([&] { return ::link(from.c_str(), to.c_str()); }));
    TRY(checked([&] { return ::unlink(from.c_str()); }));
  }
  return flush_folder(parent);
}

IoResult<Handle> open_for_locking(const Path& path) { return open_file(path, O_RDWR | O_CREAT); }

// Unlike a lock of fcntl, this one belongs to the open file, so it also keeps out other threads of this process.
IoResult<bool> try_lock(const Handle& file) {
  const auto locked = checked([&] { return ::flock(descriptor(file), LOCK_EX | LOCK_NB); });
  if (!locked && locked.error().code != std::errc::operation_would_block) return failure(locked.error());
  return locked.has_value();
}

}  // namespace native
}  // namespace mirelan::os
