// The 32-bit big-endian length that stands before a frame's body, and again before the payload inside it.
#pragma once

#include <array>

#include "base/bytes.hpp"

namespace mirelan {

inline constexpr size_t length_prefix_size = 4;
using LengthPrefix = std::array<uint8_t, length_prefix_size>;

constexpr LengthPrefix length_prefix(ByteView content) {
  const auto byte = [&](int shift) { return static_cast<uint8_t>(content.size() >> shift); };
  return {byte(24), byte(16), byte(8), byte(0)};
}

constexpr size_t read_length_prefix(std::span<const uint8_t, length_prefix_size> prefix) {
  size_t length = 0;
  for (const uint8_t byte : prefix) length = length << 8 | byte;
  return length;
}

}  // namespace mirelan
