// Relay addresses as people hand them to each other.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "vault/records.hpp"

namespace mirelan {

// Reads "mirelan://host:port?pin=PIN&name=NAME", or an address and a pin with white space between them.
Result<SavedServer> parse_invite(std::string_view text);

// 128 hex digits in either case.
bool is_pin(std::string_view text);

// The name that TLS is given for the relay at "host:port" or "[host]:port".
std::string server_name_of(std::string_view addr);

}  // namespace mirelan
