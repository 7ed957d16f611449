/*
 * Runs what a user does in a conversation or on a channel, with the client locked from the first
 * step to the last. Results go back through client.saved, except that set_active and set_typing
 * return ok directly, and join_channel and set_nick call save_vault themselves on success.
 */
#include "desktop/commands/commands.hpp"

namespace mirelan::desktop::commands {

Task<Result<>> run_command(AppState& state, std::string line) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->run_command(line));
}

Task<Result<>> send_text(AppState& state, std::string text) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  // send_message is a plain call, so the only wait in this command is for the lock.
  co_return client.saved(client->send_message(LineKind::msg, text));
}

Task<Result<>> set_active(AppState& state, std::string target) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  client->set_active(std::move(target));
  co_return ok();
}

Task<Result<>> set_typing(AppState& state, bool active) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  client->set_typing(active);
  co_return ok();
}

Task<Result<>> create_channel(AppState& state, std::string name) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->create_channel(name));
}

Task<Result<>> join_channel(AppState& state, std::string name) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  const Result<> joined = co_await client->join_channel(with_channel_prefix(name));
  // On success the answer is that of save_vault, so a join that could not be saved is reported as
  // a failure.
  co_return joined ? client->save_vault() : client.saved(joined);
}

Task<Result<>> invite_channel(AppState& state, std::string nick) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->invite(nick));
}

Task<Result<>> decline_invite(AppState& state, std::string name) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->decline_invite(name));
}

// For the nick "ann" the client runs "/query ann". The lock is left to run_command, whose by-value
// parameter also keeps the built string alive in the task.
Task<Result<>> open_query(AppState& state, std::string nick) { return run_command(state, "/query " + nick); }

Task<Result<>> set_nick(AppState& state, std::string nick) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  const Result<> changed = co_await client->set_nick(nick);
  // As in join_channel, a new nick that could not be saved is reported as a failure.
  co_return changed ? client->save_vault() : client.saved(changed);
}

}  // namespace mirelan::desktop::commands
