// Keeps a vault to one running program. Two would each save their own key store and undo the other's ratchets.
#pragma once

#include <filesystem>
#include <memory>

#include "error.hpp"

namespace mirelan {

// The locks of one process share the vault, because unlocking again builds the new client before the old one goes.
// It is free again when the last of them is destroyed, or when the process ends.
class VaultLock {
 public:
  // Take it before reading or writing any of the vault's files. Creates their folder when it is missing.
  static Result<VaultLock> acquire(const std::filesystem::path& vault_path);

 private:
  struct Hold;
  struct Release {
    void operator()(Hold* hold) const;
  };

  explicit VaultLock(Hold& hold);

  std::unique_ptr<Hold, Release> hold_;
};

}  // namespace mirelan
