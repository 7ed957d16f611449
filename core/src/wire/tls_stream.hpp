// The inside of a link. Only for the code that makes one, at the client's end or the relay's.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "async/task.hpp"
#include "error.hpp"
#include "wire/tls_config.hpp"

namespace mirelan {

struct TlsContext : boost::asio::ssl::context {
  using context::context;
};

// A configuration for either end that knows nothing but the category-5 parameters.
Result<TlsContext> pinned_provider();

// The verification result of a handshake that failed on the pin.
inline constexpr int pin_mismatch = X509_V_ERR_CERT_REJECTED;

struct TlsStream : boost::asio::ssl::stream<boost::asio::ip::tcp::socket> {
  TlsStream(next_layer_type socket, TlsConfig tls) : stream(std::move(socket), *tls), config(std::move(tls)) {}

  TlsConfig config;  // the library calls back into it
};

// Succeeds only if the handshake ends in time and with the category-5 parameters.
Task<Result<>> handshake(TlsStream& stream, TlsStream::handshake_type role, async::Duration deadline);

}  // namespace mirelan
