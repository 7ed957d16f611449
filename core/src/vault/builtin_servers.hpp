// The relays that a build of the program offers to everyone. They are settings of the build, and unset by default.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vault/records.hpp"

namespace mirelan {

// Nothing for an entry without an address, or whose pin is not 128 hex digits.
std::optional<SavedServer> builtin_server(std::string_view name, std::string_view addr, std::string_view pin);

// The default relay, then the second one if it is set. Without a default relay the list is empty.
std::vector<SavedServer> builtin_servers();

}  // namespace mirelan
