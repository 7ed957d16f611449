/*
 * Splits "host:port" text, tells IP literals from DNS names, and turns an address into TCP
 * endpoints. The public checks and `resolve` share the same splitting and literal parsing, so they
 * agree on where the host ends. A literal becomes an endpoint directly; any other host goes to the
 * system's blocking resolver, which runs apart from the coroutine and under the caller's deadline.
 */
#include "wire/address.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/deadline.hpp"
#include "base/text.hpp"

namespace mirelan {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Counted without a final dot, which `is_server_name` takes off before it asks.
constexpr size_t max_name_size = 253;
constexpr size_t max_label_size = 63;

struct HostAndPort {
  std::string host;
  uint16_t port = 0;
};

// The system's parsers stop at a NUL, and would take what stands before it for the whole.
bool has_nul(std::string_view text) { return text.contains('\0'); }

std::optional<asio::ip::address> parse_ip_address(std::string_view text) {
  boost::system::error_code error;
  auto address = asio::ip::make_address(text, error);
  if (error || has_nul(text)) return std::nullopt;
  return address;
}

bool is_dns_label(std::string_view label) {
  const auto allowed = [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_'; };
  return !label.empty() && label.size() <= max_label_size && std::ranges::all_of(label, allowed) &&
         !label.starts_with('-') && !label.ends_with('-');
}

// Splits at the last colon: "[::1]:7000" gives "::1" and 7000. So does "::1:7000", and only
// `is_host` insists on the brackets.
IoResult<HostAndPort> split_address(std::string_view addr) {
  const size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || has_nul(addr)) {
    return failure(IoError(std::errc::invalid_argument, "invalid socket address"));
  }
  std::string_view host = addr.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);

  uint16_t port = 0;
  const char* const end = addr.data() + addr.size();
  // Reading into 16 bits refuses 65536, and `stop != end` refuses "80x". Port 0 gets through here;
  // `is_relay_address` turns it down.
  const auto [stop, error] = std::from_chars(addr.data() + colon + 1, end, port);
  if (error != std::errc() || stop != end) return failure(IoError(std::errc::invalid_argument, "invalid port value"));
  return HostAndPort{std::string(host), port};
}

// An IPv6 address stands in brackets, since otherwise its last group could pass for the port. Any other host is an
// IPv4 address or a DNS name.
bool is_host(std::string_view host, bool bracketed) {
  const std::optional<asio::ip::address> literal = parse_ip_address(host);
  if (bracketed || (literal && literal->is_v6())) return bracketed && literal && literal->is_v6();
  return literal || is_server_name(host);
}

IoResult<Endpoints> ask_resolver(const HostAndPort& address) {
  // Never run: the synchronous `resolve` does its work on the calling thread.
  asio::io_context context;
  boost::system::error_code error;
  const auto entries =
      tcp::resolver(context).resolve(address.host, std::to_string(address.port), tcp::resolver::numeric_service, error);
  // An answer without entries counts as not found, so success means at least one endpoint.
  if (error == asio::error::host_not_found || error == asio::error::no_data || (!error && entries.empty())) {
    return failure(IoError(std::errc::host_unreachable, "could not resolve to any address"));
  }
  if (error) return failure(IoError(error));
  return Endpoints(entries.begin(), entries.end());
}

}  // namespace

bool is_relay_address(std::string_view addr) {
  const IoResult<HostAndPort> address = split_address(addr);
  return address && address->port != 0 && is_host(address->host, addr.starts_with('['));
}

bool is_ip_address(std::string_view text) { return parse_ip_address(text).has_value(); }

bool is_dns_name(std::string_view text) {
  if (text.size() > max_name_size) return false;
  // Each pass cuts one label off the front and leaves the last for the return below. An empty
  // label fails, so "a..b" and "a.b." are both refused.
  for (size_t dot = 0; (dot = text.find('.')) != std::string_view::npos; text.remove_prefix(dot + 1)) {
    if (!is_dns_label(text.substr(0, dot))) return false;
  }
  return is_dns_label(text) && !std::ranges::all_of(text, is_ascii_digit);  // or it would be a mistyped IPv4 address
}

bool is_server_name(std::string_view text) {
  if (is_ip_address(text)) return true;
  if (text.ends_with('.')) text.remove_suffix(1);
  return is_dns_name(text);
}

Task<IoResult<Endpoints>> resolve(std::string_view addr, async::Duration deadline) {
  CO_TRY_ASSIGN(HostAndPort address, split_address(addr));
  if (const auto literal = parse_ip_address(address.host)) co_return Endpoints{tcp::endpoint(*literal, address.port)};

  auto asking = async::run_blocking([address = std::move(address)] { return ask_resolver(address); });
  // Flattens the two layers of optional, so that an empty one at either level reads as a timeout.
  // The resolver's own failure is a value inside and is passed on.
  auto answer = (co_await async::with_deadline(deadline, std::move(asking))).value_or(std::nullopt);
  if (!answer) co_return failure(IoError(std::errc::timed_out, "timed out resolving the address"));
  co_return *std::move(answer);
}

}  // namespace mirelan
