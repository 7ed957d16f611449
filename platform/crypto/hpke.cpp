/*
 * Seals and opens single messages for the holder of a KEM key. Both directions get a shared secret
 * from the KEM, turn it into a key and nonce with key_schedule, and make one AES-GCM call. The
 * schedule mixes in the info and the identifiers of the KEM, hash and cipher, so a difference in
 * any of them makes opening fail.
 */
#include "crypto/hpke.hpp"

#include <array>

#include "crypto/aes_gcm.hpp"
#include "crypto/hkdf.hpp"

namespace mirelan::crypto {
namespace {

// Big-endian: 0x0042 becomes 00 42. Higher bits are dropped.
std::array<uint8_t, 2> uint16_bytes(size_t value) {
  return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// What stands before every label (§4, §5.1), with the identifiers of §7.2 and §7.3.
Bytes label_prefix(const Hpke& hpke) {
  const size_t kdf_id = hpke.hash == Hash::sha256 ? 1 : hpke.hash == Hash::sha384 ? 2 : 3;
  const size_t aead_id = hpke.key_size == aes256_key_size ? 2 : 1;
  return concat(bytes_of("HPKE-v1"), bytes_of("HPKE"), uint16_bytes(hpke.kem.id()), uint16_bytes(kdf_id),
                uint16_bytes(aead_id));
}

}  // namespace

AeadKey Hpke::key_schedule(ByteView shared_secret, ByteView info) const {
  const Bytes prefix = label_prefix(*this);
  const auto extract = [&](ByteView salt, std::string_view label, ByteView input) {
    return hkdf_extract(hash, salt, {prefix, bytes_of(label), input});
  };
  constexpr uint8_t base_mode[] = {0};
  const Bytes context = concat(base_mode, extract({}, "psk_id_hash", {}), extract({}, "info_hash", info));
  // The shared secret is the salt, and the input is empty because base mode has no pre-shared key.
  const Secret secret = extract(shared_secret, "secret", {});
  const auto expand = [&](std::string_view label, size_t size) {
    // The size is part of the info, so a 32-byte key is expanded from info that begins with 00 20.
    return hkdf_expand(hash, secret, concat(uint16_bytes(size), prefix, bytes_of(label), context), size);
  };
  return {expand("key", key_size), expand("base_nonce", gcm_nonce_size)};
}

HpkeSealed Hpke::seal(const EncapsulationKey& recipient, ByteView info, ByteView plaintext) const {
  auto [shared_secret, encapsulated] = recipient.encapsulate();
  const auto [key, nonce] = key_schedule(shared_secret, info);
  // No associated data goes in, so open has to be called with none for these messages.
  return {std::move(encapsulated), aes_gcm_seal(key, nonce, plaintext)};
}

std::optional<Secret> Hpke::open(ByteView private_key, ByteView encapsulated, ByteView info, ByteView ciphertext,
                                 ByteView associated) const {
  const auto shared_secret = kem.decapsulate(private_key, encapsulated);
  if (!shared_secret) return std::nullopt;
  const auto [key, nonce] = key_schedule(*shared_secret, info);
  return aes_gcm_open(key, nonce, ciphertext, associated);
}

}  // namespace mirelan::crypto
