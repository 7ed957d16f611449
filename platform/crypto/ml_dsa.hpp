// ML-DSA-87 (FIPS 204) in its pure, hedged form, with the empty context string.
#pragma once

#include <memory>

#include "base/bytes.hpp"
#include "crypto/signature.hpp"

namespace mirelan::crypto {

inline constexpr size_t ml_dsa_seed_size = 32;
inline constexpr size_t ml_dsa_public_key_size = 2592;
inline constexpr size_t ml_dsa_signature_size = 4627;

// Null for input of the wrong size.
std::unique_ptr<SigningKey> ml_dsa_signing_key(ByteView seed);
std::unique_ptr<VerifyingKey> ml_dsa_verifying_key(ByteView public_key);

// For a key that is used once.
[[nodiscard]] bool ml_dsa_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace mirelan::crypto
