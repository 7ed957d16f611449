// HMAC (RFC 2104) and the two steps of HKDF (RFC 5869).
#pragma once

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "crypto/hash.hpp"

namespace mirelan::crypto {

Secret hmac(Hash hash, ByteView key, ByteView message);

inline Secret hkdf_extract(Hash hash, ByteView salt, ByteView input) { return hmac(hash, salt, input); }

// `size` is at most 255 digests.
Secret hkdf_expand(Hash hash, ByteView key, ByteView info, size_t size);

}  // namespace mirelan::crypto
