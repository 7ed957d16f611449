/*
 * Races a task against a timer on one strand. When time runs out the task is cancelled but still
 * awaited, because its completion handler refers to locals of the waiting frame.
 */
#include "async/deadline.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirelan::async {
namespace {

namespace asio = boost::asio;

Task<> without_cancellation_exceptions(Task<> task) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await std::move(task);
}

}  // namespace

Task<bool> is_cancelled() {
  co_return (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
}

Task<bool> with_deadline(Duration limit, Task<> task) {
  // Under a deadline that has already run out, the task is never started.
  if (co_await is_cancelled()) co_return false;

  // The task shares our strand, so none of this needs a lock.
  const auto strand = co_await asio::this_coro::executor;
  asio::steady_timer timer(strand, limit);
  asio::cancellation_signal cancellation;
  bool ended = false;
  asio::co_spawn(strand, without_cancellation_exceptions(std::move(task)),
                 asio::bind_cancellation_slot(cancellation.slot(), [&](const std::exception_ptr& escaped) noexcept {
                   // Rethrowing inside a noexcept handler ends the program.
                   if (escaped) std::rethrow_exception(escaped);
                   ended = true;
                   timer.cancel();
                 }));

  // If the task has already ended, its cancel() found no wait to wake, and waiting now would last
  // the whole limit.
  if (!ended) co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ended) co_return true;

  cancellation.emit(asio::cancellation_type::terminal);
  // From here on only the task's end should wake the timer.
  timer.expires_at(asio::steady_timer::time_point::max());
  while (!ended) co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return false;
}

}  // namespace mirelan::async
