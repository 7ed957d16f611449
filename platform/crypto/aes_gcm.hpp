// AES-GCM with a 12-byte nonce and a 16-byte tag after the ciphertext. The key's size, 16 or 32 bytes, picks the
// cipher. A key or nonce of another size is the caller's mistake and ends the program.
#pragma once

#include <optional>

#include "base/bytes.hpp"
#include "base/secret.hpp"

namespace mirelan::crypto {

inline constexpr size_t aes256_key_size = 32;
inline constexpr size_t gcm_nonce_size = 12;
inline constexpr size_t gcm_tag_size = 16;

Bytes aes_gcm_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associated = {});

// Seals into `sealed`, which is a tag longer than the plaintext and may begin where the plaintext does.
void aes_gcm_seal_into(std::span<uint8_t> sealed, ByteView key, ByteView nonce, ByteView plaintext,
                       ByteView associated = {});

// Nothing when the tag is missing or does not verify.
std::optional<Secret> aes_gcm_open(ByteView key, ByteView nonce, ByteView sealed, ByteView associated = {});

// Opens into `plaintext`, which is a tag shorter than `sealed` and may begin where that does. What it holds after a
// failure is not to be trusted, and still to be kept secret.
[[nodiscard]] bool aes_gcm_open_into(std::span<uint8_t> plaintext, ByteView key, ByteView nonce, ByteView sealed,
                                     ByteView associated = {});

}  // namespace mirelan::crypto
