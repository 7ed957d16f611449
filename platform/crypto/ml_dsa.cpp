/*
 * Signs and verifies with ML-DSA-87 through OpenSSL. The factory functions check sizes before they
 * construct a key object, because the pkey helpers under the constructors end the program on
 * failure. A key object keeps its parsed key, and each signature or verification runs in a context
 * of its own.
 */
#include "crypto/ml_dsa.hpp"

#include <openssl/err.h>

#include "crypto/pkey.hpp"

namespace mirelan::crypto {
namespace {

constexpr const char* algorithm_name = "ML-DSA-87";

EVP_SIGNATURE* algorithm() {
  // Looked up on the first call and never freed. OpenSSL has been started by then, since both
  // callers hold a key and making one calls init.
  static EVP_SIGNATURE* const fetched = EVP_SIGNATURE_fetch(nullptr, algorithm_name, nullptr);
  require(fetched != nullptr);
  return fetched;
}

class MlDsaSigningKey final : public SigningKey {
 public:
  explicit MlDsaSigningKey(ByteView seed)
      : key_(pkey_from_seed(algorithm_name, seed)), public_key_(public_key_of(key_)) {}

  ByteView public_key() const override { return public_key_; }

  Bytes sign(ByteView message) const override {
    const PkeyContext context = context_of(key_);
    Bytes signature(ml_dsa_signature_size);
    size_t size = signature.size();
    // Without parameters OpenSSL mixes fresh randomness into the signature, so signing a message
    // twice gives different bytes.
    require(EVP_PKEY_sign_message_init(context.get(), algorithm(), nullptr) == 1 &&
            EVP_PKEY_sign(context.get(), signature.data(), &size, message.data(), message.size()) == 1);
    return signature;
  }

 private:
  // Has to stay before public_key_: members are initialized in the order of declaration, and
  // public_key_ is read from this one.
  Pkey key_;
  Bytes public_key_;
};

class MlDsaVerifyingKey final : public VerifyingKey {
 public:
  explicit MlDsaVerifyingKey(ByteView public_key) : key_(pkey_from_public(algorithm_name, public_key)) {}

  bool verify(ByteView message, ByteView signature) const override {
    if (signature.size() != ml_dsa_signature_size) return false;
    const PkeyContext context = context_of(key_);
    require(EVP_PKEY_verify_message_init(context.get(), algorithm(), nullptr) == 1);
    // Only 1 means valid; zero and negative results are both treated as a refusal.
    if (EVP_PKEY_verify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1) {
      return true;
    }
    ERR_clear_error();  // or a TLS call on this thread would take the refusal for its own
    return false;
  }

 private:
  Pkey key_;
};

}  // namespace

std::unique_ptr<SigningKey> ml_dsa_signing_key(ByteView seed) {
  if (seed.size() != ml_dsa_seed_size) return nullptr;
  return std::make_unique<MlDsaSigningKey>(seed);
}

std::unique_ptr<VerifyingKey> ml_dsa_verifying_key(ByteView public_key) {
  // Every string of the right size encodes a key (FIPS 204 §7.2).
  if (public_key.size() != ml_dsa_public_key_size) return nullptr;
  return std::make_unique<MlDsaVerifyingKey>(public_key);
}

bool ml_dsa_verify(ByteView public_key, ByteView message, ByteView signature) {
  const auto key = ml_dsa_verifying_key(public_key);
  // A public key of the wrong size comes back as null and counts as a failed verification.
  return key && key->verify(message, signature);
}

}  // namespace mirelan::crypto
