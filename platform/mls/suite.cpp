/*
 * Builds the labelled derivations, hashes and encryptions on the primitives that a Suite value
 * names. The derivations of secrets and AEAD keys go through expand_with_label, which feeds the
 * label, the context and the output length to the KDF, so that one secret can serve several uses
 * with unrelated results. Encryption binds its label and context in a similar way, so both sides
 * have to pass the same ones.
 */
#include "mls/suite.hpp"

#include "crypto/aes_gcm.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/ml_dsa.hpp"
#include "crypto/ml_kem.hpp"
#include "crypto/random.hpp"

namespace mirelan::mls {

Bytes full_label(std::string_view label) { return concat(bytes_of("MLS 1.0 "), bytes_of(label)); }

Secret Suite::random_secret() const { return crypto::random_secret(hash_size()); }

// The label is hashed as given, without the prefix of full_label, so the caller has to pass the
// whole string.
Bytes Suite::ref_hash(std::string_view label, ByteView value) const { return hash(encode(label, value)); }

Bytes Suite::mac(ByteView key, ByteView input) const { return to_bytes(crypto::hmac(hpke.hash, key, {input})); }

Secret Suite::extract(ByteView salt, ByteView input) const { return crypto::hkdf_extract(hpke.hash, salt, {input}); }

Secret Suite::expand_with_label(ByteView secret, std::string_view label, ByteView context, size_t size) const {
  // The size is encoded in 16 bits, so it must not exceed 65535. Since it is part of the input, a
  // short output is not the start of a longer one.
  return crypto::hkdf_expand(hpke.hash, secret, encode(static_cast<uint16_t>(size), full_label(label), context), size);
}

Secret Suite::derive_secret(ByteView secret, std::string_view label) const {
  return expand_with_label(secret, label, {}, hash_size());
}

AeadKey Suite::aead_key(ByteView secret, ByteView context) const {
  return {expand_with_label(secret, "key", context, hpke.key_size),
          expand_with_label(secret, "nonce", context, crypto::gcm_nonce_size)};
}

Result<HpkeCiphertext> Suite::encrypt_with_label(const EncapsulationKey* key, std::string_view label, ByteView context,
                                                 ByteView plaintext) const {
  // RatchetTree::encapsulation_key gives null for a blank node, and its result can be passed on
  // unchecked.
  if (!key) return refuse("an encryption key is malformed");
  auto [encapsulated, ciphertext] = hpke.seal(*key, with_label(label, Raw{context}), plaintext);
  return HpkeCiphertext{std::move(encapsulated), std::move(ciphertext)};
}

Result<Secret> Suite::decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                                         const HpkeCiphertext& sealed) const {
  auto plaintext = hpke.open(private_key, sealed.kem_output, with_label(label, Raw{context}), sealed.ciphertext);
  if (!plaintext) return refuse("a secret that was encrypted to us does not decrypt");
  return *std::move(plaintext);
}

const Suite& mls_256_mlkem1024_aes256gcm_sha512_mldsa87() {
  // A RatchetTree keeps a pointer to its suite, so this instance has to outlive the trees made
  // with it.
  static const Suite suite{
      .id = 0x0906,
      .hpke = {.kem = crypto::ml_kem_1024(), .hash = crypto::Hash::sha512, .key_size = crypto::aes256_key_size},
      .verifying_key = crypto::ml_dsa_verifying_key,
  };
  return suite;
}

}  // namespace mirelan::mls
