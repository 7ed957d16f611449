/*
 * Trims and splits text by taking runs off the front of a view: take_run shortens the view it is
 * given, take_word builds on it, and trim and split_words build on that. The results are views
 * into the caller's text, which has to outlive them.
 */
#include "base/text.hpp"

#include "base/utf8.hpp"

namespace mirelan {
namespace {

// Removes the leading run of white space, or of everything else, and returns it.
std::string_view take_run(std::string_view& text, bool of_white_space) {
  size_t size = 0;
  while (size < text.size()) {
    const Utf8Char next = first_char(text.substr(size));
    // An invalid byte decodes to U+FFFD, which is not white space, so it stays part of a word; its
    // size of at least 1 keeps the loop moving.
    if (is_white_space(next.value) != of_white_space) break;
    size += next.size;
  }
  const std::string_view run = text.substr(0, size);
  text.remove_prefix(size);
  return run;
}

std::string_view take_word(std::string_view& text) {
  take_run(text, true);
  return take_run(text, false);
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

std::string_view trim(std::string_view text) {
  take_run(text, true);
  size_t size = 0;
  // Each word moves the end to just behind itself, so inner white space stays: "a b  " gives 1,
  // then 3.
  for (std::string_view rest = text; !take_word(rest).empty();) size = text.size() - rest.size();
  return text.substr(0, size);
}

std::pair<std::string_view, std::string_view> split_once(std::string_view text, char separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::string_view word = take_word(text); !word.empty(); word = take_word(text)) words.push_back(word);
  return words;
}

}  // namespace mirelan
