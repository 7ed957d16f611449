/*
 * Tells repeated pushes from new ones by short digests, and keeps the journal as one JSON value
 * under a fixed key.
 */
#include "client/journal.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "crypto/hash.hpp"
#include "json/codec.hpp"

namespace mirelan {
namespace {

constexpr std::string_view journal_key = "client/journal";

constexpr size_t push_digest_size = 12;

}  // namespace

// A list of 300 loses its 44 oldest.
RecentPushes::RecentPushes(std::deque<std::string> digests) : digests_(std::move(digests)) {
  while (digests_.size() > bound) digests_.pop_front();
}

bool RecentPushes::is_repeat(std::string_view blob) {
  const Bytes hash = crypto::sha256(bytes_of(blob));
  // Twelve bytes make 16 base64 characters, with no padding.
  std::string digest = to_base64(ByteView(hash).first(push_digest_size));
  // A repeat keeps its old place, so it is forgotten by the age of its first arrival.
  if (std::ranges::find(digests_, digest) != digests_.end()) return true;
  digests_.push_back(std::move(digest));
  if (digests_.size() > bound) digests_.pop_front();
  return false;
}

Result<StoredJournal> load_journal(const mls::KeyStore& store) {
  const Secret* stored = store.get(bytes_of(journal_key));
  // No entry yet means an empty journal; only one that cannot be parsed is an error.
  if (!stored) return StoredJournal();
  return json::read<StoredJournal>(stored->view());
}

void store_journal(mls::KeyStore& store, const StoredJournal& journal) {
  store.put(bytes_of(journal_key), json::write_secret(journal));
}

}  // namespace mirelan
