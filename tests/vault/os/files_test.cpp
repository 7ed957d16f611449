/*
 * Exercises the file functions on a real folder. The central promise is that replacing a file
 * leaves either the old or the new content, never a mixture, even when the writer is killed.
 * Drafts are the temporary files on the way there, and several tests list the folder to see what
 * became of them.
 */
#include "os/files.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "child.hpp"
#include "folder.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

// The first byte tells which content to compare with. The check for an empty file must come first,
// because front() needs at least one byte.
bool is_whole(const Bytes& content) { return !content.empty() && content == numbered_content(content.front()); }

TEST(Files, ReplacingLeavesExactlyTheNewContent) {
  const Folder folder;
  // From long to short, so that a remaining tail of the previous content would show. The second
  // content has a NUL, a line break and \x1a, which text mode on Windows would alter or take for
  // the end.
  for (const std::string& content : {std::string(300'000, 'x'), std::string("a\0\r\n\x1a", 5), std::string()}) {
    folder.write("résumé 履歴.txt", content);
    EXPECT_EQ(folder.read("résumé 履歴.txt"), content);
    EXPECT_EQ(folder.names(), Names{"résumé 履歴.txt"});
  }
}

TEST(Files, OnlyAMissingFileIsNotFound) {
  const Folder folder;
  EXPECT_TRUE(os::is_not_found(os::read_file(folder / "missing").error()));
  // A missing folder on the way counts as a missing file too, while reading a folder is a
  // different error.
  EXPECT_TRUE(os::is_not_found(os::read_file(folder / "missing" / "too").error()));
  EXPECT_FALSE(os::is_not_found(os::read_file(folder.path()).error()));
}

TEST(Files, ATargetThatCannotBeReplacedLeavesNoDraft) {
  const Folder folder;
  // The folder inside keeps "taken" from being empty, so no rename can put a file in its place.
  fs::create_directories(folder / "taken" / "inside");
  EXPECT_FALSE(os::replace_file(folder / "taken", bytes_of("new")));
  EXPECT_TRUE(os::is_not_found(os::replace_file(folder / "missing" / "file", bytes_of("new")).error()));
  EXPECT_EQ(folder.names(), Names{"taken"});
}

TEST(Files, AKilledWriterLeavesAWholeFileAndNoPileOfDrafts) {
  const Folder folder;
  must(os::replace_file(folder / "file", numbered_content(0)));
  // The fixed seed repeats the same sequence of pauses in every run.
  std::mt19937 random(1);
  int drafts_left = 0;
  // Goes on until enough of the kills have fallen into the middle of a write.
  for (int kills = 0; drafts_left < 30; ++kills) {
    ASSERT_LT(kills, 2'000);
    // This write must clear away the draft a killed writer left, so the listing below allows
    // exactly two names.
    folder.write("another", "");
    ASSERT_EQ(folder.names(), (Names{"another", "file"}));
    {
      // The block's end kills the writer and waits for it, so the file is read only when nobody is
      // writing any more.
      const Child writer(folder.path(), "write");
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 10'000));
    }
    ASSERT_TRUE(is_whole(must(os::read_file(folder / "file"))));
    // A third name is a draft, which proves that this kill hit an unfinished write.
    drafts_left += folder.names().size() > 2;
  }
}

TEST(Files, WritersInOneFolderLeaveEachOthersDraftsAlone) {
  const Folder folder;
  const auto keep_writing = [&](uint8_t number) {
    const fs::path path = folder / std::to_string(number);
    for (int round = 0; round < 40; ++round) {
      ASSERT_EQ(error_of(os::replace_file(path, numbered_content(number))), "ok");
      // A failed read becomes empty content, which never equals the numbered one.
      ASSERT_TRUE(os::read_file(path).value_or(Bytes()) == numbered_content(number));
    }
  };
  {
    // Each jthread joins when the block ends, so the listing below sees the folder after the last
    // write.
    const std::jthread writers[] = {std::jthread(keep_writing, 1), std::jthread(keep_writing, 2),
                                    std::jthread(keep_writing, 3), std::jthread(keep_writing, 4)};
  }
  EXPECT_TRUE(std::ranges::includes(folder.names(), Names{"1", "2", "3", "4"}));
}

TEST(Files, CreatesMissingFoldersAndAcceptsThoseThatExist) {
  const Folder folder;
  // Parents are created along with the last folder, and a trailing separator, as in the third
  // path, is accepted.
  for (const fs::path& path : {folder / "ä" / "b" / "c", folder / "ä" / "b", folder / "d" / ""}) {
    EXPECT_EQ(error_of(os::create_private_folders(path)), "ok");
    EXPECT_TRUE(fs::is_directory(path));
  }
  EXPECT_EQ(error_of(os::create_private_folders("")), "ok");

  folder.write("file", "");
  EXPECT_FALSE(os::create_private_folders(folder / "file"));
  EXPECT_FALSE(os::create_private_folders(folder / "file" / "below"));
}

TEST(Files, MovingAsideNeverOverwrites) {
  const Folder folder;
  folder.write("état", "first");
  EXPECT_EQ(must(os::move_aside(folder / "état", "old")), folder / "état.old");
  folder.write("état", "second");
  // The plain name is taken, so the second file gets a number, starting at 2.
  EXPECT_EQ(must(os::move_aside(folder / "état", "old")), folder / "état.old-2");

  EXPECT_EQ(folder.read("état.old"), "first");
  EXPECT_EQ(folder.read("état.old-2"), "second");
  EXPECT_TRUE(os::is_not_found(os::move_aside(folder / "état", "old").error()));
}

TEST(Paths, ConvertToAndFromUtf8) {
  EXPECT_EQ(os::path_from_utf8("Zoë 鍵 🔑"), fs::path(u8"Zoë 鍵 🔑"));
  // A replacement character already in the name is valid text and must not be taken for a failed
  // conversion.
  EXPECT_EQ(os::path_to_utf8(u8"Zoë 鍵 🔑 \ufffd"), "Zoë 鍵 🔑 \ufffd");
  EXPECT_EQ(os::path_to_utf8(""), "");

  // As a byte this cannot begin UTF-8, and as a unit of UTF-16 it is half a pair.
  const fs::path broken = fs::path::string_type{'a', static_cast<fs::path::value_type>(0xd8ff)};
  EXPECT_EQ(os::path_to_utf8(broken), std::nullopt);
  EXPECT_EQ(os::path_to_utf8_lossy(broken), "a\ufffd");
}

}  // namespace
}  // namespace mirelan::test
