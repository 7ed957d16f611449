// A mutex that a task may hold across its waits. Waiters get it in the order in which they asked.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "async/event.hpp"

namespace mirelan::async {

// The lock without a value.
class RawMutex {
 public:
  Task<> lock();
  Task<bool> lock_for(Duration limit);
  bool try_lock();
  void unlock();

 private:
  std::shared_ptr<Event> queue_up();
  bool leave_queue(const std::shared_ptr<Event>& turn);

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Event>> queue_;
};

// Owns the value it guards, which can be reached only through a guard.
template <class T>
class Mutex {
  struct Unlock {
    RawMutex* mutex = nullptr;
    void operator()(T*) const { mutex->unlock(); }
  };

 public:
  using Guard = std::unique_ptr<T, Unlock>;

  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}

  Task<Guard> lock() {
    co_await raw_.lock();
    co_return guard();
  }

  // These two answer an empty guard when the lock was not had.
  Task<Guard> lock_for(Duration limit) {
    if (!co_await raw_.lock_for(limit)) co_return Guard();
    co_return guard();
  }
  Guard try_lock() { return raw_.try_lock() ? guard() : Guard(); }

 private:
  Guard guard() { return Guard(&value_, Unlock{&raw_}); }

  RawMutex raw_;
  T value_{};
};

}  // namespace mirelan::async
