// The thread pool that tasks run on.
#pragma once

#include <future>
#include <memory>
#include <type_traits>

#include "async/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace mirelan::async {

// A socket or timer made by one of its tasks must be destroyed before the runtime is.
class Runtime {
 public:
  explicit Runtime(size_t threads = 4);
  // Lets running steps end, then destroys the tasks that still wait.
  ~Runtime();

  // Starts a task on a strand of its own. An exception that escapes it ends the program.
  void spawn(Task<> task);

  // Runs a task and waits for its result. Not for the pool's own threads.
  template <class T>
  T block_on(Task<T> task) {
    std::promise<T> promise;
    std::future<T> result = promise.get_future();
    spawn(fulfil(std::move(promise), std::move(task)));
    return result.get();
  }

  // Ends the threads without destroying the tasks that still wait, so that what they refer to can go first.
  void stop();

 private:
  template <class T>
  static Task<> fulfil(std::promise<T> promise, Task<T> task) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      promise.set_value();
    } else {
      promise.set_value(co_await std::move(task));
    }
  }

  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace mirelan::async
