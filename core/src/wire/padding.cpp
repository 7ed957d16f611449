/*
 * Pads a payload to one of a few fixed sizes, so that a frame's length tells little about it, and
 * takes it out again. A body is the payload's length, the payload, then random bytes.
 */
#include "wire/padding.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "crypto/random.hpp"

namespace mirelan {
namespace {

constexpr std::array<size_t, 3> buckets{16'384, 131'072, max_body_size};
constexpr size_t min_body_size = 512;

}  // namespace

Result<Bytes> pad_frame(ByteView payload) {
  if (payload.size() > max_payload_size) return fail("frame too large");
  const size_t used = length_prefix_size + payload.size();
  // A payload of 16,380 bytes just fills the first bucket with its prefix; one more byte moves it
  // to 131,072.
  const size_t size = *std::ranges::lower_bound(buckets, used);

  Bytes body;
  body.reserve(size);
  append(body, length_prefix(payload));
  append(body, payload);
  body.resize(size);
  crypto::fill_random(std::span(body).subspan(used));
  return body;
}

Result<ByteView> unpad_frame(ByteView body) {
  // Takes any power of two within the limits, not just the buckets. The minimum also guarantees
  // that the prefix is there.
  if (!std::has_single_bit(body.size()) || body.size() < min_body_size || body.size() > max_body_size) {
    return fail("invalid padded frame");
  }
  const size_t length = read_length_prefix(body.first<length_prefix_size>());
  const ByteView rest = body.subspan(length_prefix_size);
  if (length > rest.size()) return fail("invalid padded length");
  // A view into `body`, which must outlive it.
  return rest.first(length);
}

}  // namespace mirelan
