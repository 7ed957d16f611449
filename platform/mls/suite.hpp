// A cipher suite, and the labelled operations that RFC 9420 builds from it (§5, §8).
#pragma once

#include <memory>
#include <string_view>

#include "crypto/hpke.hpp"
#include "crypto/signature.hpp"
#include "mls/error.hpp"
#include "mls/messages.hpp"

namespace mirelan::mls {

using crypto::AeadKey;
using crypto::EncapsulationKey;
using crypto::SigningKey;
using crypto::VerifyingKey;

struct Suite {
  uint16_t id;
  crypto::Hpke hpke;                                                    // its hash, KDF and AEAD are the suite's too
  std::unique_ptr<VerifyingKey> (*verifying_key)(ByteView public_key);  // null for a malformed one

  size_t hash_size() const { return crypto::digest_size(hpke.hash); }
  Secret zeros() const { return Secret(hash_size()); }
  Secret random_secret() const;
  crypto::KemKeyPair generate_key_pair() const { return hpke.kem.derive_key_pair(random_secret()); }

  Bytes hash(ByteView input) const { return crypto::digest(hpke.hash, input); }
  Bytes ref_hash(std::string_view label, ByteView value) const;
  Bytes mac(ByteView key, ByteView input) const;

  Secret extract(ByteView salt, ByteView input) const;
  Secret expand_with_label(ByteView secret, std::string_view label, ByteView context, size_t size) const;
  Secret derive_secret(ByteView secret, std::string_view label) const;
  // The pair under the labels "key" and "nonce".
  AeadKey aead_key(ByteView secret, ByteView context) const;

  Result<HpkeCiphertext> encrypt_with_label(const EncapsulationKey* key, std::string_view label, ByteView context,
                                            ByteView plaintext) const;
  Result<Secret> decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                                    const HpkeCiphertext& sealed) const;
};

// 0x0906
const Suite& mls_256_mlkem1024_aes256gcm_sha512_mldsa87();

Bytes full_label(std::string_view label);

// SignContent and EncryptContext, around the encoding of `content`. What is signed may be the plaintext of a message.
Secret with_label(std::string_view label, const auto&... content) {
  return encode_secret(full_label(label), Length{encoded_size(content...)}, content...);
}

Bytes sign_with_label(const SigningKey& key, std::string_view label, const auto&... content) {
  return key.sign(with_label(label, content...));
}

// A key that is null verifies nothing.
[[nodiscard]] bool verify_with_label(const VerifyingKey* key, ByteView signature, std::string_view label,
                                     const auto&... content) {
  return key && key->verify(with_label(label, content...), signature);
}

}  // namespace mirelan::mls
