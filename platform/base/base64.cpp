/*
 * Converts between groups of three bytes and four characters, with one table for each direction.
 * Both directions treat the last group apart, since only it can be padded. Decoding does not stop
 * at a bad character but gathers the evidence and judges it once at the end.
 */
#include "base/base64.hpp"

#include <algorithm>
#include <array>

namespace mirelan {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Stays clear of a group's 24 bits however far it is shifted, so one test at the end finds any bad character.
constexpr uint64_t invalid = 1 << 24;

constexpr auto values = [] {
  // The entries are 64 bits wide because the invalid mark, shifted by 18 for a group's first
  // character, reaches bit 42.
  std::array<uint64_t, 256> table{};
  table.fill(invalid);
  for (size_t i = 0; i < 64; ++i) table[alphabet[i]] = i;
  return table;
}();

void encode_group(const uint8_t* in, char* out) {
  const uint32_t group = in[0] << 16 | in[1] << 8 | in[2];
  out[0] = alphabet[group >> 18];
  out[1] = alphabet[group >> 12 & 63];
  out[2] = alphabet[group >> 6 & 63];
  out[3] = alphabet[group & 63];
}

uint64_t decode_group(const uint8_t* in, uint8_t* out) {
  const uint64_t group = values[in[0]] << 18 | values[in[1]] << 12 | values[in[2]] << 6 | values[in[3]];
  out[0] = static_cast<uint8_t>(group >> 16);
  out[1] = static_cast<uint8_t>(group >> 8);
  out[2] = static_cast<uint8_t>(group);
  return group;
}

}  // namespace

std::string to_base64(ByteView bytes) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  char* out = text.data();
  for (; bytes.size() >= 3; bytes = bytes.subspan(3), out += 4) encode_group(bytes.data(), out);
  if (!bytes.empty()) {
    std::array<uint8_t, 3> last{};
    std::ranges::copy(bytes, last.begin());
    encode_group(last.data(), out);
    // A tail of n bytes fills n + 1 characters, so one byte keeps two and gets two '=' signs.
    std::fill(out + bytes.size() + 1, out + 4, '=');
  }
  return text;
}

std::optional<Bytes> from_base64(std::string_view text) {
  if (text.empty()) return Bytes();
  if (text.size() % 4 != 0) return std::nullopt;
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;

  // Sized as if there were no padding, because decode_group writes three bytes each time; the
  // surplus is cut off at the end.
  Bytes bytes(text.size() / 4 * 3);
  ByteView in = bytes_of(text);
  uint8_t* out = bytes.data();
  uint64_t seen = 0;
  // Stops with four characters left, so the last group is always there to be handled below.
  for (; in.size() > 4; in = in.subspan(4), out += 3) seen |= decode_group(in.data(), out);

  std::array<uint8_t, 4> last{'A', 'A', 'A', 'A'};
  std::ranges::copy(in.first(4 - padding), last.begin());
  const uint64_t group = decode_group(last.data(), out);
  // With 'A' standing in for padding, the bytes to be dropped must be zero. "TQ==" gives 0x4D0000
  // and passes, while "TR==" gives 0x4D1000 and is refused.
  const uint64_t stray_bits = group & ((1 << 8 * padding) - 1);
  if ((seen | group) >= invalid || stray_bits != 0) return std::nullopt;
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace mirelan
