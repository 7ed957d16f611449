// The two halves of a signature key, parsed once and then used for any number of messages.
#pragma once

#include "base/bytes.hpp"

namespace mirelan::crypto {

class SigningKey {
 public:
  virtual ~SigningKey() = default;

  virtual ByteView public_key() const = 0;
  virtual Bytes sign(ByteView message) const = 0;
};

class VerifyingKey {
 public:
  virtual ~VerifyingKey() = default;

  [[nodiscard]] virtual bool verify(ByteView message, ByteView signature) const = 0;
};

}  // namespace mirelan::crypto
