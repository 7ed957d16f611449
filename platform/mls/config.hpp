// What RFC 9420 leaves to the application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.hpp"

namespace mirelan::mls {

struct Suite;

// Seconds since 1970. This layer has no clock: an operation that needs the time is told it.
using UnixTime = uint64_t;

// What is accepted. What is sent is a PrivateMessage under either.
enum class WireFormatPolicy { private_only, public_handshakes_too };

struct RatchetLimits {
  uint32_t out_of_order_tolerance;    // how many generations before the newest can still be read
  uint32_t maximum_forward_distance;  // how many generations a message may skip
};

// Outlives every group that it is given to.
struct Config {
  const Suite& suite;
  WireFormatPolicy wire_formats;
  // Whether the holder of a signature key may go by an identity (§5.3.1). Asked of every leaf that arrives.
  bool (*accepts_credential)(ByteView identity, ByteView signature_key);
  size_t padding;  // content is padded to a multiple of this, at least 1
  RatchetLimits ratchet;
  // An own leaf is valid from `clock_skew` seconds before it is made until `lifetime` seconds after.
  uint64_t clock_skew;
  uint64_t lifetime;
  // Own key packages that wait for a Welcome, in each pool. Making one more drops the pool's oldest, so that the key
  // store stops growing however often packages are published.
  size_t unused_key_packages = 32;
};

}  // namespace mirelan::mls
