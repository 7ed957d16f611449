/*
 * Seals bytes under a passphrase into a small JSON text, and opens such a text again. Sealing
 * derives the key from the passphrase and a new salt, then stores salt, nonce and ciphertext in
 * hex beside the version. Opening checks the version and the sizes, derives the same key from the
 * stored salt and decrypts. A malformed text and a failed decryption end in different errors.
 */
#include "vault/envelope.hpp"

#include <string>

#include "base/hex.hpp"
#include "crypto/aes_gcm.hpp"
#include "crypto/argon2.hpp"
#include "crypto/random.hpp"
#include "json/codec.hpp"

namespace mirelan {
namespace {

// The file does not record the cost, so another cost needs another version.
constexpr uint8_t format_version = 1;
constexpr crypto::Argon2Cost key_cost{.memory_kib = 64 * 1024, .passes = 3};

// Tested on sealing only; opening tries a passphrase of any length.
constexpr size_t min_passphrase_bytes = 8;

struct VaultFile {
  uint8_t v = 0;
  std::string salt;  // in hex, like the two below
  std::string nonce;
  std::string ct;  // ciphertext and tag
};
BOOST_DESCRIBE_STRUCT(VaultFile, (), (v, salt, nonce, ct))

// The one record that is not written compactly. Hex needs no escapes.
std::string write_pretty(const VaultFile& file) {
  // Doubled braces come out single, and fmt prints a uint8_t as a number, so the version is
  // written as 1.
  return fmt::format("{{\n  \"v\": {},\n  \"salt\": \"{}\",\n  \"nonce\": \"{}\",\n  \"ct\": \"{}\"\n}}", file.v,
                     file.salt, file.nonce, file.ct);
}

}  // namespace

Result<Secret> derive_vault_key(const SecretText& passphrase, ByteView salt) {
  auto key = crypto::argon2id(passphrase, salt, key_cost, crypto::aes256_key_size);
  if (!key) return fail("key derivation failed: {}", key.error().message());
  return *std::move(key);
}

Result<Bytes> seal_vault(const SecretText& passphrase, ByteView plaintext) {
  if (passphrase.size() < min_passphrase_bytes) return fail("passphrase must be at least 8 characters");
  // Both are drawn anew on each call: the salt gives another key even for the same passphrase, and
  // GCM must not see a nonce twice under one key.
  const Bytes salt = crypto::random_bytes(crypto::argon2_salt_size);
  const Bytes nonce = crypto::random_bytes(crypto::gcm_nonce_size);
  TRY_ASSIGN(const Secret key, derive_vault_key(passphrase, salt));
  const Bytes sealed = crypto::aes_gcm_seal(key, nonce, plaintext);
  return to_bytes(
      write_pretty({.v = format_version, .salt = to_hex(salt), .nonce = to_hex(nonce), .ct = to_hex(sealed)}));
}

Result<Secret> open_vault(const SecretText& passphrase, ByteView envelope) {
  const auto file = json::read<VaultFile>(envelope);
  if (!file || file->v != format_version) return failure(AppError::vault_format());
  const std::optional<Bytes> salt = from_hex(file->salt);
  const std::optional<Bytes> nonce = from_hex(file->nonce);
  const std::optional<Bytes> sealed = from_hex(file->ct);
  if (!salt || salt->size() != crypto::argon2_salt_size || !nonce || nonce->size() != crypto::gcm_nonce_size ||
      !sealed) {
    return failure(AppError::vault_format());
  }

  TRY_ASSIGN(const Secret key, derive_vault_key(passphrase, *salt));
  std::optional<Secret> plaintext = crypto::aes_gcm_open(key, *nonce, *sealed);
  // GCM cannot tell a wrong passphrase from an altered ciphertext, so both end here.
  if (!plaintext) return failure(AppError::vault_auth());
  return *std::move(plaintext);
}

}  // namespace mirelan
