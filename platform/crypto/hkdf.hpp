// HMAC (RFC 2104) and the two steps of HKDF (RFC 5869).
#pragma once

#include <initializer_list>

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "crypto/hash.hpp"

namespace mirelan::crypto {

// An input in pieces, so that a long one need not be copied to get a label before it.
using Pieces = std::initializer_list<ByteView>;

Secret hmac(Hash hash, ByteView key, Pieces message);

inline Secret hkdf_extract(Hash hash, ByteView salt, Pieces input) { return hmac(hash, salt, input); }

// `size` is at most 255 digests.
Secret hkdf_expand(Hash hash, ByteView key, ByteView info, size_t size);

}  // namespace mirelan::crypto
