// A cursor over one JSON text (RFC 8259). It builds no tree: values go straight into the caller's fields, so a
// hostile text costs no memory of its own and a secret one leaves no copy behind.
//
// The first failure sticks. Every later call does nothing, and every loop over members or elements ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/secret.hpp"
#include "json/error.hpp"

namespace mirelan::json {

class Reader {
 public:
  enum class Type { none, null, boolean, number, string, array, object };

  // `max_depth` counts nested arrays and objects, the outermost included.
  Reader(std::string_view text, size_t max_depth) : text_(text), depth_left_(max_depth) {}

  // The type of the next value; `none`, and a failure, when no value begins here.
  Type peek();

  // Whether the next value was null. Any other value stays unread.
  bool take_null();
  bool boolean();
  uint64_t unsigned_integer(uint64_t max);
  int64_t signed_integer(int64_t min, int64_t max);
  // Valid until the next string or key is read.
  std::string_view string(std::string_view expected = "a string");
  // Checks the next value, whatever it is, and returns its text.
  std::string_view skip();

  void begin_array(std::string_view expected = "a sequence");
  bool next_element();
  void begin_object(std::string_view expected = "a map");
  std::optional<std::string_view> next_key();

  // An array of byte values takes two calls: the first counts them, the second fills a buffer of that size.
  size_t begin_bytes();
  void bytes(std::span<uint8_t> values);

  void fail(std::string_view cause);
  // Fails because the next value is not what was expected.
  void fail_type(std::string_view expected);
  bool failed() const { return error_.has_value(); }

  // The first failure, if any. Only white space may be left.
  Result<> finish();

 private:
  struct Integer {
    bool negative = false;
    std::optional<uint64_t> magnitude;  // nothing past 64 bits
  };

  char current() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c);
  bool take_digits();
  void take_literal(std::string_view literal);
  void skip_white_space();
  void fail_syntax(std::string_view cause);
  bool expect(Type type, std::string_view expected);
  void enter(Type type, std::string_view expected);
  bool next_item(char closer);

  std::optional<Integer> number();
  Integer integer();
  size_t plain_bytes(std::span<uint8_t> values);
  std::string_view plain_run();
  void unescape();
  char32_t unicode_escape();
  char32_t code_unit();

  std::string_view text_;
  size_t at_ = 0;
  size_t depth_left_;
  bool before_first_item_ = false;
  Secret unescaped_;
  std::optional<Error> error_;
};

}  // namespace mirelan::json
