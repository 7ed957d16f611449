// The attachments kept beside the vault, each under its id and sealed with the vault's file key, which seals the
// state file too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "error.hpp"

namespace mirelan {

class AttachmentStore {
 public:
  using Needed = std::function<bool(std::string_view id)>;

  AttachmentStore(std::filesystem::path folder, Secret key) : folder_(std::move(folder)), key_(std::move(key)) {}

  const Secret& key() const { return key_; }

  bool holds(std::string_view id) const;
  Result<Secret> read(std::string_view id) const;
  Result<> write(std::string_view id, ByteView content) const;

  // Removes those of these files that are not needed. A failed removal is tried again by `remove_unneeded`.
  void remove(const std::vector<std::string>& ids, const Needed& needed) const;
  // Every file of the folder that is not needed: what an older version kept for ever, or what a crash left before
  // its line was saved.
  void remove_unneeded(const Needed& needed) const;

 private:
  std::filesystem::path folder_;
  Secret key_;
};

}  // namespace mirelan
