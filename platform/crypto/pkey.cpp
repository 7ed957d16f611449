/*
 * Turns raw seeds and public keys into OpenSSL key objects, and gives back their public bytes and
 * contexts for using them. Failures end the program, so callers check their input first.
 */
#include "crypto/pkey.hpp"

#include <openssl/params.h>

#include "crypto/init.hpp"

namespace mirelan::crypto {

Pkey pkey_from_seed(const char* algorithm, ByteView seed) {
  init();
  // A given seed replaces the random one, so the same seed gives the same key. The parameter only
  // points at the seed's bytes.
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_octet_string("seed", const_cast<uint8_t*>(seed.data()), seed.size()),
      OSSL_PARAM_construct_end(),
  };
  const PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
  EVP_PKEY* key = nullptr;
  require(context && EVP_PKEY_keygen_init(context.get()) == 1 &&
          EVP_PKEY_CTX_set_params(context.get(), parameters) == 1 && EVP_PKEY_generate(context.get(), &key) == 1);
  return Pkey(key);
}

Pkey pkey_from_public(const char* algorithm, ByteView public_key) {
  init();
  Pkey key(EVP_PKEY_new_raw_public_key_ex(nullptr, algorithm, nullptr, public_key.data(), public_key.size()));
  require(key != nullptr);
  return key;
}

Bytes public_key_of(const Pkey& key) {
  size_t size = 0;
  // Without a buffer, the call only reports the size.
  require(EVP_PKEY_get_raw_public_key(key.get(), nullptr, &size) == 1);
  Bytes encoded(size);
  require(EVP_PKEY_get_raw_public_key(key.get(), encoded.data(), &size) == 1);
  return encoded;
}

// The context holds its own reference, so `key` may be a temporary.
PkeyContext context_of(const Pkey& key) {
  PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  require(context != nullptr);
  return context;
}

}  // namespace mirelan::crypto
