#include "client/saved_relays.hpp"

#include <algorithm>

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

SavedServer* find_server(VaultPlain& vault, std::string_view addr) {
  const auto found = std::ranges::find(vault.servers, addr, &SavedServer::addr);
  return found == vault.servers.end() ? nullptr : &*found;
}

const SavedServer* current_server(const VaultPlain& vault) {
  if (vault.servers.empty()) return nullptr;
  const auto current =
      vault.server ? std::ranges::find(vault.servers, *vault.server, &SavedServer::addr) : vault.servers.end();
  return current == vault.servers.end() ? &vault.servers.front() : &*current;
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
  if (!vault.home_pin) vault.home_pin = pin;
  vault.server = addr;
  SavedServer& server = pin_server(vault, addr, pin);
  if (!name.empty()) server.name = name;
}

void upsert_server(VaultPlain& vault, const SavedServer& server) {
  SavedServer& saved = pin_server(vault, server.addr, server.pin);
  if (trim(saved.name).empty() || saved.name == saved.addr || saved.name == "mirelan") saved.name = server.name;
}

}  // namespace mirelan
