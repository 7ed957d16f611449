// Byte strings, and the views that let text and bytes stand in for each other.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mirelan {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// These two views copy nothing, so the memory behind them must outlive them.
inline ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
inline std::string_view text_of(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline Bytes to_bytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }
inline Bytes to_bytes(std::string_view text) { return to_bytes(bytes_of(text)); }

// `more` must not view `to` itself, since growing the vector may move its contents.
inline void append(Bytes& to, ByteView more) { to.insert(to.end(), more.begin(), more.end()); }

// Needs at least one part, each convertible to ByteView; text goes through bytes_of first. Parts
// of 2 and 3 bytes reserve 5, so joining them allocates once.
template <class... Parts>
Bytes concat(const Parts&... parts) {
  Bytes joined;
  joined.reserve((ByteView(parts).size() + ...));
  (append(joined, parts), ...);
  return joined;
}

}  // namespace mirelan
