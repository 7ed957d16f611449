/*
 * Lists, adds and removes saved relays through the locked client. The outcome of a change is
 * returned as the client gives it, without the client.saved step of other commands, and the lock
 * is the only thing waited for.
 */
#include "desktop/commands/commands.hpp"

namespace mirelan::desktop::commands {

Task<Result<std::vector<SavedServer>>> servers(AppState& state) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->saved_servers();
}

Task<Result<>> add_server(AppState& state, std::string name, std::string addr, std::string pin) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->save_server(name, addr, pin);
}

Task<Result<SavedServer>> add_invite(AppState& state, std::string invite) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->add_invite(invite);
}

Task<Result<>> remove_server(AppState& state, std::string addr) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->remove_server_entry(addr);
}

}  // namespace mirelan::desktop::commands
