/*
 * Appends JSON tokens to one buffer, whose own size is the room available while `size_` counts the
 * text in it. Writes claim their room through `extend`, which calls `grow` when too little is
 * left, and `finish` cuts the buffer down to the text. No nesting is tracked: whether a comma is
 * due is read off the last byte written.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "json/escapes.hpp"

namespace mirelan::json {
namespace {

struct ByteText {
  std::array<char, 4> digits_and_comma;
  uint32_t size;
};

constexpr auto byte_texts = [] {
  std::array<ByteText, 256> table{};
  for (unsigned value = 0; value < table.size(); ++value) {
    auto& [text, size] = table[value];
    // Testing the whole value, not the digit, keeps inner zeros: 105 gives "105," with size 4, and
    // 7 gives "7," with size 2.
    if (value >= 100) text[size++] = static_cast<char>('0' + value / 100);
    if (value >= 10) text[size++] = static_cast<char>('0' + value / 10 % 10);
    text[size++] = static_cast<char>('0' + value % 10);
    text[size++] = ',';
  }
  return table;
}();

}  // namespace

void Writer::raw(std::string_view text) { std::ranges::copy(bytes_of(text), extend(text.size())); }

void Writer::unsigned_integer(uint64_t value) { raw(fmt::format_int(value).c_str()); }

void Writer::signed_integer(int64_t value) { raw(fmt::format_int(value).c_str()); }

void Writer::string(std::string_view text) {
  raw('"');
  for (;;) {
    const size_t plain = detail::plain_ascii_prefix(text);
    raw(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;

    const Utf8Char next = first_char(text);
    if (next.value < 0x80) {
      escape(text.front());
    } else {
      raw(to_utf8(next.value));
    }
    // Advances by the bytes read, which can differ from the bytes just written.
    text.remove_prefix(next.size);
  }
  raw('"');
}

void Writer::bytes(ByteView values) {
  // Without a value there is no trailing comma, and the closing bracket below would overwrite the
  // opening one.
  if (values.empty()) return raw("[]");
  // Room for the worst case. Each copy below moves four bytes whatever the text's size, and even
  // the last one fits: {7, 255} claims 9 bytes and uses the 7 of "[7,255]".
  uint8_t* out = extend(1 + 4 * values.size());
  *out++ = '[';
  for (const uint8_t value : values) {
    const ByteText& text = byte_texts[value];
    std::memcpy(out, text.digits_and_comma.data(), text.digits_and_comma.size());
    out += text.size;
  }
  out[-1] = ']';
  // Gives back what `extend` counted but the shorter numbers did not use.
  size_ = out - buffer_.data();
}

void Writer::next_element() {
  // Needs at least the opening bracket to have been written.
  const uint8_t last = buffer_.data()[size_ - 1];
  if (last != '[' && last != '{') raw(',');
}

void Writer::next_field(std::string_view key) {
  next_element();
  uint8_t* out = extend(key.size() + 3);
  *out++ = '"';
  out = std::ranges::copy(bytes_of(key), out).out;
  *out++ = '"';
  *out = ':';
}

Secret Writer::finish() && {
  buffer_.resize_for_overwrite(size_);
  return std::move(buffer_);
}

void Writer::grow(size_t count) {
  constexpr size_t room_to_close = 256;  // so that the few characters after one huge value do not double it again
  Secret larger;
  larger.resize_for_overwrite(std::max(2 * buffer_.size(), size_ + count + room_to_close));
  std::copy_n(buffer_.data(), size_, larger.data());
  buffer_ = std::move(larger);
}

void Writer::escape(char c) {
  const size_t which = detail::escaped_characters.find(c);
  if (which == std::string_view::npos) return raw(fmt::format("\\u{:04x}", static_cast<int>(c)));
  raw('\\');
  raw(detail::escape_letters[which]);
}

}  // namespace mirelan::json
