/*
 * Draws from OpenSSL's generators after init(): plain bytes come from the public one, secrets from
 * the separate private one, and require() checks that each draw succeeded.
 */
#include "crypto/random.hpp"

#include <openssl/rand.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {

void fill_random(std::span<uint8_t> bytes) {
  init();
  require(RAND_bytes_ex(nullptr, bytes.data(), bytes.size(), 0) == 1);
}

Bytes random_bytes(size_t size) {
  Bytes bytes(size);
  fill_random(bytes);
  return bytes;
}

Secret random_secret(size_t size) {
  init();
  Secret secret(size);
  require(RAND_priv_bytes_ex(nullptr, secret.data(), secret.size(), 0) == 1);
  return secret;
}

}  // namespace mirelan::crypto
