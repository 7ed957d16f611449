// The cryptography of another program that reads and writes our files: the reference Argon2, and Nettle.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace mirelan::test::other {

Bytes vault_key(std::string_view passphrase, ByteView salt);
Bytes seal(ByteView key, ByteView nonce, std::string_view plaintext);
std::optional<std::string> open(ByteView key, ByteView nonce, ByteView sealed);

// A whole vault file around `plaintext`, and a whole state file.
std::string vault_file(std::string_view passphrase, std::string_view plaintext);
Bytes local_file(ByteView key, std::string_view plaintext);

}  // namespace mirelan::test::other
