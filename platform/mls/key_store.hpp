// Everything that has to outlive the process, as opaque pairs that the owner saves and restores whole.
// This layer's keys begin with "mls/"; the owner may keep pairs of its own under any other key.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/bytes.hpp"
#include "base/secret.hpp"

namespace mirelan::mls {

struct ByteOrder {
  using is_transparent = void;
  bool operator()(ByteView a, ByteView b) const { return text_of(a) < text_of(b); }
};

// Has no lock of its own: whoever guards its owner guards it.
class KeyStore {
 public:
  using Pairs = std::map<Bytes, Secret, ByteOrder>;

  // Null when there is none. Valid until that key is next put or erased.
  const Secret* get(ByteView key) const;
  void put(ByteView key, Secret value);
  void erase(ByteView key);

  const Pairs& pairs() const { return pairs_; }
  std::vector<Bytes> keys_with_prefix(ByteView prefix) const;

  // Rises with every change, so the owner can tell whether what it saved last is still current.
  uint64_t revision() const { return revision_; }

 private:
  Pairs pairs_;
  uint64_t revision_ = 0;
};

}  // namespace mirelan::mls
