// Decoding, checking and repairing UTF-8 (RFC 3629).
#pragma once

#include <string>
#include <string_view>

namespace mirelan {

inline constexpr char32_t replacement_character = 0xfffd;

struct Utf8Char {
  enum class Status { valid, invalid, cut_off };

  char32_t value;  // U+FFFD unless valid
  size_t size;     // of a bad sequence: its longest prefix that could have begun a character, at least 1
  Status status;

  bool valid() const { return status == Status::valid; }
};

// The first character of a text that is not empty.
Utf8Char first_char(std::string_view text);

// The encoding of a Unicode scalar value.
std::string to_utf8(char32_t value);

// The size of the longest prefix that is valid UTF-8.
size_t valid_utf8_prefix(std::string_view text);
inline bool is_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

// The text with each bad sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace mirelan
