// Hides the size of a message: its length, the message, and random fill up to one of a few sizes.
#pragma once

#include "base/bytes.hpp"
#include "error.hpp"
#include "wire/length_prefix.hpp"

namespace mirelan {

inline constexpr size_t max_body_size = 1'048'576;
inline constexpr size_t max_payload_size = max_body_size - length_prefix_size;

// A body of 16 KiB, 128 KiB or 1 MiB, whichever is the smallest that fits.
Result<Bytes> pad_frame(ByteView payload);

// The payload, as a view into `body`, whose size may be any power of two from 512 bytes to 1 MiB.
Result<ByteView> unpad_frame(ByteView body);
Result<ByteView> unpad_frame(Bytes&&) = delete;

}  // namespace mirelan
