/*
 * Looks up and changes the vault's two records of relays, the list of servers and the map from
 * address to pin. Both functions that save a relay write through pin_server(), so an address gets
 * the same pin in both records. Lookups return pointers into vault.servers, null when nothing
 * matches, and adding or removing an entry can invalidate them. Saved pins are lower-cased before
 * a comparison but given ones are not, so callers pass them in lower case.
 */
#include "client/saved_relays.hpp"

#include <algorithm>
#include <utility>

#include "base/text.hpp"
#include "wire/address.hpp"

namespace mirelan {
namespace {

// The entry for an address with its pin set; a new one is named after the address.
SavedServer& pin_server(VaultPlain& vault, const std::string& addr, const std::string& pin) {
  vault.pins[addr] = pin;
  SavedServer* server = find_server(vault, addr);
  if (!server) server = &vault.servers.emplace_back(SavedServer{.name = addr, .addr = addr});
  server->pin = pin;
  return *server;
}

}  // namespace

const SavedServer* find_server(const VaultPlain& vault, std::string_view addr) {
  const auto found = std::ranges::find(vault.servers, addr, &SavedServer::addr);
  return found == vault.servers.end() ? nullptr : &*found;
}

SavedServer* find_server(VaultPlain& vault, std::string_view addr) {
  return const_cast<SavedServer*>(find_server(std::as_const(vault), addr));
}

const SavedServer* current_server(const VaultPlain& vault) {
  if (vault.servers.empty()) return nullptr;
  // A current address with no entry left counts as none, so the first entry stands in for it.
  const SavedServer* const current = vault.server ? find_server(vault, *vault.server) : nullptr;
  return current ? current : &vault.servers.front();
}

const SavedServer* relay_to_reconnect(const VaultPlain& vault, std::string_view pin,
                                      const std::optional<std::string>& addr) {
  const auto saved = [&](const auto& found) { return found == vault.servers.end() ? nullptr : &*found; };
  if (const SavedServer* current = vault.server ? find_server(vault, *vault.server) : nullptr) return current;
  if (pin.empty()) return nullptr;
  const auto is_it = [&](const SavedServer& server) { return ascii_lower(server.pin) == pin; };
  const auto at_addr = [&](const SavedServer& server) { return server.addr == addr && is_it(server); };
  // The same pin may be saved at several addresses, so the one that was in use is tried before any
  // other. An absent addr equals no entry's, which leaves the pin alone to decide.
  if (const SavedServer* same = saved(std::ranges::find_if(vault.servers, at_addr))) return same;
  return saved(std::ranges::find_if(vault.servers, is_it));
}

bool takes_last_address_of(const VaultPlain& vault, std::string_view addr, std::string_view pin) {
  const auto has_pin = [&](const SavedServer& server) { return ascii_lower(server.pin) == pin; };
  const auto is_it = [&](const SavedServer& server) { return server.addr == addr && has_pin(server); };
  const auto is_another = [&](const SavedServer& server) { return server.addr != addr && has_pin(server); };
  // With one pin saved at a:1 and b:1, asking about a:1 gives false; once b:1 is gone it gives
  // true. An address that is not saved with this pin gives false as well.
  return std::ranges::any_of(vault.servers, is_it) && std::ranges::none_of(vault.servers, is_another);
}

Result<> check_relay_address(std::string_view addr) {
  if (!is_relay_address(addr)) return fail("relay needs host:port");
  return ok();
}

Result<> check_saved_pin(const VaultPlain& vault, const std::string& addr, const std::string& pin) {
  const auto saved = vault.pins.find(addr);
  if (saved != vault.pins.end() && ascii_lower(saved->second) != pin) {
    return fail("this relay is saved with another certificate pin; remove it first");
  }
  return ok();
}

void set_current_server(VaultPlain& vault, const std::string& addr, const std::string& pin, std::string_view name) {
  // Set by the first relay made current while it is empty; later relays leave it alone.
  if (!vault.home_pin) vault.home_pin = pin;
  vault.server = addr;
  // This replaces an earlier pin without comparing, so check_saved_pin() has to come first
  // wherever a different pin must be refused.
  SavedServer& server = pin_server(vault, addr, pin);
  if (!name.empty()) server.name = name;
}

std::optional<std::string> pin_saved_for(const VaultPlain& vault, const std::optional<std::string>& addr) {
  if (!addr) return std::nullopt;
  if (const SavedServer* saved = find_server(vault, *addr)) return ascii_lower(saved->pin);
  const auto pinned = vault.pins.find(*addr);
  // The map can hold a pin for an address that has no server entry, so it is asked second.
  return pinned != vault.pins.end() ? ascii_lower(pinned->second) : std::string(unclaimed_relay);
}

void upsert_server(VaultPlain& vault, const SavedServer& server) {
  SavedServer& saved = pin_server(vault, server.addr, server.pin);
  // A new entry has just been named after its address, so it takes the given name here too.
  if (trim(saved.name).empty() || saved.name == saved.addr || saved.name == "mirelan") saved.name = server.name;
}

}  // namespace mirelan
