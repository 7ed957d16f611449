// The relays saved in the vault, each with the pin of its certificate, and which of them is current.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

const SavedServer* find_server(const VaultPlain& vault, std::string_view addr);
SavedServer* find_server(VaultPlain& vault, std::string_view addr);
// The relay that the client links to: the current one, or else the first saved.
const SavedServer* current_server(const VaultPlain& vault);
// The relay that a lost link is made again to: the current one, or where none is, the relay in scope while it is
// saved, at the address that reached it if that is still its own.
const SavedServer* relay_to_reconnect(const VaultPlain& vault, std::string_view pin,
                                      const std::optional<std::string>& addr);
// Whether removing the relay saved at this address leaves no relay saved with this pin.
bool takes_last_address_of(const VaultPlain& vault, std::string_view addr, std::string_view pin);
// Whatever is saved or linked to: "host:port", or "[IPv6 address]:port".
Result<> check_relay_address(std::string_view addr);
// The pin is all that tells a relay from whoever answers at its address, so nothing typed or pasted replaces it.
Result<> check_saved_pin(const VaultPlain& vault, const std::string& addr, const std::string& pin);
// Saves the relay with its pin, under the name when one is given, and makes it current.
void set_current_server(VaultPlain& vault, const std::string& addr, const std::string& pin, std::string_view name = {});
// The relay that an older version meant by the address that it kept a line or a mark under: the pin saved for that
// address, or `unclaimed_relay` when none is. Nothing for a line kept under no relay.
std::optional<std::string> pin_saved_for(const VaultPlain& vault, const std::optional<std::string>& addr);
// A built-in relay's pin always holds, its name only until the user has chosen one.
void upsert_server(VaultPlain& vault, const SavedServer& server);

}  // namespace mirelan
