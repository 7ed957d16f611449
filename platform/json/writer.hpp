// Compact JSON text, built in memory that is wiped.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/secret.hpp"

namespace mirelan::json {

class Writer {
 public:
  // `capacity` is a guess at the final size, which spares a large text its regrowing.
  explicit Writer(size_t capacity = 128) { buffer_.resize_for_overwrite(capacity); }

  // Punctuation, or a value that is JSON already.
  void raw(char c) { *extend(1) = static_cast<uint8_t>(c); }
  void raw(std::string_view text);

  void unsigned_integer(uint64_t value);
  void signed_integer(int64_t value);
  // Invalid UTF-8 is written as U+FFFD, so that whatever is written can be read again.
  void string(std::string_view text);
  void bytes(ByteView values);

  // Separates an item from the one before it, unless it is the first of its array or object.
  void next_element();
  // The same for a member whose key needs no escapes.
  void next_field(std::string_view key);

  Secret finish() &&;

 private:
  uint8_t* extend(size_t count) {
    if (buffer_.size() - size_ < count) grow(count);
    size_ += count;
    return buffer_.data() + size_ - count;
  }
  void grow(size_t count);
  void escape(char c);

  Secret buffer_;
  size_t size_ = 0;
};

}  // namespace mirelan::json
