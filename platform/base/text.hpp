// Trimming, splitting and case folding of UTF-8 text. Nothing here depends on a locale.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirelan {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_lower(c) || is_ascii_upper(c); }
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// U+0000 to U+001F and U+007F to U+009F.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The marks that turn the direction of the text around them, and the characters that take no room or hide what
// follows: U+061C, U+200B, U+200E, U+200F, U+202A to U+202E, U+2060 to U+2069, U+FEFF, the interlinear annotation
// marks U+FFF9 to U+FFFB and the tags U+E0000 to U+E007F. The joiners U+200C and U+200D stay: Persian, the Indic
// scripts and emoji sequences are written with them, and they move nothing.
constexpr bool is_bidi_or_invisible(char32_t c) {
  return c == 0x61c || c == 0x200b || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xe0000 && c <= 0xe007f);
}

// Unicode's White_Space property.
bool is_white_space(char32_t c);

std::string ascii_lower(std::string_view text);

// Without the white space at both ends.
std::string_view trim(std::string_view text);

// What stands before and after the first separator; the whole text and nothing when there is none.
std::pair<std::string_view, std::string_view> split_once(std::string_view text, char separator);

// The runs between white space.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace mirelan
