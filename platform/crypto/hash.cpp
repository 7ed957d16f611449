/*
 * Hashes with OpenSSL: in one call for the SHA-2 digests, and through a context for SHAKE256.
 */
#include "crypto/hash.hpp"

#include <openssl/evp.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {
namespace {

const EVP_MD* algorithm(Hash hash) {
  return hash == Hash::sha256 ? EVP_sha256() : hash == Hash::sha384 ? EVP_sha384() : EVP_sha512();
}

}  // namespace

Bytes digest(Hash hash, ByteView message) {
  init();
  // OpenSSL is not told how large this buffer is, so digest_size has to match what the algorithm
  // writes.
  Bytes result(digest_size(hash));
  require(EVP_Digest(message.data(), message.size(), result.data(), nullptr, algorithm(hash), nullptr) == 1);
  return result;
}

Secret shake256(ByteView input, size_t size) {
  init();
  const Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
  Secret output(size);
  // SHAKE256's output has no fixed length, so the XOF form of the final call is given one.
  require(context && EVP_DigestInit_ex2(context.get(), EVP_shake256(), nullptr) == 1 &&
          EVP_DigestUpdate(context.get(), input.data(), input.size()) == 1 &&
          EVP_DigestFinalXOF(context.get(), output.data(), size) == 1);
  return output;
}

}  // namespace mirelan::crypto
