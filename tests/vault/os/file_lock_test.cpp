/*
 * Checks that a lock has one holder, within a process and between two, and that it ends with its
 * holder. The result has two layers: an error means the file could not be opened, an empty
 * optional that someone else holds the lock.
 */
#include "os/file_lock.hpp"

#include "child.hpp"
#include "folder.hpp"

namespace mirelan::test {
namespace {

std::optional<os::FileLock> try_lock(const Folder& folder) {
  return must(os::FileLock::try_acquire(folder / "mirelan.lock"));
}

TEST(FileLock, HasOneHolderAtATime) {
  const Folder folder;
  auto lock = try_lock(folder);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(try_lock(folder));
  // The child fails to get the lock and exits without its ready byte, which makes the constructor
  // throw.
  EXPECT_THROW(Child(folder.path(), "lock"), std::runtime_error);  // the refusal above has not released it
  lock.reset();
  EXPECT_TRUE(try_lock(folder));
}

TEST(FileLock, EndsWithAKilledProcess) {
  const Folder folder;
  {
    const Child holder(folder.path(), "lock");
    EXPECT_FALSE(try_lock(folder));
  }
  EXPECT_TRUE(try_lock(folder));
}

TEST(FileLock, IsNotKeptAliveByAChild) {
  const Folder folder;
  auto lock = try_lock(folder);
  // Started while the lock is held, so an inherited handle would keep it alive after the reset.
  const Child child(folder.path(), "idle");
  lock.reset();
  EXPECT_TRUE(try_lock(folder));
}

TEST(FileLock, AFileThatCannotBeOpenedIsAnErrorAndNotAHolder) {
  const Folder folder;
  EXPECT_FALSE(os::FileLock::try_acquire(folder / "missing" / "mirelan.lock").has_value());
}

}  // namespace
}  // namespace mirelan::test
