#include "attachment/file_name.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace mirelan {
namespace {

constexpr size_t max_name_chars = 120;

// A name that turns around can show "invoice\u202efdp.hta" as "invoiceath.pdf".
bool is_forbidden(char32_t c) {
  return is_control(c) || is_bidi_or_invisible(c) || std::u32string_view(U"\"*:<>?|").contains(c);
}

std::string_view last_component(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Windows drops any mix of dots and spaces from the end of a name. Were some left here, "x.bat. ." would pass the
// check for dangerous names and then be saved as "x.bat".
std::string_view trim_dots_and_space(std::string_view name) {
  while (true) {
    name = trim(name);
    if (name.starts_with('.')) {
      name.remove_prefix(1);
    } else if (name.ends_with('.')) {
      name.remove_suffix(1);
    } else {
      return name;
    }
  }
}

}  // namespace

Result<std::string> sanitize_file_name(std::string_view name) {
  const std::string filtered = filter_file_name_chars(trim(last_component(name)), max_name_chars);
  const std::string_view clean = trim_dots_and_space(filtered);
  if (clean.empty()) return fail("invalid file name");
  return std::string(clean);
}

std::string filter_file_name_chars(std::string_view text, size_t count) {
  std::string kept;
  while (!text.empty() && count > 0) {
    const Utf8Char next = first_char(text);
    text.remove_prefix(next.size);
    if (is_forbidden(next.value)) continue;
    kept += to_utf8(next.value);
    --count;
  }
  return kept;
}

}  // namespace mirelan
