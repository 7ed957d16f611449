#include "desktop/commands/commands.hpp"
#include "os/heap.hpp"
#include "os/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan::desktop::commands {
namespace {

// A Client that was there before is let go unsaved, or it would overwrite what this one has just read.
Task<> fill_slot(AppState& state, Client client) {
  auto session = std::make_shared<async::Mutex<Client>>(std::move(client));
  const auto slot = co_await state.vault_slot.lock();
  *slot = std::move(session);
}

}  // namespace

BootInfo boot(const AppState& state) {
  return {vault_file_exists(state.vault_path), os::path_to_utf8_lossy(state.vault_path)};
}

Task<Result<>> create_vault(AppState& state, std::string nick, SecretText passphrase) {
  const auto turn = co_await state.opening.lock();
  CO_TRY_ASSIGN(Client client, Client::create_vault_files(state.vault_path, passphrase, nick, state.services));
  co_await fill_slot(state, std::move(client));
  co_return ok();
}

Task<Result<>> unlock(AppState& state, SecretText passphrase) {
  const auto turn = co_await state.opening.lock();
  CO_TRY_ASSIGN(Client client, Client::unlock_vault(state.vault_path, passphrase, state.services));
  os::release_freed_memory();  // what reading the state file took
  co_await fill_slot(state, std::move(client));
  co_return ok();
}

Task<Result<bool>> prepare_session(AppState& state) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->prepare();
}

Task<Result<>> lock_vault(AppState& state) {
  // An unlock waits for the save, and so reads what it wrote.
  const auto turn = co_await state.opening.lock();
  const auto slot = co_await state.vault_slot.lock();
  const Session session = std::exchange(*slot, nullptr);
  if (!session) co_return ok();
  const auto client = co_await session->lock();
  co_return client->save_vault();
}

Task<Result<>> persist_session(AppState& state) {
  if (state.exiting) co_return ok();
  const Result<Session> session = co_await unlocked_session(state);
  if (!session) co_return ok();
  const auto client = (*session)->try_lock();
  if (!client) co_return ok();
  co_return client->save_vault();
}

}  // namespace mirelan::desktop::commands
