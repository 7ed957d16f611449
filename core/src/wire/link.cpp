/*
 * Opens the TLS link to a relay and carries bytes over it. `open_link` resolves, connects,
 * announces the server name, shakes hands and checks what was negotiated, and only then is there a
 * `Link`. Errors travel as results rather than exceptions, and each step of the opening has a
 * deadline of its own. Once open, a link enforces no deadline itself.
 */
#include "wire/link.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "async/deadline.hpp"
#include "wire/address.hpp"
#include "wire/tls_stream.hpp"

namespace mirelan {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Makes each operation return its error code in a tuple instead of throwing it.
constexpr auto without_throwing = asio::as_tuple(asio::use_awaitable);

// A stream is truncated when the peer closes TCP without the closing alert of TLS. Both cases are
// reported alike, as an early end.
bool is_end_of_stream(error_code error) {
  return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

IoResult<> io_result(error_code error) {
  if (is_end_of_stream(error)) return failure(IoError(std::errc::io_error, "early eof"));
  if (error) return failure(IoError(error));
  return ok();
}

// Tries the endpoints in turn. The failure is that of the last one.
Task<IoResult<>> connect_to_any(tcp::socket& socket, const Endpoints& endpoints) {
  auto [error, reached] = co_await asio::async_connect(socket, endpoints, without_throwing);
  // Without this, Nagle's algorithm could hold back a small write until earlier data is
  // acknowledged. Failing to set it counts as failing to connect.
  if (!error) error = socket.set_option(tcp::no_delay(true), error);
  co_return io_result(error);
}

Task<IoResult<tcp::socket>> open_socket(std::string_view addr, async::Duration deadline) {
  CO_TRY_ASSIGN(const Endpoints endpoints, co_await resolve(addr, deadline));
  tcp::socket socket(co_await asio::this_coro::executor);
  const auto connected = co_await async::with_deadline(deadline, connect_to_any(socket, endpoints));
  if (!connected) co_return failure(IoError(std::errc::timed_out, "timed out connecting"));
  CO_TRY(*connected);
  co_return socket;
}

// RFC 6066 §3: only a DNS name is announced, and without a final dot.
Result<> announce_server_name(TlsStream& stream, std::string name) {
  if (!is_server_name(name)) return fail("invalid server name");
  if (is_ip_address(name)) return ok();
  if (name.ends_with('.')) name.pop_back();
  if (SSL_set_tlsext_host_name(stream.native_handle(), name.c_str()) != 1) {
    return fail("invalid server name");
  }
  return ok();
}

std::string handshake_failure(TlsStream& stream, error_code error) {
  // Asked first, because the verify result names the cause, while `error` tells only that the
  // handshake failed.
  if (SSL_get_verify_result(stream.native_handle()) == pin_mismatch) {
    return "unexpected error: certificate pin mismatch";
  }
  // A peer that closes with our hello unread resets the connection.
  if (is_end_of_stream(error) || error == asio::error::connection_reset) return "tls handshake eof";
  return error.message();
}

Task<Result<>> shake_hands(TlsStream& stream, TlsStream::handshake_type role) {
  const auto [error] = co_await stream.async_handshake(role, without_throwing);
  if (error) co_return fail("tls: {}", handshake_failure(stream, error));
  co_return ok();
}

// The names are views of strings that OpenSSL holds. A null name becomes an empty one, since a
// string_view must not be built from null.
Negotiated negotiated_by(TlsStream& stream) {
  SSL* const ssl = stream.native_handle();
  const SSL_CIPHER* const suite = SSL_get_current_cipher(ssl);
  const auto or_empty = [](const char* name) { return std::string_view(name ? name : ""); };
  return {.group = or_empty(SSL_get0_group_name(ssl)),
          .suite = or_empty(suite ? SSL_CIPHER_standard_name(suite) : nullptr),
          .version = SSL_get_version(ssl)};
}

}  // namespace

Link::Link(std::unique_ptr<TlsStream> stream, async::Duration deadline)
    : stream_(std::move(stream)), deadline_(deadline) {}
// These are defaulted here, where `TlsStream` is complete. The header only declares it, and
// unique_ptr needs the whole type to delete it.
Link::Link(Link&&) noexcept = default;
Link& Link::operator=(Link&&) noexcept = default;
Link::~Link() = default;

// `async_read` ends only when the buffer is full or an error occurs, so `count` adds nothing. The
// caller's buffer must live until then.
Task<IoResult<>> Link::read(std::span<uint8_t> bytes) {
  const auto [error, count] =
      co_await asio::async_read(*stream_, asio::buffer(bytes.data(), bytes.size()), without_throwing);
  co_return io_result(error);
}

Task<IoResult<>> Link::write(ByteView head, ByteView rest) {
  // Holds pointers, not copies: `head` and `rest` must stay alive until the write ends.
  const std::array buffers{asio::buffer(head.data(), head.size()), asio::buffer(rest.data(), rest.size())};
  const auto [error, count] = co_await asio::async_write(*stream_, buffers, without_throwing);
  co_return io_result(error);
}

Task<Result<>> handshake(TlsStream& stream, TlsStream::handshake_type role, async::Duration deadline) {
  const auto shaken = co_await async::with_deadline(deadline, shake_hands(stream, role));
  if (!shaken) co_return fail("tls: handshake timed out");
  CO_TRY(*shaken);
  // A handshake can succeed with weaker parameters than are wanted, so the outcome is checked
  // before anything is sent over the link.
  if (!is_category5_connection(negotiated_by(stream))) {
    co_return fail("refusing connection: TLS did not negotiate category 5 parameters");
  }
  co_return ok();
}

// With the default of 20 seconds, resolving, connecting and shaking hands may take up to 60 in
// all. The local pointer owns the stream, so a failure on the way closes the socket.
Task<Result<Link>> open_link(TlsConfig config, std::string addr, std::string server_name, async::Duration deadline) {
  CO_TRY_ASSIGN(tcp::socket socket, co_await open_socket(addr, deadline));
  auto stream = std::make_unique<TlsStream>(std::move(socket), std::move(config));
  // Must come before the handshake, whose first message carries the name.
  CO_TRY(announce_server_name(*stream, std::move(server_name)));
  CO_TRY(co_await handshake(*stream, TlsStream::client, deadline));
  co_return Link(std::move(stream), deadline);
}

}  // namespace mirelan
