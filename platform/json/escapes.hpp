// What the reader and the writer both know about strings.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirelan::json::detail {

// Each letter after a backslash stands for the character at the same place in the other text.
inline constexpr std::string_view escape_letters = "\"\\bfnrt/";
inline constexpr std::string_view escaped_characters = "\"\\\b\f\n\r\t/";

constexpr bool is_plain_ascii(char c) {
  return static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x80 && c != '"' && c != '\\';
}

// How many leading characters are ASCII that needs no escape. Strings here are mostly megabytes of Base64, so this
// looks at eight at a time: in each term, a byte's top bit comes out set when the byte is of that kind.
inline size_t plain_ascii_prefix(std::string_view text) {
  constexpr uint64_t each = 0x0101'0101'0101'0101;
  size_t size = 0;
  for (uint64_t word = 0; text.size() - size >= sizeof word; size += sizeof word) {
    std::memcpy(&word, text.data() + size, sizeof word);
    const uint64_t control = word - each * 0x20;
    const uint64_t quote = (word ^ each * '"') - each;
    const uint64_t backslash = (word ^ each * '\\') - each;
    if ((word | control | quote | backslash) & each * 0x80) break;
  }
  while (size < text.size() && is_plain_ascii(text[size])) ++size;
  return size;
}

}  // namespace mirelan::json::detail
