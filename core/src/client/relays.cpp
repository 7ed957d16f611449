// The saved relays, and which of them is current.
#include <algorithm>

#include "base/text.hpp"
#include "client/client.hpp"
#include "client/saved_relays.hpp"
#include "wire/invite.hpp"

namespace mirelan {

Result<> Client::save_server(std::string_view name, std::string_view addr, std::string_view pin) {
  const std::string address(trim(addr));
  TRY(check_relay_address(address));
  if (!is_pin(trim(pin))) return fail("certificate pin must be a SHA-512 hex digest");
  const std::string lower_pin = ascii_lower(trim(pin));
  TRY(check_saved_pin(vault_, address, lower_pin));
  set_current_server(vault_, address, lower_pin, trim(name));
  return save_vault();
}

Result<SavedServer> Client::add_invite(std::string_view invite) {
  TRY_ASSIGN(SavedServer server, parse_invite(invite));
  TRY(save_server(server.name, server.addr, server.pin));
  return server;
}

// The relay in scope goes out of it with the address that reached it, or with the last address saved for its pin: it is
// no longer linked to, so that nothing it sends is stored as another's, and nothing more is kept under it.
Result<> Client::remove_server_entry(const std::string& addr) {
  const bool ends_scope =
      scope_.relay() && (scope_.addr() == addr || takes_last_address_of(vault_, addr, scope_.pin()));
  if (ends_scope) TRY(disconnect());
  vault_.pins.erase(addr);
  if (vault_.server == addr) vault_.server.reset();
  std::erase_if(vault_.servers, [&](const SavedServer& server) { return server.addr == addr; });
  if (ends_scope) scope_.leave();
  return save_vault();
}

Result<bool> Client::prepare() {
  TRY_ASSIGN(const std::optional<SavedServer> relay, choose_relay());
  if (!relay) return false;
  if (!link_.stream) TRY(enter_scope(*relay));
  if (!scope_.session.groups.empty()) {
    active_ = scope_.session.groups.contains(default_channel) ? default_channel : scope_.session.groups.begin()->first;
  }
  link_.state = LinkState::connecting;
  return true;
}

Task<Result<bool>> Client::connect_default() {
  CO_TRY_ASSIGN(const std::optional<SavedServer> relay, choose_relay());
  if (!relay) co_return false;
  CO_TRY(co_await connect(relay->addr, server_name_of(relay->addr), relay->pin));
  co_return true;
}

Result<> Client::ensure_default_relays() {
  if (services_.builtin_servers.empty()) return ok();
  const SavedServer& first = services_.builtin_servers.front();
  if (!vault_.server || !find_server(vault_, first.addr)) vault_.server = first.addr;
  if (!vault_.home_pin) vault_.home_pin = first.pin;
  for (const SavedServer& server : services_.builtin_servers) upsert_server(vault_, server);
  return save_vault();
}

// The current relay, or else the first.
Result<std::optional<SavedServer>> Client::choose_relay() {
  TRY(ensure_default_relays());
  const SavedServer* const current = current_server(vault_);
  return current ? std::optional(*current) : std::nullopt;
}

}  // namespace mirelan
