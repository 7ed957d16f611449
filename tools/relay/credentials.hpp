// The relay's certificate and its key: ML-DSA-87 and self-signed, since clients trust the pin and nothing else.
#pragma once

#include <filesystem>

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "error.hpp"
#include "wire/tls_config.hpp"

namespace mirelan::relay {

// Both in DER.
struct Credentials {
  Bytes certificate;
  Secret key;
};

// Those in `folder`, which are made there if it has no certificate yet.
Result<Credentials> load_credentials(const std::filesystem::path& folder);

// The relay's side of a link.
Result<TlsConfig> build_relay_tls_config(const Credentials& credentials);

}  // namespace mirelan::relay
