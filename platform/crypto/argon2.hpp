// Argon2id, version 0x13, on one lane (RFC 9106).
#pragma once

#include <system_error>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace mirelan::crypto {

inline constexpr size_t argon2_salt_size = 16;

struct Argon2Cost {
  size_t memory_kib;
  unsigned passes;
};

// Fails when the memory cannot be had. A salt of another size is the caller's mistake and ends the program.
ResultOf<Secret, std::error_code> argon2id(const SecretText& password, ByteView salt, Argon2Cost cost, size_t key_size);

}  // namespace mirelan::crypto
