// The relays saved in the vault, each with the pin of its certificate, and which of them is current.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

SavedServer* find_server(VaultPlain& vault, std::string_view addr);
// The relay that the client links to: the current one, or else the first saved.
const SavedServer* current_server(const VaultPlain& vault);
// Whatever is saved or linked to: "host:port", or "[IPv6 address]:port".
Result<> check_relay_address(std::string_view addr);
// The pin is all that tells a relay from whoever answers at its address, so nothing typed or pasted replaces it.
Result<> check_saved_pin(const VaultPlain& vault, const std::string& addr, const std::string& pin);
// Saves the relay with its pin, under the name when one is given, and makes it current.
void set_current_server(VaultPlain& vault, const std::string& addr, const std::string& pin, std::string_view name = {});
// A built-in relay's pin always holds, its name only until the user has chosen one.
void upsert_server(VaultPlain& vault, const SavedServer& server);

}  // namespace mirelan
