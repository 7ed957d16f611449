/*
 * Covers what holds only on POSIX systems: permissions, links, a write cut short by a resource
 * limit, files in /proc and the XDG variables. Several tests change state of the whole process,
 * such as the umask or the file size limit, and put it back before they check the results.
 */
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>

#include "folder.hpp"
#include "os/file_lock.hpp"
#include "os/scanner.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

TEST(Posix, FilesAndFoldersAreTheirOwnersOnly) {
  const Folder folder;
  folder.write("file", "old");
  // Opened to everyone first, so that a replacement copying the old mode would show.
  fs::permissions(folder / "file", fs::perms::all);
  fs::permissions(folder.path(), fs::perms::all);

  // With no mask, the modes below come from the code under test alone.
  const mode_t mask = umask(0);
  folder.write("file", "new");
  must(os::create_private_folders(folder / "a/b"));
  must(os::FileLock::try_acquire(folder / "lock"));
  umask(mask);

  // The working folder keeps 0777: creating folders below it must not change one that already
  // exists.
  const std::pair<std::string_view, int> modes[] = {
      {"file", 0600}, {"lock", 0600}, {"a", 0700}, {"a/b", 0700}, {".", 0777}};
  for (const auto& [name, mode] : modes) EXPECT_EQ(fs::status(folder / name).permissions(), fs::perms(mode)) << name;
}

TEST(Posix, AWriteThatFailsHalfWayLeavesTheOldFile) {
  const Folder folder;
  folder.write("file", "old");

  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);
  // Only the soft limit is lowered, so it can be raised again without privileges.
  const rlimit small{.rlim_cur = 50'000, .rlim_max = usual.rlim_max};
  // The signal's default action would end the process; when it is ignored, the write fails with an
  // error instead.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const IoResult<> written = os::replace_file(folder / "file", Bytes(100'000));
  setrlimit(RLIMIT_FSIZE, &usual);
  std::signal(SIGXFSZ, handler);

  EXPECT_EQ(written.error().code, std::errc::file_too_large);
  EXPECT_EQ(folder.read("file"), "old");
  EXPECT_EQ(folder.names(), Names{"file"});
}

TEST(Posix, PlantedLinksDoNotRedirectAWrite) {
  const Folder folder;
  folder.write("victim", "untouched");
  // Replacing must put a new file in the link's place and not write through it; the next two links
  // try the same with names a draft might take.
  fs::create_symlink("victim", folder / "file");
  fs::create_symlink("victim", folder / ".mirelan-draft-1");
  fs::create_hard_link(folder / "victim", folder / ".mirelan-draft-2");

  folder.write("file", "new");
  EXPECT_EQ(folder.read("file"), "new");
  EXPECT_EQ(folder.read("victim"), "untouched");
}

TEST(Posix, ReadsAFileThatIsLongerThanItClaims) {
  // The file claims a size of 0, so a reader that trusts the size would return nothing.
  ASSERT_EQ(fs::file_size("/proc/self/status"), 0);
  EXPECT_THAT(text_of(must(os::read_file("/proc/self/status"))), testing::HasSubstr("\nThreads:"));
}

TEST(Posix, TheDataFolderFollowsTheXdgRules) {
  struct Case {
    const char* data_home;
    const char* home;
    std::optional<fs::path> folder;
  };
  // A relative or empty XDG_DATA_HOME counts as unset, and without HOME there is then no folder at
  // all.
  const Case cases[] = {
      {"/data", "/home/ada", "/data"},
      {nullptr, "/home/ada", "/home/ada/.local/share"},
      {"relative", "/home/ada", "/home/ada/.local/share"},
      {"", nullptr, std::nullopt},
  };
  const auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const Case& each : cases) {
    set("XDG_DATA_HOME", each.data_home);
    set("HOME", each.home);
    EXPECT_EQ(os::user_data_folder(), each.folder);
  }
}

// An empty answer makes the scan report that only heuristics were used, where a 0 would pass for a
// clean result.
TEST(Posix, DoesNotPretendToScan) { EXPECT_EQ(os::system_scanner("Mirelan")("a.txt", bytes_of("hi")), std::nullopt); }

}  // namespace
}  // namespace mirelan::test
