/*
 * Derives a key with Argon2id and seals or opens data with AES-256-GCM, for comparison with the
 * application's own files. For each message a context is set up with key and nonce, fed the data,
 * and then asked for the tag, which covers what went through it, so the tag comes last. Two
 * further functions wrap sealed data in the layouts of the vault file and the state file.
 */
#include "other_program.hpp"

#include <algorithm>
#include <stdexcept>

#include <argon2.h>
#include <fmt/core.h>
#include <nettle/gcm.h>

#include "base/hex.hpp"

namespace mirelan::test::other {
namespace {

gcm_aes256_ctx start(ByteView key, ByteView nonce) {
  // Nettle takes the key without a length and would read 32 bytes of a shorter one.
  if (key.size() != AES256_KEY_SIZE || nonce.size() != GCM_IV_SIZE) throw std::runtime_error("bad key or nonce size");
  gcm_aes256_ctx context{};
  gcm_aes256_set_key(&context, key.data());
  gcm_aes256_set_iv(&context, nonce.size(), nonce.data());
  return context;
}

Bytes tag_of(gcm_aes256_ctx& context) {
  Bytes tag(GCM_DIGEST_SIZE);
  gcm_aes256_digest(&context, tag.size(), tag.data());
  return tag;
}

}  // namespace

Bytes vault_key(std::string_view passphrase, ByteView salt) {
  Bytes key(32);
  // Three passes over 65,536 KiB, which is 64 MiB, in one lane.
  if (argon2id_hash_raw(3, 65'536, 1, passphrase.data(), passphrase.size(), salt.data(), salt.size(), key.data(),
                        key.size()) != ARGON2_OK) {
    throw std::runtime_error("Argon2 failed");
  }
  return key;
}

Bytes seal(ByteView key, ByteView nonce, std::string_view plaintext) {
  gcm_aes256_ctx context = start(key, nonce);
  Bytes ciphertext(plaintext.size());
  gcm_aes256_encrypt(&context, ciphertext.size(), ciphertext.data(), bytes_of(plaintext).data());
  // The 16-byte tag follows the ciphertext, so 5 bytes of plaintext give 21.
  return concat(ciphertext, tag_of(context));
}

std::optional<std::string> open(ByteView key, ByteView nonce, ByteView sealed) {
  gcm_aes256_ctx context = start(key, nonce);
  Bytes plaintext(sealed.size() - GCM_DIGEST_SIZE);
  gcm_aes256_decrypt(&context, plaintext.size(), plaintext.data(), sealed.data());
  // Decryption yields bytes even for a wrong key or altered data; only the tag tells, so nothing
  // is returned before it matches.
  if (!std::ranges::equal(tag_of(context), sealed.last(GCM_DIGEST_SIZE))) return std::nullopt;
  return std::string(text_of(plaintext));
}

std::string vault_file(std::string_view passphrase, std::string_view plaintext) {
  const Bytes salt(16, 0xab);
  const Bytes nonce(12, 0xcd);
  return fmt::format(R"({{"v":1,"salt":"{}","nonce":"{}","ct":"{}"}})", to_hex(salt), to_hex(nonce),
                     to_hex(seal(vault_key(passphrase, salt), nonce, plaintext)));
}

Bytes local_file(ByteView key, std::string_view plaintext) {
  // The nonce leads the file in the clear, since the reader needs it to decrypt. An empty
  // plaintext gives 12 + 16 = 28 bytes.
  const Bytes nonce(12, 0xef);
  return concat(nonce, seal(key, nonce, plaintext));
}

}  // namespace mirelan::test::other
