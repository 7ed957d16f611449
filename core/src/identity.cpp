/*
 * Makes an identity from a fresh random seed or rebuilds it from a stored record, signs with it,
 * and derives the ids and fingerprints by which others know it. Both ways of making one check the
 * nick first and expand the seed into the signing key in the provider, where signing later finds
 * it. Account ids and group ids are SHA-512 cut to its first 16 bytes, while a fingerprint is the
 * whole digest in hex. The texts hashed for group ids must stay as they are, or clients would no
 * longer agree on the id of a conversation.
 */
#include "identity.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "crypto/hash.hpp"
#include "crypto/ml_dsa.hpp"
#include "crypto/random.hpp"

namespace mirelan {
namespace {

Bytes short_digest(ByteView bytes) {
  Bytes digest = crypto::sha512(bytes);
  digest.resize(16);
  return digest;
}

Bytes group_id(const std::string& text) { return short_digest(bytes_of(text)); }

constexpr bool is_channel_char(char c) { return is_ascii_lower(c) || is_ascii_digit(c) || c == '_' || c == '-'; }
constexpr bool is_nick_char(char c) { return is_channel_char(c) || is_ascii_upper(c); }

}  // namespace

Result<Identity> create_identity(std::string_view nick) {
  TRY(check_nick(nick));
  Secret seed = crypto::random_secret(crypto::ml_dsa_seed_size);
  auto key = crypto::ml_dsa_signing_key(seed);
  // Initializers run in the order of the fields, so the public key is read from `key` before
  // `provider` takes it over.
  return Identity{
      .nick = std::string(nick),
      .keys = {.private_ = std::move(seed), .public_ = to_bytes(key->public_key())},
      .provider = {.signing_key = std::move(key)},
  };
}

Result<Identity> restore_identity(StoredIdentity stored, StoragePairs storage) {
  TRY(check_nick(stored.nick));
  if (stored.keys.signature_scheme != SignatureScheme::MLDSA87) return fail("identity is not ML-DSA-87");
  // A stored key that is no seed leaves this null and the identity is restored all the same;
  // signing_key() reports it once something has to be signed.
  MlsProvider provider{.signing_key = crypto::ml_dsa_signing_key(stored.keys.private_)};
  for (auto& [key, value] : storage) provider.key_store.put(key, std::move(value));
  return Identity{.nick = std::move(stored.nick), .keys = std::move(stored.keys), .provider = std::move(provider)};
}

StoredIdentity stored_identity(const Identity& identity) { return {.nick = identity.nick, .keys = identity.keys}; }

StoragePairs export_key_store(const Identity& identity) {
  const auto& pairs = identity.provider.key_store.pairs();
  return {pairs.begin(), pairs.end()};
}

Result<const crypto::SigningKey*> signing_key(const Identity& identity, std::string_view operation) {
  if (const auto& key = identity.provider.signing_key) return key.get();
  return failure(AppError::mls(fmt::format("{}: the private key is not an ML-DSA-87 seed", operation)));
}

Result<Bytes> identity_sign(const Identity& identity, ByteView message) {
  TRY_ASSIGN(const auto* key, signing_key(identity, "sign"));
  return key->sign(message);
}

std::string short_digest_hex(ByteView bytes) { return to_hex(short_digest(bytes)); }

std::string digest_hex(ByteView bytes) { return to_hex(crypto::sha512(bytes)); }

std::string fingerprint_text(ByteView public_key) { return in_groups_of_four(digest_hex(public_key)); }

std::string in_groups_of_four(std::string_view digits) {
  constexpr size_t group = 4;
  // The space goes before each later group, so none trails: "abcdef1234" becomes "abcd", then "
  // ef12", then " 34". Both substr and append stop at the end, which covers a short last group and
  // an empty text.
  std::string text(digits.substr(0, group));
  for (size_t at = group; at < digits.size(); at += group) text.append(" ").append(digits, at, group);
  return text;
}

Result<> check_nick(std::string_view nick) {
  // The length is tested first, so nick[0] is not read from an empty nick.
  if (nick.size() >= 2 && nick.size() <= 24 && is_ascii_letter(nick[0]) && std::ranges::all_of(nick, is_nick_char)) {
    return ok();
  }
  return fail("nick must be 2-24 chars, start with a letter, and use letters, digits, _ or -");
}

Result<> check_channel(std::string_view name) {
  // The # counts towards the length, so 1 to 31 characters follow it. Upper case is refused here,
  // though a nick may have it.
  if (name.size() >= 2 && name.size() <= 32 && name[0] == '#' && std::ranges::all_of(name.substr(1), is_channel_char)) {
    return ok();
  }
  return fail("channel must look like #lobby using lowercase letters, digits, _ or -");
}

Bytes channel_group_id_v1(std::string_view name) { return group_id(fmt::format("mirelan-channel-v1{}", name)); }

Bytes channel_group_id_v2(std::string_view pin, std::string_view name) {
  return group_id(fmt::format("mirelan-channel-v2{}|{}", pin, name));
}

Bytes dm_group_id_v1(std::string_view account, std::string_view other_account) {
  // Sorting makes the id independent of who asks: "b2" with "a1" and "a1" with "b2" both hash
  // "a1|b2" after the prefix.
  const auto [low, high] = std::minmax(account, other_account);
  return group_id(fmt::format("mirelan-dm-v1{}|{}", low, high));
}

Bytes dm_group_id_v2(std::string_view pin, std::string_view account, std::string_view other_account) {
  const auto [low, high] = std::minmax(account, other_account);
  return group_id(fmt::format("mirelan-dm-v2{}|{}|{}", pin, low, high));
}

}  // namespace mirelan
