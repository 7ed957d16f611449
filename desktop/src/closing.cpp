/*
 * Puts off the end of the program until the client has had a bounded chance to send and save. The
 * first close request hides the window and spawns close_task, which flushes and then closes the
 * window itself; save_on_exit later saves once more if both locks are free.
 */
#include "desktop/closing.hpp"

#include "async/deadline.hpp"
#include "desktop/state.hpp"

namespace mirelan::desktop {
namespace {

constexpr std::chrono::milliseconds close_deadline{2'000};
constexpr std::chrono::milliseconds busy_client_deadline{800};

// Lets go of the slot, which may not have been had.
Session session_in(async::Mutex<Session>::Guard slot) { return slot ? *slot : nullptr; }

Task<> flush_before_close(AppState& state) {
  const Session session = session_in(co_await state.vault_slot.lock_for(close_deadline));
  if (!session) co_return;
  const auto client = co_await session->lock_for(busy_client_deadline);
  if (!client) co_return;
  std::ignore = co_await client->flush_outbox();
  std::ignore = client->save_vault();
}

Task<> close_task(AppState& state, shell::Window& window) {
  co_await async::with_deadline(close_deadline, flush_before_close(state));
  window.close();
}

}  // namespace

shell::CloseVerdict on_close_requested(shell::App& app, shell::Window& window) {
  auto& state = app.state<AppState>();
  // exchange sets the flag and returns its old value: the first request sees false and is
  // cancelled, a later one sees true and proceeds.
  if (state.exiting.exchange(true)) return shell::CloseVerdict::proceed;
  window.hide();
  app.spawn(close_task(state, window));
  return shell::CloseVerdict::cancel;
}

void save_on_exit(shell::App& app) {
  const Session session = session_in(app.state<AppState>().vault_slot.try_lock());
  if (!session) return;
  if (const auto client = session->try_lock()) std::ignore = client->save_vault();
}

}  // namespace mirelan::desktop
