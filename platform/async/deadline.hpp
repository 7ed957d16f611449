// Deadlines that cancel the operation they bound.
//
// Cancellation throws nothing. The wait that is under way fails, every later deadline inside the same task has run
// out at once, and the task ends along its ordinary error path before the caller goes on.
#pragma once

#include <optional>

#include "async/task.hpp"

namespace mirelan::async {

// Whether a deadline around the calling task has run out.
Task<bool> is_cancelled();

// Whether the task ended in time.
Task<bool> with_deadline(Duration limit, Task<> task);

namespace detail {
template <class T>
Task<> store_result(Task<T> task, std::optional<T>& result) {
  result.emplace(co_await std::move(task));
}
}  // namespace detail

// The task's result, or nothing when time ran out.
template <class T>
Task<std::optional<T>> with_deadline(Duration limit, Task<T> task) {
  std::optional<T> result;
  if (!co_await with_deadline(limit, detail::store_result(std::move(task), result))) result.reset();
  co_return result;
}

}  // namespace mirelan::async
