// Host names and "host:port" addresses.
#pragma once

#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "async/task.hpp"
#include "base/io_error.hpp"

namespace mirelan {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

bool is_ip_address(std::string_view text);

// RFC 1123 §2.1, and the underscores that real names have.
bool is_dns_name(std::string_view text);

// What a TLS client may name its server: an IP address, or a DNS name with or without its final dot.
bool is_server_name(std::string_view text);

// "host:port" or "[IPv6 address]:port", with a port that can be linked to.
bool is_relay_address(std::string_view addr);

// At least one endpoint for "host:port", where an IPv6 address stands in brackets.
Task<IoResult<Endpoints>> resolve(std::string_view addr, async::Duration deadline);

}  // namespace mirelan
