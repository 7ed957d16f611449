// SHA-2 digests (FIPS 180-4) and SHAKE256 (FIPS 202).
#pragma once

#include "base/bytes.hpp"
#include "base/secret.hpp"

namespace mirelan::crypto {

// The value of each is the size of its digest.
enum class Hash { sha256 = 32, sha384 = 48, sha512 = 64 };

constexpr size_t digest_size(Hash hash) { return static_cast<size_t>(hash); }

Bytes digest(Hash hash, ByteView message);

inline Bytes sha256(ByteView message) { return digest(Hash::sha256, message); }
inline Bytes sha512(ByteView message) { return digest(Hash::sha512, message); }

Secret shake256(ByteView input, size_t size);

}  // namespace mirelan::crypto
