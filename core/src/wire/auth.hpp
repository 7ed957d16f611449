// What an identity signs to log in to a relay.
#pragma once

#include "base/bytes.hpp"

namespace mirelan {

// The label keeps a relay's choice of nonce from yielding a signature that means something elsewhere.
inline Bytes auth_message(ByteView nonce, ByteView public_key) {
  return concat(bytes_of("mirelan-auth-v1"), nonce, public_key);
}

}  // namespace mirelan
