// SHA-2 digests (FIPS 180-4).
#pragma once

#include "base/bytes.hpp"

namespace mirelan::crypto {

enum class Hash { sha256, sha512 };

Bytes digest(Hash hash, ByteView message);

inline Bytes sha256(ByteView message) { return digest(Hash::sha256, message); }
inline Bytes sha512(ByteView message) { return digest(Hash::sha512, message); }

}  // namespace mirelan::crypto
