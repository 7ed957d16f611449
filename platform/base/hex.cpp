/*
 * Writes and reads hex through one encoder and one decoder, each a template over its buffer, so
 * that ordinary and secret data share the same code. Secret callers pass a Secret as the buffer,
 * which keeps the result in memory that is wiped on release.
 */
#include "base/hex.hpp"

#include <algorithm>

namespace mirelan {
namespace {

// Keys pass through these two, so neither branches on a digit nor looks one up in a table.
constexpr char digit_for(unsigned nibble) { return static_cast<char>('0' + nibble + (((9 - nibble) >> 8) & 39)); }

// Negative for a character that is no digit.
constexpr int value_of(char character) {
  const int decimal = static_cast<uint8_t>(character) - '0';
  const int letter = (static_cast<uint8_t>(character) | 0x20) - 'a';
  // All ones when the value is in range, else zero: a negative operand leaves -1 after the shift.
  // For 'B', decimal is 18 and masked out, while letter is 1 and gives 11.
  const int is_decimal = ~((decimal | (9 - decimal)) >> 8);
  const int is_letter = ~((letter | (5 - letter)) >> 8);
  return (decimal & is_decimal) | ((letter + 10) & is_letter) | ~(is_decimal | is_letter);
}

// `text` must already hold two characters for each byte.
template <class Text>
Text encode(ByteView bytes, Text text) {
  auto* out = text.data();
  for (const uint8_t byte : bytes) {
    *out++ = digit_for(byte >> 4);
    *out++ = digit_for(byte & 0xf);
  }
  return text;
}

template <class Buffer>
std::optional<Buffer> decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Buffer bytes(text.size() / 2);
  int seen = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = value_of(text[2 * i]);
    const int low = value_of(text[2 * i + 1]);
    // A bad character yields -1, whose sign bit stays in `seen`, so the loop runs to the end
    // whatever it meets.
    seen |= high | low;
    bytes.data()[i] = static_cast<uint8_t>(high * 16 + low);
  }
  if (seen < 0) return std::nullopt;
  return bytes;
}

}  // namespace

std::string to_hex(ByteView bytes) { return encode(bytes, std::string(2 * bytes.size(), '\0')); }
std::optional<Bytes> from_hex(std::string_view text) { return decode<Bytes>(text); }

SecretText to_secret_hex(ByteView bytes) { return SecretText(encode(bytes, Secret(2 * bytes.size()))); }
std::optional<Secret> from_secret_hex(const SecretText& text) { return decode<Secret>(text.view()); }

bool is_hex(std::string_view text, size_t digits) {
  return text.size() == digits && std::ranges::all_of(text, [](char c) { return value_of(c) >= 0; });
}

}  // namespace mirelan
