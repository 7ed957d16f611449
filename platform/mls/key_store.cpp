/*
 * Keeps secrets in a map sorted by key and counts the changes made to it.
 */
#include "mls/key_store.hpp"

namespace mirelan::mls {

const Secret* KeyStore::get(ByteView key) const {
  const auto found = pairs_.find(key);
  return found == pairs_.end() ? nullptr : &found->second;
}

void KeyStore::put(ByteView key, Secret value) {
  pairs_.insert_or_assign(to_bytes(key), std::move(value));
  ++revision_;
}

void KeyStore::erase(ByteView key) {
  const auto found = pairs_.find(key);
  // Erasing an absent key leaves the revision alone.
  if (found == pairs_.end()) return;
  pairs_.erase(found);
  ++revision_;
}

std::vector<Bytes> KeyStore::keys_with_prefix(ByteView prefix) const {
  std::vector<Bytes> keys;
  // Keys with a common prefix stand together in byte order, so the first without it ends the
  // search.
  for (auto pair = pairs_.lower_bound(prefix); pair != pairs_.end(); ++pair) {
    if (!text_of(pair->first).starts_with(text_of(prefix))) break;
    keys.push_back(pair->first);
  }
  return keys;
}

}  // namespace mirelan::mls
