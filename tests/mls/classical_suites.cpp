/*
 * Builds two MLS suites from OpenSSL's X25519, X448, Ed25519 and Ed448 keys. A suite combines a
 * KEM object with a function that makes verifying keys; signing keys are made separately, by
 * suite. Within the KEM, sender and receiver meet in one key agreement and must feed it the same
 * context, or their secrets differ. The suites are built once, on first use, and live until the
 * program ends, so references to them stay good.
 */
#include "mls/classical_suites.hpp"

#include <stdexcept>

#include "crypto/hkdf.hpp"
#include "crypto/pkey.hpp"
#include "crypto/random.hpp"

namespace mirelan::test {
namespace {

using crypto::Hash;
using crypto::Pkey;
using crypto::require;
using mls::Raw;
using DigestContext = crypto::Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

Pkey private_pkey(int type, ByteView key) {
  return Pkey(EVP_PKEY_new_raw_private_key(type, nullptr, key.data(), key.size()));
}

Pkey public_pkey(int type, ByteView key) {
  return Pkey(EVP_PKEY_new_raw_public_key(type, nullptr, key.data(), key.size()));
}

// RFC 9180 §4.1 over X25519 or X448.
class DhKem final : public crypto::Kem {
 public:
  // One size serves for private key, public key and shared secret, since both curves use the same
  // length for all three: 32 bytes for X25519, 56 for X448.
  DhKem(uint16_t id, int curve, size_t key_size, Hash hash)
      : id_(id), curve_(curve), key_size_(key_size), hash_(hash) {}

  uint16_t id() const override { return id_; }
  bool is_public_key(ByteView key) const override { return key.size() == key_size_; }

  // The same input gives the same pair, so a caller that wants a fresh key has to pass random
  // bytes.
  crypto::KemKeyPair derive_key_pair(ByteView input) const override {
    const Secret key = expand(extract("dkp_prk", input), "sk", {}, key_size_);
    return {key, public_of(key)};
  }

  std::unique_ptr<crypto::EncapsulationKey> encapsulation_key(ByteView public_key) const override {
    return std::make_unique<Recipient>(*this, public_key);
  }

  std::optional<Secret> decapsulate(ByteView private_key, ByteView encapsulated) const override {
    // The sender's context ends with the recipient's public key, which is worked out here from the
    // private one.
    return agree(private_key, encapsulated, concat(encapsulated, public_of(private_key)));
  }

 private:
  struct Recipient final : crypto::EncapsulationKey {
    Recipient(const DhKem& of, ByteView key) : kem(of), public_key(to_bytes(key)) {}

    crypto::Encapsulation encapsulate() const override {
      // The pair comes private key first. Its public half is itself the encapsulation that the
      // recipient gets.
      const auto [ephemeral, encapsulated] = kem.derive_key_pair(crypto::random_secret(kem.key_size_));
      return {kem.agree(ephemeral, public_key, concat(encapsulated, public_key)), encapsulated};
    }

    // A reference, so the KEM must outlive this object; the key beside it is a copy.
    const DhKem& kem;
    Bytes public_key;
  };

  Bytes public_of(ByteView private_key) const { return crypto::public_key_of(private_pkey(curve_, private_key)); }
  // Raw writes bytes without a length before them. For X25519 and the label "sk" the result is
  // HPKE-v1KEM, the bytes 00 20, sk and then the input.
  Bytes labeled(std::string_view label, ByteView input) const {
    return mls::encode(Raw{bytes_of("HPKE-v1KEM")}, id_, Raw{bytes_of(label)}, Raw{input});
  }
  Secret extract(std::string_view label, ByteView input) const {
    return crypto::hkdf_extract(hash_, {}, {labeled(label, input)});
  }
  // The wanted size goes in front as two bytes, 00 20 for 32, so asking for another size gives
  // unrelated output, not a longer or shorter piece of the same.
  Secret expand(ByteView key, std::string_view label, ByteView info, size_t size) const {
    return crypto::hkdf_expand(hash_, key, mls::encode(static_cast<uint16_t>(size), Raw{labeled(label, info)}), size);
  }

  Secret agree(ByteView private_key, ByteView peer, ByteView kem_context) const {
    const auto context = crypto::context_of(private_pkey(curve_, private_key));
    Bytes shared(key_size_);
    size_t size = shared.size();
    require(EVP_PKEY_derive_init(context.get()) == 1 &&
            EVP_PKEY_derive_set_peer(context.get(), public_pkey(curve_, peer).get()) == 1 &&
            EVP_PKEY_derive(context.get(), shared.data(), &size) == 1);
    return expand(extract("eae_prk", shared), "shared_secret", kem_context, crypto::digest_size(hash_));
  }

  uint16_t id_;
  int curve_;
  size_t key_size_;
  Hash hash_;
};

class EdwardsKey final : public crypto::SigningKey, public crypto::VerifyingKey {
 public:
  explicit EdwardsKey(Pkey key) : key_(std::move(key)), public_key_(crypto::public_key_of(key_)) {}

  ByteView public_key() const override { return public_key_; }

  Bytes sign(ByteView message) const override {
    const DigestContext context(EVP_MD_CTX_new());
    // A signature is twice as long as the public key for both curves: 64 bytes for 32, and 114 for
    // 57.
    Bytes signature(2 * public_key_.size());
    size_t size = signature.size();
    // No digest is named because these schemes hash the message themselves, which is also why it
    // is passed in one call.
    require(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
            EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) == 1);
    return signature;
  }

  bool verify(ByteView message, ByteView signature) const override {
    const DigestContext context(EVP_MD_CTX_new());
    require(EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1);
    // A result other than 1 means refusal, so a signature of the wrong length is answered with
    // false like a forged one.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  }

 private:
  Pkey key_;
  Bytes public_key_;
};

// With the curve as a template argument this is a plain function of one key, which is the shape a
// suite takes.
template <int curve>
std::unique_ptr<crypto::VerifyingKey> edwards_verifying_key(ByteView public_key) {
  return std::make_unique<EdwardsKey>(public_pkey(curve, public_key));
}

}  // namespace

const mls::Suite& classical_suite(uint64_t id) {
  // The KEMs come before the suites that are built from them.
  static const DhKem x25519(0x0020, EVP_PKEY_X25519, 32, Hash::sha256);
  static const DhKem x448(0x0021, EVP_PKEY_X448, 56, Hash::sha512);
  static const mls::Suite one{1, {x25519, Hash::sha256, 16}, edwards_verifying_key<EVP_PKEY_ED25519>};
  static const mls::Suite four{4, {x448, Hash::sha512, 32}, edwards_verifying_key<EVP_PKEY_ED448>};
  if (id != one.id && id != four.id) throw std::invalid_argument("no such test suite");
  return id == one.id ? one : four;
}

std::unique_ptr<crypto::SigningKey> classical_signing_key(const mls::Suite& suite, ByteView private_key) {
  // A suite other than number 1 is taken to be number 4.
  return std::make_unique<EdwardsKey>(private_pkey(suite.id == 1 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448, private_key));
}

}  // namespace mirelan::test
