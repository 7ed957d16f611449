#include "crypto/init.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>
#include <sodium.h>

#include "crypto/openssl.hpp"

namespace mirelan::crypto {

void init() {
  // No clean-up at exit either: it would pull the library away from under a thread that is still running.
  static const bool started =
      OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 && sodium_init() >= 0;
  require(started);
}

void require(bool succeeded, std::source_location where) {
  if (succeeded) return;
  std::fprintf(stderr, "the cryptographic library failed in %s\n", where.function_name());
  std::abort();
}

}  // namespace mirelan::crypto
