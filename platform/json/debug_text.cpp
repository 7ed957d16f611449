#include "json/debug_text.hpp"

#include <fmt/core.h>

#include "base/utf8.hpp"

namespace mirelan::json {
namespace {

// Beside the controls: what is invisible, breaks the line or turns the direction of the text around it.
bool is_printable(char32_t c) {
  if (c == ' ') return true;
  return !is_control(c) && !is_white_space(c) && c != 0xad && c != 0xfeff && (c < 0x200b || c > 0x200f) &&
         (c < 0x202a || c > 0x202e) && (c < 0x2060 || c > 0x206f);
}

std::string escaped(char32_t c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\0': return "\\0";
    default: return is_printable(c) ? to_utf8(c) : fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string shown = "\"";
  while (!text.empty()) {
    const Utf8Char next = first_char(text);
    shown += escaped(next.value);
    text.remove_prefix(next.size);
  }
  return shown + '"';
}

}  // namespace mirelan::json
