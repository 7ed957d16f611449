/*
 * Derives a key from a password and a salt with libsodium's Argon2id, and hands a refusal back as
 * an error code.
 */
#include "crypto/argon2.hpp"

#include <cerrno>

#include <sodium.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {

static_assert(argon2_salt_size == crypto_pwhash_argon2id_SALTBYTES);

ResultOf<Secret, std::error_code> argon2id(const SecretText& password, ByteView salt, Argon2Cost cost,
                                           size_t key_size) {
  init();
  require(salt.size() == argon2_salt_size);
  const char* text = password.size() == 0 ? "" : password.view().data();  // never null
  Secret key(key_size);
  // libsodium counts memory in bytes: 65536 KiB becomes 67108864. A cost outside its limits is
  // refused like a lack of memory, with errno telling them apart.
  if (crypto_pwhash_argon2id(key.data(), key.size(), text, password.size(), salt.data(), cost.passes,
                             cost.memory_kib * 1024, crypto_pwhash_argon2id_ALG_ARGON2ID13) != 0) {
    return failure(std::error_code(errno, std::generic_category()));
  }
  return key;
}

}  // namespace mirelan::crypto
