/*
 * Holds the parts of the codec that do not depend on a type: big-endian numbers, length headers
 * and runs of bytes. The writer goes through the same steps whether it measures or fills a buffer,
 * so both passes agree on the size. The reader consumes its input from the front, and a failure
 * empties it, so later reads yield zeros or nothing until `finish` reports the reason.
 */
#include "mls/codec.hpp"

#include <cstdlib>

namespace mirelan::mls {
namespace {

// §2.1.2: the top two bits of a length say whether it takes one, two or four bytes.
constexpr size_t length_width(size_t size) { return size < (1 << 6) ? 1 : size < (1 << 14) ? 2 : 4; }
constexpr size_t length_bits(size_t width) { return 8 * width - 2; }

}  // namespace

void Writer::write(Length header) {
  const size_t size = header.size;
  const size_t width = length_width(size);
  if (size >> length_bits(width) != 0) std::abort();  // a gigabyte: nothing that was received comes near it
  // Widths 1, 2 and 4 become the top bits 0, 1 and 2. A size of 100 takes two bytes: 100 | 1 << 14
  // is 0x4064.
  number(size | (width / 2) << length_bits(width), width);
}

void Writer::number(uint64_t value, size_t width) {
  for (size_t left = width; left > 0; --left, ++size_) {
    if (!measuring_) buffer_[size_] = static_cast<uint8_t>(value >> 8 * (left - 1));
  }
}

void Writer::write(Raw raw) {
  if (!measuring_) std::ranges::copy(raw.bytes, buffer_.subspan(size_, raw.bytes.size()).data());
  size_ += raw.bytes.size();
}

void Writer::write(ByteView bytes) {
  write(Length{bytes.size()});
  write(Raw{bytes});
}

size_t Reader::length() {
  // Empty input counts as width 1, so that `number` records the failure.
  const size_t width = rest_.empty() ? 1 : size_t{1} << (rest_[0] >> 6);
  const size_t size = number(width) & ((uint64_t{1} << length_bits(width)) - 1);
  // The bytes 40 05 say 5 in two bytes where one would do, and are refused.
  if (length_width(size) == width) return size;
  fail("a length is not in its shortest form");
  return 0;
}

Result<> Reader::finish() const {
  if (failure_) return refuse(failure_);
  if (!rest_.empty()) return refuse("bytes are left over");
  return ok();
}

void Reader::fail(const char* reason) {
  if (!failure_) failure_ = reason;
  rest_ = {};
}

ByteView Reader::take(size_t size) {
  if (size > rest_.size()) {
    fail("the input ends early");
    return {};
  }
  const ByteView taken = rest_.first(size);
  rest_ = rest_.subspan(size);
  return taken;
}

uint64_t Reader::number(size_t width) {
  uint64_t value = 0;
  for (const uint8_t byte : take(width)) value = value << 8 | byte;
  return value;
}

bool Reader::present() {
  const uint64_t flag = number(1);
  if (flag > 1) fail("an optional value is neither present nor absent");
  return flag == 1;
}

}  // namespace mirelan::mls
