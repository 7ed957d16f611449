/*
 * Checks the os layer on Windows: the rights of a new private folder, replacing a file when its
 * source or target is in the way, the text of an error, the data folder and the system scanner.
 * Two helpers talk to Win32 directly, one to hold a file open and one to collect what an access
 * list grants to everyone. The replacement tests look at the names in the folder as well as the
 * content, so a leftover temporary file shows too.
 */
#include <chrono>
#include <thread>

#include <aclapi.h>
#include <windows.h>

#include "folder.hpp"
#include "os/scanner.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

// As an indexer or a virus scanner would.
HANDLE hold_open(const fs::path& path) {
  // Only reading is shared, so Windows refuses to write, delete or rename over the file until the
  // caller closes this handle.
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

ACCESS_MASK rights_of_everyone(const fs::path& path) {
  ACL* list = nullptr;
  void* descriptor = nullptr;
  // The list points into the descriptor, so the descriptor may be freed only after the loop has
  // read the entries.
  EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                  nullptr, &descriptor),
            ERROR_SUCCESS);
  ACCESS_MASK rights = 0;
  void* found = nullptr;
  for (DWORD i = 0; GetAce(list, i, &found); ++i) {
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(found);
    const bool allows = entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
    // The SID is stored in place from SidStart on, so the address of that member serves as the
    // SID.
    if (allows && IsWellKnownSid(&entry->SidStart, WinWorldSid)) rights |= entry->Mask;
  }
  LocalFree(descriptor);
  return rights;
}

TEST(Windows, AFolderDoesNotTakeItsParentsRights) {
  const Folder folder;
  // Unless the parent grants something to everyone, the zero below would prove nothing about
  // inheritance.
  ASSERT_NE(rights_of_everyone(folder.path()), 0);
  must(os::create_private_folders(folder / "private"));
  EXPECT_EQ(rights_of_everyone(folder / "private"), 0);
}

TEST(Windows, AWriteThatFailsHalfWayLeavesTheOldFile) {
  const Folder folder;
  folder.write("file", "old");

  constexpr size_t half = 16 * 1024 * 1024;
  void* memory = VirtualAlloc(nullptr, 2 * half, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(VirtualAlloc(memory, half, MEM_COMMIT, PAGE_READWRITE), nullptr);  // the other half cannot be read
  EXPECT_FALSE(os::replace_file(folder / "file", {static_cast<uint8_t*>(memory), 2 * half}));
  VirtualFree(memory, 0, MEM_RELEASE);

  EXPECT_EQ(folder.read("file"), "old");
  EXPECT_EQ(folder.names(), Names{"file"});
}

TEST(Windows, ReplacingWaitsForAPassingReaderButNotForEver) {
  const Folder folder;
  folder.write("file", "old");
  const HANDLE reader = hold_open(folder / "file");

  // The handle stays open during the whole call, so waiting cannot help and the replacement has to
  // give up.
  EXPECT_FALSE(os::replace_file(folder / "file", bytes_of("new")));
  EXPECT_EQ(folder.read("file"), "old");
  EXPECT_EQ(folder.names(), Names{"file"});

  // Declared after the folder, the thread is joined before the folder goes.
  const std::jthread passing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    CloseHandle(reader);
  });
  folder.write("file", "new");
  EXPECT_EQ(folder.read("file"), "new");
}

TEST(Windows, AnErrorIsDescribedInOneLine) {
  EXPECT_EQ(os::read_file(Folder() / "missing").error().text, "File not found.");
}

TEST(Windows, TheDataFolderIsTheRoamingOne) { EXPECT_EQ(os::user_data_folder(), fs::path(_wgetenv(L"APPDATA"))); }

TEST(Windows, TheSystemsScannerAnswers) {
  constexpr int32_t not_detected = 1;
  EXPECT_EQ(os::system_scanner("Mirelan")("résumé.txt", bytes_of("hello")), not_detected);

  wchar_t library[MAX_PATH] = {};
  wchar_t system_folder[MAX_PATH] = {};
  // This only finds a module that is already loaded, so the scan above has to come first.
  GetModuleFileNameW(GetModuleHandleW(L"amsi.dll"), library, MAX_PATH);
  GetSystemDirectoryW(system_folder, MAX_PATH);
  EXPECT_EQ(fs::path(library).parent_path(), fs::path(system_folder));
}

}  // namespace
}  // namespace mirelan::test
