// An attachment's description. It holds the key to the sealed bytes, so it travels only inside an encrypted message.
#pragma once

#include <cstdint>
#include <string>

#include "base/secret.hpp"
#include "json/record.hpp"

namespace mirelan {

// Reading one checks only its shape; `open_attachment` checks what it says.
struct FileMeta {
  std::string id;  // the relay's name for the sealed bytes, and ours for the local copy
  std::string name;
  std::string mime;
  uint64_t size = 0;   // of the plaintext
  std::string sha512;  // of the plaintext, in hex like the key and the nonce
  SecretText key;
  std::string nonce;

  bool operator==(const FileMeta&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileMeta, (), (id, name, mime, size, sha512, key, nonce))

}  // namespace mirelan
