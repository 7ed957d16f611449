#include "vault/vault_lock.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "os/file_lock.hpp"
#include "os/files.hpp"
#include "vault/paths.hpp"

namespace mirelan {
namespace {

// Guards every Hold. Counting under it, rather than with a shared pointer, leaves no moment at which a file is still
// locked although its last holder has gone.
std::mutex holds_mutex;

}  // namespace

struct VaultLock::Hold {
  std::optional<os::FileLock> file;
  size_t holders = 0;
};

Result<VaultLock> VaultLock::acquire(const std::filesystem::path& vault_path) {
  // Never destroyed, so that a lock may outlive the end of main.
  static auto& holds = *new std::map<std::filesystem::path, Hold>();

  TRY(os::create_private_folders(vault_path.parent_path()));
  const std::scoped_lock guard(holds_mutex);
  Hold& hold = holds[vault_path];
  if (!hold.file) {
    TRY_ASSIGN(hold.file, os::FileLock::try_acquire(lock_file_path(vault_path)));
    if (!hold.file) return fail("vault is in use");
  }
  return VaultLock(hold);
}

VaultLock::VaultLock(Hold& hold) : hold_(&hold) { ++hold.holders; }

void VaultLock::Release::operator()(Hold* hold) const {
  const std::scoped_lock guard(holds_mutex);
  if (--hold->holders == 0) hold->file.reset();
}

}  // namespace mirelan
