// Awaiting a call that blocks and cannot be interrupted, such as resolving a host name.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "async/event.hpp"

namespace mirelan::async {

// Runs `call` on a thread of its own. Nothing when a deadline around it runs out first; the call is then left to
// finish alone, so it must own all that it uses.
template <class Call, class T = std::invoke_result_t<Call>>
Task<std::optional<T>> run_blocking(Call call) {
  struct Outcome {
    Event ready;
    std::optional<T> value;
  };
  const auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, call = std::move(call)]() mutable {
    outcome->value.emplace(call());
    outcome->ready.set();
  }).detach();
  if (!co_await outcome->ready.wait_for(Duration::max())) co_return std::nullopt;
  co_return std::move(outcome->value);
}

}  // namespace mirelan::async
