/*
 * Derives a secret for each leaf from the epoch's encryption secret, and runs a one-way chain of
 * message keys from such a leaf secret. A ratchet holds the secret of its current generation: a
 * key is derived from it, then the secret is replaced, so earlier keys cannot be derived again. A
 * sender takes the next key, while a receiver names a generation and may step forward, setting the
 * keys it passes aside for late messages.
 */
#include "mls/secret_tree.hpp"

#include <algorithm>
#include <limits>

#include "crypto/aes_gcm.hpp"

namespace mirelan::mls {

std::vector<Secret> leaf_secrets(const Suite& suite, ByteView encryption_secret, uint32_t leaf_count) {
  std::vector<Secret> row{Secret(encryption_secret)};
  // Each pass doubles the row, so 4 leaves take the sizes 1, 2, 4. A count that is no power of two
  // would get more secrets than leaves.
  while (row.size() < leaf_count) {
    std::vector<Secret> below;
    for (const Secret& secret : row) {
      for (const std::string_view side : {"left", "right"}) {
        below.push_back(suite.expand_with_label(secret, "tree", bytes_of(side), suite.hash_size()));
      }
    }
    row = std::move(below);
  }
  return row;
}

Ratchet::Ratchet(const Suite& suite, ByteView leaf_secret, ContentType type)
    : secret_(suite.derive_secret(leaf_secret, type == ContentType::application ? "application" : "handshake")) {}

Result<MessageKey> Ratchet::take_next(const Suite& suite) {
  // The highest number is not handed out, because advance would then wrap the counter to 0.
  if (generation_ == std::numeric_limits<uint32_t>::max()) return refuse("the sender's keys for this epoch are spent");
  MessageKey key = current_key(suite);
  advance(suite);
  return key;
}

Result<MessageKey> Ratchet::take(const Suite& suite, uint32_t generation, RatchetLimits limits) {
  if (generation < generation_) {
    const auto kept = std::ranges::find(skipped_, generation, &MessageKey::generation);
    if (kept == skipped_.end()) return refuse("the message is a repeat, or came too late");
    if (kept->key.size() != suite.hpke.key_size || kept->nonce.size() != crypto::gcm_nonce_size) {
      return refuse("the stored group is damaged");
    }
    MessageKey key = std::move(*kept);
    skipped_.erase(kept);
    return key;
  }
  if (generation - generation_ > limits.maximum_forward_distance) return refuse("the message is too far ahead");
  const auto too_old = [&](uint32_t earlier) { return generation - earlier > limits.out_of_order_tolerance; };
  std::erase_if(skipped_, [&](const MessageKey& key) { return too_old(key.generation); });
  // With generation_ at 3, a request for 5 and a tolerance of 1, key 3 is dropped, key 4 is set
  // aside and key 5 is returned, which leaves generation_ at 6.
  for (; generation_ < generation; advance(suite)) {
    if (!too_old(generation_)) skipped_.push_back(current_key(suite));
  }
  return take_next(suite);
}

MessageKey Ratchet::current_key(const Suite& suite) const {
  auto [key, nonce] = suite.aead_key(secret_, encode(generation_));
  return {generation_, std::move(key), std::move(nonce)};
}

void Ratchet::advance(const Suite& suite) {
  secret_ = suite.expand_with_label(secret_, "secret", encode(generation_), suite.hash_size());
  ++generation_;
}

}  // namespace mirelan::mls
