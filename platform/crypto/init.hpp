#pragma once

namespace mirelan::crypto {

// Starts OpenSSL without its configuration file, which could load providers or change what TLS accepts, and starts
// libsodium. This layer calls it by itself; other code does before its own first call into OpenSSL.
void init();

}  // namespace mirelan::crypto
