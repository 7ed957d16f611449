#include "crypto/hash.hpp"

#include <openssl/evp.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {

Bytes digest(Hash hash, ByteView message) {
  init();
  const EVP_MD* algorithm = hash == Hash::sha256 ? EVP_sha256() : EVP_sha512();
  Bytes result(EVP_MD_get_size(algorithm));
  require(EVP_Digest(message.data(), message.size(), result.data(), nullptr, algorithm, nullptr) == 1);
  return result;
}

}  // namespace mirelan::crypto
