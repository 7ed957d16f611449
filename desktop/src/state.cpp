/*
 * Goes from the vault slot to a shared session, and from there to a locked Client.
 */
#include "desktop/state.hpp"

namespace mirelan::desktop {

Task<Result<Session>> unlocked_session(AppState& state) {
  const auto slot = co_await state.vault_slot.lock();
  if (!*slot) co_return fail("vault is locked");
  co_return *slot;
}

Task<Result<LockedClient>> lock_client(AppState& state) {
  // The slot's lock is already released here, so waiting for the Client does not hold it.
  CO_TRY_ASSIGN(Session session, co_await unlocked_session(state));
  auto guard = co_await session->lock();
  co_return LockedClient(std::move(session), std::move(guard));
}

}  // namespace mirelan::desktop
