#include "fuzz/surroundings.hpp"

#include <mutex>

#define OPENSSL_SUPPRESS_DEPRECATED  // the successor of RAND_METHOD takes a whole provider
#include <openssl/rand.h>
#include <sodium.h>

#include "crypto/init.hpp"

namespace mirelan::fuzz {
namespace {

std::mutex guard;  // a relay has a thread of its own
uint64_t state = 0;

// Every frame is filled with these, so they are made in bulk and out of the fuzzer's sight.
int next_bytes(unsigned char* bytes, int count) {
  const std::scoped_lock lock(guard);
  const uint64_t seed[randombytes_SEEDBYTES / sizeof state] = {state++};
  randombytes_buf_deterministic(bytes, count, reinterpret_cast<const unsigned char*>(seed));
  return 1;
}

}  // namespace

void restart_randomness(uint32_t stream) {
  static const RAND_METHOD method{.bytes = next_bytes, .status = [] { return 1; }};
  crypto::init();
  RAND_set_rand_method(&method);
  const std::scoped_lock lock(guard);
  state = uint64_t{stream} << 32;
}

}  // namespace mirelan::fuzz

// The linker's --wrap leads the product's calls here.
extern "C" {

decltype(crypto_pwhash_argon2id) __real_crypto_pwhash_argon2id;

int __wrap_crypto_pwhash_argon2id(unsigned char* key, unsigned long long key_size, const char* password,
                                  unsigned long long password_size, const unsigned char* salt,
                                  unsigned long long /*passes*/, size_t /*memory*/, int algorithm) {
  return __real_crypto_pwhash_argon2id(key, key_size, password, password_size, salt,
                                       crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN,
                                       algorithm);
}

int __wrap_fsync(int) { return 0; }
}
