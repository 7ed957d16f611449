/*
 * Implements the KEM interface with OpenSSL's ML-KEM-1024. The private key is kept as its seed,
 * which derive_key_pair and decapsulate expand into a full key on each call. Public keys, private
 * keys and ciphertexts are checked before they reach OpenSSL, since a failure there ends the
 * program.
 */
#include "crypto/ml_kem.hpp"

#include "crypto/hash.hpp"
#include "crypto/pkey.hpp"

namespace mirelan::crypto {
namespace {

using namespace std::string_view_literals;

constexpr const char* algorithm_name = "ML-KEM-1024";
constexpr size_t seed_size = 64;
constexpr size_t public_key_size = 1568;
constexpr size_t ciphertext_size = 1568;
constexpr size_t shared_secret_size = 32;

class MlKemEncapsulationKey final : public EncapsulationKey {
 public:
  explicit MlKemEncapsulationKey(ByteView public_key) : key_(pkey_from_public(algorithm_name, public_key)) {}

  Encapsulation encapsulate() const override {
    const PkeyContext context = context_of(key_);
    // The sizes are fixed for this parameter set, so the library is not asked for them first.
    Encapsulation result{Secret(shared_secret_size), Bytes(ciphertext_size)};
    size_t secret_size = shared_secret_size;
    size_t encapsulated_size = ciphertext_size;
    require(EVP_PKEY_encapsulate_init(context.get(), nullptr) == 1 &&
            EVP_PKEY_encapsulate(context.get(), result.encapsulated.data(), &encapsulated_size,
                                 result.shared_secret.data(), &secret_size) == 1);
    return result;
  }

 private:
  Pkey key_;
};

class MlKem1024 final : public Kem {
 public:
  uint16_t id() const override { return 0x0042; }

  KemKeyPair derive_key_pair(ByteView input) const override {
    // LabeledDerive: the version, the KEM's suite id, the label after its length, and the size of the output.
    constexpr auto suffix =
        "HPKE-v1"
        "KEM\x00\x42"
        "\x00\x0d"
        "DeriveKeyPair"
        "\x00\x40"sv;
    Secret labeled(input);
    // The suffix is split into several literals because \x0d followed by the D of the label would
    // be read as one longer escape. The sv keeps its zero bytes, at which a plain C string would
    // end.
    labeled.append(bytes_of(suffix));
    // seed_size has to match the 00 40 that ends the suffix, which is 64.
    Secret seed = shake256(labeled, seed_size);
    Bytes public_key = public_key_of(pkey_from_seed(algorithm_name, seed));
    return {std::move(seed), std::move(public_key)};
  }

  // FIPS 203 §7.2. Asking the library would expand the key's matrix, for every node of a tree that is checked.
  bool is_public_key(ByteView public_key) const override {
    constexpr int modulus = 3329;
    // 1024 coefficients take 1536 bytes; the last 32 bytes of the key are a seed, for which any
    // value will do.
    constexpr size_t coefficients_size = 1536;  // twelve bits each
    if (public_key.size() != public_key_size) return false;
    for (size_t at = 0; at < coefficients_size; at += 3) {
      // Three bytes hold two coefficients, low bits first: 01 0d 00 gives 0xd01, which is 3329 and
      // refused, and 0.
      const int pair = public_key[at] | public_key[at + 1] << 8 | public_key[at + 2] << 16;
      if ((pair & 0xfff) >= modulus || (pair >> 12) >= modulus) return false;
    }
    return true;
  }

  std::unique_ptr<EncapsulationKey> encapsulation_key(ByteView public_key) const override {
    if (!is_public_key(public_key)) return nullptr;
    return std::make_unique<MlKemEncapsulationKey>(public_key);
  }

  std::optional<Secret> decapsulate(ByteView private_key, ByteView encapsulated) const override {
    if (private_key.size() != seed_size || encapsulated.size() != ciphertext_size) return std::nullopt;
    const PkeyContext context = context_of(pkey_from_seed(algorithm_name, private_key));
    Secret secret(shared_secret_size);
    size_t size = secret.size();
    // A damaged ciphertext of the right size does not fail here: ML-KEM then yields an unrelated
    // secret, and the mismatch shows only when the AEAD tag is checked.
    require(EVP_PKEY_decapsulate_init(context.get(), nullptr) == 1 &&
            EVP_PKEY_decapsulate(context.get(), secret.data(), &size, encapsulated.data(), encapsulated.size()) == 1);
    return secret;
  }
};

}  // namespace

const Kem& ml_kem_1024() {
  static const MlKem1024 kem;
  return kem;
}

}  // namespace mirelan::crypto
