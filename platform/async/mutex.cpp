#include "async/mutex.hpp"

#include <utility>

namespace mirelan::async {

Task<> RawMutex::lock() {
  if (const auto turn = queue_up()) co_await turn->wait();
}

Task<bool> RawMutex::lock_for(Duration limit) {
  const auto turn = queue_up();
  if (!turn || co_await turn->wait_for(limit)) co_return true;
  co_return !leave_queue(turn);  // no longer in the queue: the lock was handed over as time ran out
}

bool RawMutex::try_lock() {
  const std::scoped_lock lock(mutex_);
  return !std::exchange(locked_, true);
}

void RawMutex::unlock() {
  const std::scoped_lock lock(mutex_);
  if (queue_.empty()) {
    locked_ = false;
    return;
  }
  queue_.front()->set();  // stays locked, so that nobody slips in before the waiter runs
  queue_.pop_front();
}

// Nothing when the lock was free and is now ours.
std::shared_ptr<Event> RawMutex::queue_up() {
  const std::scoped_lock lock(mutex_);
  if (!std::exchange(locked_, true)) return nullptr;
  return queue_.emplace_back(std::make_shared<Event>());
}

bool RawMutex::leave_queue(const std::shared_ptr<Event>& turn) {
  const std::scoped_lock lock(mutex_);
  return std::erase(queue_, turn) != 0;
}

}  // namespace mirelan::async
