// Sealing with the vault's file key, for the state file and the stored attachments. A sealed file is a random nonce,
// the AES-256-GCM ciphertext and the tag, and nothing else.
#pragma once

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "error.hpp"

namespace mirelan {

inline constexpr size_t files_key_size = 32;

// What a sealed file has before and after its content.
inline constexpr size_t local_file_head_size = 12;
inline constexpr size_t local_file_tail_size = 16;

Result<Bytes> seal_local_file(const Secret& key, ByteView content);

// For content that was laid out with room for the head before it and for the tail after it.
Result<> seal_local_file_in_place(const Secret& key, std::span<uint8_t> file);

Result<Secret> open_local_file(const Secret& key, ByteView sealed);

// Answers the content as a view into `file`, which the caller has to wipe whether this fails or not.
Result<ByteView> open_local_file_in_place(const Secret& key, std::span<uint8_t> file);

}  // namespace mirelan
