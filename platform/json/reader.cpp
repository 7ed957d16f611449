/*
 * Moves a single position, at_, through the text, checking the syntax on the way and handing out
 * each value as it is met. A typed read looks at the first character of the next value through
 * expect() and then consumes it. Arrays and objects are opened by enter(), and next_item() then
 * takes the commas and the closing bracket. A failure is kept in error_, which expect() and
 * next_item() consult, so callers may go on calling and ask finish() at the end. A string without
 * escapes is a view into the text; one with escapes is built in unescaped_.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "json/escapes.hpp"

namespace mirelan::json {

Reader::Type Reader::peek() {
  if (failed()) return Type::none;
  skip_white_space();
  switch (const char c = current()) {
    case 'n': return Type::null;
    case 't':
    case 'f': return Type::boolean;
    case '"': return Type::string;
    case '[': return Type::array;
    case '{': return Type::object;
    // At the end of the text current() gives '\0', so running out of input lands here too.
    default:
      if (c == '-' || is_ascii_digit(c)) return Type::number;
      fail_syntax("expected value");
      return Type::none;
  }
}

bool Reader::take_null() {
  if (peek() != Type::null) return false;
  take_literal("null");
  return true;
}

bool Reader::boolean() {
  if (!expect(Type::boolean, "a boolean")) return false;
  const bool value = current() == 't';
  take_literal(value ? "true" : "false");
  return value;
}

uint64_t Reader::unsigned_integer(uint64_t max) {
  const auto [negative, magnitude] = integer();
  // A minus sign is refused even before a zero. If integer() has already failed, magnitude is
  // empty and the fail() below changes nothing.
  if (!negative && magnitude && *magnitude <= max) return *magnitude;
  fail(fmt::format("invalid value: integer, expected 0 to {}", max));
  return 0;
}

int64_t Reader::signed_integer(int64_t min, int64_t max) {
  const auto [negative, magnitude] = integer();
  // The magnitudes are compared unsigned, because the lowest value has no positive counterpart in
  // its own type. For -128 to 127 the limit is 128 after a minus sign and 127 otherwise.
  const uint64_t limit = negative ? -static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
  if (magnitude && *magnitude <= limit) return static_cast<int64_t>(negative ? -*magnitude : *magnitude);
  fail(fmt::format("invalid value: integer, expected {} to {}", min, max));
  return 0;
}

std::string_view Reader::string(std::string_view expected) {
  if (!expect(Type::string, expected)) return {};
  ++at_;
  const std::string_view start = plain_run();
  // The common case: no escape, so nothing is copied.
  if (take('"')) return start;

  // Replaces the previous unescaped string, which is why an earlier view ends its life here.
  unescaped_ = Secret(bytes_of(start));
  while (!failed() && take('\\')) {
    unescape();
    unescaped_.append(bytes_of(plain_run()));
  }
  // The run stopped at neither a quote nor a backslash, so what stands here may not be in a
  // string, or the text has ended.
  if (!take('"')) fail_syntax("control character or invalid UTF-8 in a string");
  return failed() ? std::string_view() : text_of(unescaped_);
}

std::string_view Reader::skip() {
  const Type type = peek();
  // Taken after peek() has passed the white space, so the returned text starts at the value
  // itself.
  const size_t start = at_;
  switch (type) {
    case Type::none: break;
    case Type::null: take_null(); break;
    case Type::boolean: boolean(); break;
    case Type::number: number(); break;
    case Type::string: string(); break;
    case Type::array:
      for (begin_array(); next_element();) skip();
      break;
    case Type::object:
      for (begin_object(); next_key();) skip();
      break;
  }
  return text_.substr(start, at_ - start);
}

void Reader::begin_array(std::string_view expected) { enter(Type::array, expected); }

bool Reader::next_element() { return next_item(']'); }

void Reader::begin_object(std::string_view expected) { enter(Type::object, expected); }

std::optional<std::string_view> Reader::next_key() {
  if (!next_item('}')) return std::nullopt;
  const std::string_view key = string("a key");
  skip_white_space();
  if (!take(':')) fail_syntax("expected `:`");
  // The colon is already taken, so the value comes next. Both the end of the object and a failure
  // give nothing; failed() tells them apart.
  return failed() ? std::nullopt : std::optional(key);
}

size_t Reader::begin_bytes() {
  begin_array();
  if (failed()) return 0;
  skip_white_space();
  // Commas up to the first bracket, plus one: "1,2,3" gives 3. This is only a count of characters,
  // so it cannot exceed the length of the text; bytes() does the checking.
  const std::string_view values = text_.substr(at_, text_.find(']', at_) - at_);
  return values.empty() ? 0 : std::ranges::count(values, ',') + 1;
}

void Reader::bytes(std::span<uint8_t> values) {
  while (!values.empty() && next_element()) {
    // One slot is held back, so there is always a place for the value read the careful way below.
    // For [1,2,3] this takes "1,2," and leaves the 3, which no comma follows.
    values = values.subspan(plain_bytes(values.first(values.size() - 1)));
    values.front() = static_cast<uint8_t>(unsigned_integer(UINT8_MAX));
    values = values.subspan(1);
  }
  // The buffer is full, so this call has to find the closing bracket, and takes it.
  if (next_element()) fail_syntax("expected `]`");
}

void Reader::fail(std::string_view cause) {
  if (failed()) return;
  const std::string_view read = text_.substr(0, at_);
  // On the first line rfind() finds nothing, and adding one to npos wraps to 0. The column is the
  // number of bytes already read on the line: 3 for the x in [1,x].
  const size_t line_start = read.rfind('\n') + 1;
  error_ = Error{fmt::format("{} at line {} column {}", cause, std::ranges::count(read, '\n') + 1, at_ - line_start)};
}

void Reader::fail_type(std::string_view expected) {
  // In the order of Type, whose value is the index.
  constexpr std::string_view names[] = {"nothing", "null", "boolean", "number", "string", "sequence", "map"};
  fail(fmt::format("invalid type: {}, expected {}", names[static_cast<size_t>(peek())], expected));
}

Result<> Reader::finish() {
  skip_white_space();
  // Does nothing after an earlier failure, so text left unread by it is not reported as trailing.
  if (at_ != text_.size()) fail("trailing characters");
  if (error_) return failure(*error_);
  return ok();
}

bool Reader::take(char c) {
  if (current() != c) return false;
  ++at_;
  return true;
}

bool Reader::take_digits() {
  const size_t start = at_;
  while (is_ascii_digit(current())) ++at_;
  return at_ != start;
}

void Reader::take_literal(std::string_view literal) {
  // Matching characters are consumed one by one, so the error points at the first that differs.
  if (!std::ranges::all_of(literal, [this](char c) { return take(c); })) fail_syntax("expected value");
}

void Reader::skip_white_space() {
  while (current() == ' ' || current() == '\n' || current() == '\r' || current() == '\t') ++at_;
}

void Reader::fail_syntax(std::string_view cause) { fail(at_ == text_.size() ? "unexpected end of input" : cause); }

bool Reader::expect(Type type, std::string_view expected) {
  // If no value begins here, peek() has already recorded that failure, and it stands.
  if (peek() != type) fail_type(expected);
  return !failed();
}

void Reader::enter(Type type, std::string_view expected) {
  if (!expect(type, expected)) return;
  if (depth_left_ == 0) return fail("recursion limit exceeded");
  ++at_;
  // next_item() gives the level back when it meets the closer.
  --depth_left_;
  before_first_item_ = true;
}

bool Reader::next_item(char closer) {
  if (failed()) return false;
  // One flag serves all levels: a nested array or object clears it on its first call here, before
  // the outer one goes on.
  const bool first = std::exchange(before_first_item_, false);
  skip_white_space();
  if (take(closer)) {
    ++depth_left_;
    return false;
  }
  // After a comma the closer is no longer looked for, so [1,] fails when the next value is read.
  if (!first && !take(',')) fail_syntax(fmt::format("expected `,` or `{}`", closer));
  return !failed();
}

// Nothing for a number with a fraction or an exponent.
std::optional<Reader::Integer> Reader::number() {
  Integer value{.negative = take('-')};
  const size_t start = at_;
  // Only one leading zero is taken. In 012 the 1 stays behind and fails as a missing comma or
  // trailing text.
  bool well_formed = take('0') || take_digits();
  const size_t end = at_;
  if (take('.')) well_formed &= take_digits();
  if (take('e') || take('E')) {
    if (!take('+')) take('-');
    well_formed &= take_digits();
  }
  if (!well_formed) fail_syntax("invalid number");
  if (at_ != end) return std::nullopt;

  uint64_t magnitude = 0;
  // Past 64 bits the conversion fails and magnitude stays empty, which the callers report as out
  // of range.
  if (std::from_chars(text_.data() + start, text_.data() + end, magnitude).ec == std::errc()) {
    value.magnitude = magnitude;
  }
  return value;
}

Reader::Integer Reader::integer() {
  if (!expect(Type::number, "an integer")) return {};
  const std::optional<Integer> value = number();
  if (!value) fail("invalid type: floating point, expected an integer");
  // An empty magnitude fails the callers' range checks, so every failure ends there without a
  // check of its own.
  return value.value_or(Integer{});
}

// Reads values and their commas for as long as they stand as the writer puts them, and answers how many. A vault holds
// a million, whose lengths no processor can predict, so nothing here branches on a length.
size_t Reader::plain_bytes(std::span<uint8_t> values) {
  std::string_view rest = text_.substr(at_);
  size_t count = 0;
  // Three digits and their comma take four bytes, and the lookups below may touch all of them.
  for (; count < values.size() && rest.size() >= 4; ++count) {
    // Characters below '0' wrap to large values, so one comparison with 9 rules out everything but
    // digits.
    const auto digit = [&](size_t place) -> unsigned { return static_cast<uint8_t>(rest[place] - '0'); };
    const unsigned two = digit(1) <= 9;
    const unsigned three = two & (digit(2) <= 9);
    // All three readings are computed and the length picks one. For "17,2" they are 1, 17 and a
    // meaningless third; last is 1, so 17 is taken.
    const std::array<unsigned, 3> by_length{digit(0), 10 * digit(0) + digit(1),
                                            100 * digit(0) + 10 * digit(1) + digit(2)};
    constexpr std::array<unsigned, 3> least{0, 10, 100};  // without a leading zero
    const size_t last = two + three;
    // Anything unusual, such as a space, 007 or 300, is left in place for unsigned_integer() to
    // accept or report.
    if (digit(0) > 9 || rest[last + 1] != ',' || by_length[last] < least[last] || by_length[last] > UINT8_MAX) break;
    values[count] = static_cast<uint8_t>(by_length[last]);
    rest.remove_prefix(last + 2);
  }
  at_ = text_.size() - rest.size();
  return count;
}

// The characters of a string up to its end, an escape or something that may not stand in it.
std::string_view Reader::plain_run() {
  const size_t start = at_;
  for (;;) {
    at_ += detail::plain_ascii_prefix(text_.substr(at_));
    // An ASCII character that ended the run is a quote, a backslash or a control character, or
    // stands for the end of the text.
    if (static_cast<uint8_t>(current()) < 0x80) break;
    const Utf8Char next = first_char(text_.substr(at_));
    if (!next.valid()) break;
    at_ += next.size;
  }
  return text_.substr(start, at_ - start);
}

void Reader::unescape() {
  if (take('u')) return unescaped_.append(bytes_of(to_utf8(unicode_escape())));
  // The backslash is already taken. The n is at place 4 in both texts, so it becomes a line feed.
  const size_t which = detail::escape_letters.find(current());
  if (which == std::string_view::npos) return fail_syntax("invalid escape");
  ++at_;
  unescaped_.push_back(detail::escaped_characters[which]);
}

char32_t Reader::unicode_escape() {
  const char32_t high = code_unit();
  if (high < 0xd800 || high > 0xdfff) return high;
  const char32_t low = high < 0xdc00 && take('\\') && take('u') ? code_unit() : 0;
  // Each half carries ten bits: d83d and de00 give 0x3d << 10 | 0x200, which is 0xf600, and so
  // U+1F600.
  if (low >= 0xdc00 && low <= 0xdfff) return 0x10000 + ((high - 0xd800) << 10 | (low - 0xdc00));
  fail_syntax("lone surrogate in an escape");
  return replacement_character;
}

char32_t Reader::code_unit() {
  const std::string_view digits = text_.substr(at_, 4);
  uint16_t unit = 0;
  // For an unsigned type from_chars takes no sign, prefix or space, so a size of 4 means four
  // hexadecimal digits.
  const size_t size = std::from_chars(digits.data(), digits.data() + digits.size(), unit, 16).ptr - digits.data();
  at_ += size;
  if (size != 4) fail_syntax("invalid escape");
  return unit;
}

}  // namespace mirelan::json
