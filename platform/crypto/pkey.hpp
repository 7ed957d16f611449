// Private to this layer: OpenSSL's asymmetric keys, to and from their raw encodings.
#pragma once

#include <openssl/evp.h>

#include "base/bytes.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {

using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The caller has checked the input: a refusal by the library ends the program.
Pkey pkey_from_seed(const char* algorithm, ByteView seed);
Pkey pkey_from_public(const char* algorithm, ByteView public_key);

Bytes public_key_of(const Pkey& key);
PkeyContext context_of(const Pkey& key);

}  // namespace mirelan::crypto
