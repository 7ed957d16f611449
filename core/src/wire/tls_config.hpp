// What a link accepts: one version, one group, one suite, and the one certificate that has the pinned digest.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "error.hpp"

namespace mirelan {

inline constexpr char category5_group[] = "SecP384r1MLKEM1024";
inline constexpr char category5_suite[] = "TLS_AES_256_GCM_SHA384";

// The outcome of a handshake, by name. What was not negotiated is empty.
struct Negotiated {
  std::string_view group;
  std::string_view suite;
  std::string_view version;
};

bool is_category5_connection(const Negotiated& negotiated);

// The SHA-512 of a certificate's DER encoding, in lower-case hex.
std::string certificate_pin(ByteView certificate);

struct TlsContext;
using TlsConfig = std::shared_ptr<TlsContext>;

// The client's configuration for the relay with this pin, written in either case. The pin is all the trust there
// is: issuer, names and dates of the certificate are not looked at.
Result<TlsConfig> build_tls_config(std::string_view pin);

}  // namespace mirelan
