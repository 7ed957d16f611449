/*
 * Computes HMAC with OpenSSL and builds HKDF's expand step on it. A keyless context for each hash
 * is made once and then only copied, so a key is set in the copy and calls share nothing that
 * changes.
 */
#include "crypto/hkdf.hpp"

#include <algorithm>

#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {
namespace {

using Context = Owned<EVP_MAC_CTX, EVP_MAC_CTX_free>;

// The caller owns the context. Releasing `mac` here is fine because the context holds its own
// reference.
const EVP_MAC_CTX* new_prototype(const char* digest_name) {
  init();
  const Owned<EVP_MAC, EVP_MAC_free> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  require(mac != nullptr);
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>(digest_name), 0),
      OSSL_PARAM_construct_end(),
  };
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac.get());
  require(context && EVP_MAC_CTX_set_params(context, parameters) == 1);
  return context;
}

// Looking the algorithms up by name costs more than a short HMAC does, so each call copies a context that has them.
const EVP_MAC_CTX* prototype(Hash hash) {
  static const auto* const sha256 = new_prototype("SHA256");
  static const auto* const sha384 = new_prototype("SHA384");
  static const auto* const sha512 = new_prototype("SHA512");
  return hash == Hash::sha256 ? sha256 : hash == Hash::sha384 ? sha384 : sha512;
}

}  // namespace

Secret hmac(Hash hash, ByteView key, Pieces message) {
  static constexpr uint8_t empty_key = 0;  // to OpenSSL, a null pointer means "the key that was set before"
  const Context context(EVP_MAC_CTX_dup(prototype(hash)));
  require(context && EVP_MAC_init(context.get(), key.empty() ? &empty_key : key.data(), key.size(), nullptr) == 1);
  // The pieces run together without marks between them: "ab", "c" and "a", "bc" give the same tag.
  for (const ByteView piece : message) require(EVP_MAC_update(context.get(), piece.data(), piece.size()) == 1);
  Secret tag(digest_size(hash));
  size_t written = 0;
  require(EVP_MAC_final(context.get(), tag.data(), &written, tag.size()) == 1);
  return tag;
}

Secret hkdf_expand(Hash hash, ByteView key, ByteView info, size_t size) {
  // The counter is one byte, so a 256th block would repeat the value 0. For SHA-256 the limit is
  // 8160 bytes.
  require(size <= 255 * digest_size(hash));
  Secret output;
  Secret block;
  for (uint8_t counter = 1; output.size() < size; ++counter) {
    // The previous block goes into the next one and is empty the first time. For 42 bytes with
    // SHA-256, block 1 gives 32 and block 2 gives 10.
    block = hmac(hash, key, {block, info, ByteView(&counter, 1)});
    output.append(block.view().first(std::min(block.size(), size - output.size())));
  }
  return output;
}

}  // namespace mirelan::crypto
