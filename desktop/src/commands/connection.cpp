#include "base/text.hpp"
#include "desktop/commands/commands.hpp"

namespace mirelan::desktop::commands {

Task<Result<bool>> connect_default(AppState& state) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->connect_default());
}

Task<Result<>> connect(AppState& state, std::string addr, std::string server_name, std::string pin) {
  std::optional<std::string> given_pin;
  if (!trim(pin).empty()) given_pin = ascii_lower(trim(pin));
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->connect(std::move(addr), std::move(server_name), std::move(given_pin)));
}

Task<Result<>> disconnect(AppState& state) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  // What cannot be sent is reported on its conversation, and must not keep the user on this relay.
  std::ignore = co_await client->flush_outbox();
  co_return client.saved(client->disconnect());
}

}  // namespace mirelan::desktop::commands
