#include "os/native.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "os/windows/win32.hpp"

// Needs <windows.h> before it.
#include <sddl.h>

namespace mirelan::os {

void Handle::close() { CloseHandle(reinterpret_cast<HANDLE>(value_)); }

namespace native {
namespace {

using win32::checked;

template <class T>
using LocallyOwned = std::unique_ptr<T, decltype([](T* memory) { LocalFree(memory); })>;

HANDLE raw(const Handle& file) { return reinterpret_cast<HANDLE>(file.value()); }

// Windows counts in 32 bits, and a network drive may refuse much less than that in one call.
DWORD portion_of(size_t size) { return static_cast<DWORD>(std::min<size_t>(size, 16 * 1024 * 1024)); }

// Without security attributes a handle is not inherited.
IoResult<Handle> open_file(const Path& path, DWORD access, DWORD sharing, DWORD disposition) {
  Handle file(reinterpret_cast<intptr_t>(
      CreateFileW(path.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)));
  TRY(checked(file.valid()));
  return file;
}

// Renaming through the handle keeps the draft ours to the end; MoveFileEx would need it closed first.
IoResult<> rename_over(const Handle& file, const std::wstring& target) {
  const size_t name_size = target.size() * sizeof(wchar_t);
  Bytes request(sizeof(FILE_RENAME_INFO) + name_size);
  auto* head = reinterpret_cast<FILE_RENAME_INFO*>(request.data());
  head->ReplaceIfExists = TRUE;
  head->FileNameLength = static_cast<DWORD>(name_size);
  std::ranges::copy(target, reinterpret_cast<wchar_t*>(request.data() + offsetof(FILE_RENAME_INFO, FileName)));
  return checked(SetFileInformationByHandle(raw(file), FileRenameInfo, head, static_cast<DWORD>(request.size())));
}

bool may_be_open_elsewhere(const IoError& error) {
  return error.code.value() == ERROR_ACCESS_DENIED || error.code.value() == ERROR_SHARING_VIOLATION;
}

IoResult<std::wstring> own_user_sid() {
  alignas(TOKEN_USER) std::array<std::byte, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> user{};
  DWORD size = 0;
  TRY(checked(GetTokenInformation(GetCurrentProcessToken(), TokenUser, user.data(), user.size(), &size)));
  wchar_t* text = nullptr;
  TRY(checked(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)));
  return LocallyOwned<wchar_t>(text).get();
}

}  // namespace

IoResult<Handle> open_for_reading(const Path& path) {
  return open_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
}

IoResult<size_t> size_of(const Handle& file) {
  LARGE_INTEGER size{};
  TRY(checked(GetFileSizeEx(raw(file), &size)));
  return size.QuadPart;
}

IoResult<size_t> read_some(const Handle& file, std::span<uint8_t> buffer) {
  DWORD count = 0;
  TRY(checked(ReadFile(raw(file), buffer.data(), portion_of(buffer.size()), &count, nullptr)));
  return count;
}

// A writer does not share the right to delete, so only the draft of a dead one can be removed.
IoResult<Handle> claim_draft(const Path& path) {
  DeleteFileW(path.c_str());
  return open_file(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW);
}

IoResult<size_t> write_some(const Handle& file, ByteView bytes) {
  DWORD count = 0;
  TRY(checked(WriteFile(raw(file), bytes.data(), portion_of(bytes.size()), &count, nullptr)));
  return count;
}

IoResult<> flush(const Handle& file) { return checked(FlushFileBuffers(raw(file))); }

// An open file cannot be replaced, and virus scanners and indexers open every new one for a moment.
IoResult<> publish_draft(const Handle& draft, const Path&, const Path& target) {
  constexpr DWORD longest_pause_ms = 512;
  std::error_code error;
  const Path full_target = std::filesystem::absolute(target, error);
  if (error) return failure(IoError(error));
  for (DWORD pause_ms = 1;; pause_ms *= 2) {
    IoResult<> renamed = rename_over(draft, full_target.native());
    if (renamed || !may_be_open_elsewhere(renamed.error()) || pause_ms > longest_pause_ms) return renamed;
    Sleep(pause_ms);
  }
}

// Windows has no flush for a folder; flushing the file writes its name out too.
IoResult<> flush_new_name(const Handle& file, const Path&) { return flush(file); }

void discard_draft(const Handle& draft, const Path&) {
  FILE_DISPOSITION_INFO deletion{TRUE};
  SetFileInformationByHandle(raw(draft), FileDispositionInfo, &deletion, sizeof deletion);
}

// All rights for the user and for the system, handed down to what the folder will hold, and none taken from its parent.
IoResult<> create_private_folder(const Path& path, const Path&) {
  TRY_ASSIGN(const std::wstring user, own_user_sid());
  const std::wstring rights = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)";
  void* descriptor = nullptr;
  TRY(checked(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, &descriptor, nullptr)));
  const LocallyOwned<void> owner(descriptor);
  SECURITY_ATTRIBUTES attributes{
      .nLength = sizeof attributes, .lpSecurityDescriptor = descriptor, .bInheritHandle = FALSE};
  return checked(CreateDirectoryW(path.c_str(), &attributes));
}

IoResult<> rename_unless_taken(const Path& from, const Path& to, const Path&) {
  return checked(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
}

// The lock is a range of the file rather than an exclusive open, so that a passing scanner is not taken for a holder.
IoResult<Handle> open_for_locking(const Path& path) {
  return open_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
}

IoResult<bool> try_lock(const Handle& file) {
  OVERLAPPED from_start{};
  if (LockFileEx(raw(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &from_start)) return true;
  if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
  return failure(win32::last_error());
}

}  // namespace native
}  // namespace mirelan::os
