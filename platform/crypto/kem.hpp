// A key encapsulation mechanism, as HPKE uses one (RFC 9180 §4).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/bytes.hpp"
#include "base/secret.hpp"

namespace mirelan::crypto {

struct KemKeyPair {
  Secret private_key;
  Bytes public_key;
};

struct Encapsulation {
  Secret shared_secret;
  Bytes encapsulated;
};

// A public key, parsed once and then used any number of times.
class EncapsulationKey {
 public:
  virtual ~EncapsulationKey() = default;

  virtual Encapsulation encapsulate() const = 0;
};

class Kem {
 public:
  virtual ~Kem() = default;

  virtual uint16_t id() const = 0;
  virtual KemKeyPair derive_key_pair(ByteView input) const = 0;
  virtual bool is_public_key(ByteView public_key) const = 0;

  // Null or nothing for a malformed key or encapsulation.
  virtual std::unique_ptr<EncapsulationKey> encapsulation_key(ByteView public_key) const = 0;
  virtual std::optional<Secret> decapsulate(ByteView private_key, ByteView encapsulated) const = 0;
};

}  // namespace mirelan::crypto
