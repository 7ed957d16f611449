/*
 * Decodes, checks, repairs and encodes UTF-8. first_char does the decoding, and valid_utf8_prefix
 * and utf8_lossy are loops that step over the text by the sizes it reports.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace mirelan {

Utf8Char first_char(std::string_view text) {
  using enum Utf8Char::Status;
  const auto lead = static_cast<uint8_t>(text.front());
  if (lead < 0x80) return {lead, 1, valid};
  // 0x80 to 0xbf only continue a character, 0xc0 and 0xc1 could only begin overlong forms, and
  // leads above 0xf4 would pass U+10FFFF.
  if (lead < 0xc2 || lead > 0xf4) return {replacement_character, 1, invalid};

  // RFC 3629 §4: the second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  uint8_t lowest = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  uint8_t highest = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  const size_t size = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  // Drops the length bits of the lead byte: E2 82 AC starts with 2, then becomes 0x82, then
  // 0x20ac.
  char32_t value = lead & (0x7f >> size);
  for (size_t i = 1; i < size; ++i, lowest = 0x80, highest = 0xbf) {
    if (i == text.size()) return {replacement_character, i, cut_off};
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < lowest || byte > highest) return {replacement_character, i, invalid};
    value = value << 6 | (byte & 0x3f);
  }
  return {value, size, valid};
}

std::string to_utf8(char32_t value) {
  if (value < 0x80) return {static_cast<char>(value)};
  const size_t size = value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
  std::string text(size, '\0');
  for (size_t i = size - 1; i > 0; --i, value >>= 6) text[i] = static_cast<char>(0x80 | (value & 0x3f));
  // The shift leaves `size` one bits at the top of the low byte, and the cast drops the rest: for
  // 3, 0x1fe0 becomes 0xe0.
  text[0] = static_cast<char>(0xff00 >> size | value);
  return text;
}

size_t valid_utf8_prefix(std::string_view text) {
  size_t size = 0;
  while (size < text.size()) {
    const Utf8Char next = first_char(text.substr(size));
    if (!next.valid()) break;
    size += next.size;
  }
  return size;
}

std::string utf8_lossy(std::string_view text) {
  std::string repaired;
  for (;;) {
    const size_t valid = valid_utf8_prefix(text);
    repaired += text.substr(0, valid);
    text.remove_prefix(valid);
    if (text.empty()) return repaired;
    repaired += to_utf8(replacement_character);
    // Skips the bad sequence as a whole, so E2 82 41 becomes one U+FFFD and then A.
    text.remove_prefix(first_char(text).size);
  }
}

}  // namespace mirelan
