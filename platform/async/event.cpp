#include "async/event.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/deadline.hpp"

namespace mirelan::async {

namespace asio = boost::asio;

void Event::set() {
  const std::scoped_lock lock(mutex_);
  set_ = true;
  if (wake_) wake_();
}

bool Event::is_set() const {
  const std::scoped_lock lock(mutex_);
  return set_;
}

Task<> Event::wait() {
  while (!is_set()) co_await sleep(Duration::max());
}

Task<bool> Event::wait_for(Duration limit) {
  if (!co_await is_cancelled()) co_await sleep(limit);
  co_return is_set();
}

// Ends when the event is set, the limit runs out or the task is cancelled.
Task<> Event::sleep(Duration limit) {
  // The waker is withdrawn however this frame ends, its destruction with the runtime included.
  const auto withdraw = [](Event* event) { event->wake_with(nullptr); };
  const std::unique_ptr<Event, decltype(withdraw)> registration(this);

  const auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, limit);
  const bool already_set = wake_with([strand = timer->get_executor(), weak = std::weak_ptr(timer)] {
    asio::post(strand, [weak] {
      if (const auto sleeper = weak.lock()) sleeper->cancel();
    });
  });
  if (!already_set) co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
}

bool Event::wake_with(std::function<void()> wake) {
  const std::scoped_lock lock(mutex_);
  wake_ = std::move(wake);
  return set_;
}

}  // namespace mirelan::async
