// A flag that any thread sets once and one task waits for.
#pragma once

#include <functional>
#include <mutex>

#include "async/task.hpp"

namespace mirelan::async {

class Event {
 public:
  // Safe also after the waiter has given up, and after its runtime is gone.
  void set();
  bool is_set() const;

  // Ignores the deadlines around it.
  Task<> wait();
  // Whether the event was set before this limit, or a deadline around it, ran out.
  Task<bool> wait_for(Duration limit);

 private:
  Task<> sleep(Duration limit);
  bool wake_with(std::function<void()> wake);

  mutable std::mutex mutex_;
  bool set_ = false;
  std::function<void()> wake_;
};

}  // namespace mirelan::async
