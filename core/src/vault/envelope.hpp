// The vault file's envelope: any bytes, sealed with AES-256-GCM under a key derived from the passphrase.
#pragma once

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "error.hpp"

namespace mirelan {

// Deliberately slow: three passes over 64 MiB. Sealing and opening each run it once.
Result<Secret> derive_vault_key(const SecretText& passphrase, ByteView salt);

// The vault file's text.
Result<Bytes> seal_vault(const SecretText& passphrase, ByteView plaintext);

// A malformed envelope is refused before any key is derived.
Result<Secret> open_vault(const SecretText& passphrase, ByteView envelope);

}  // namespace mirelan
