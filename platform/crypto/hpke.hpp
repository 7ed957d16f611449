// Single-shot HPKE in base mode (RFC 9180 §6.1), with HKDF and AES-GCM.
#pragma once

#include <optional>

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "crypto/hash.hpp"
#include "crypto/kem.hpp"

namespace mirelan::crypto {

struct AeadKey {
  Secret key;
  Secret nonce;
};

struct HpkeSealed {
  Bytes encapsulated;
  Bytes ciphertext;
};

struct Hpke {
  const Kem& kem;
  Hash hash;
  size_t key_size;  // 16 or 32, which picks the AEAD

  HpkeSealed seal(const EncapsulationKey& recipient, ByteView info, ByteView plaintext) const;
  // Nothing for a malformed key, and for a ciphertext that does not verify.
  std::optional<Secret> open(ByteView private_key, ByteView encapsulated, ByteView info, ByteView ciphertext,
                             ByteView associated = {}) const;

  // §5.1: the key and the base nonce.
  AeadKey key_schedule(ByteView shared_secret, ByteView info) const;
};

}  // namespace mirelan::crypto
