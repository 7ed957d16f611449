// Errors are values. Each layer names its own `Result<T>` as a `ResultOf<T, its error>`, and the TRY macros pass a
// failure up in one line, converting it to the caller's error type where that has a constructor for it.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace mirelan {

template <class T, class E>
using ResultOf = std::expected<T, E>;

struct Success {
  template <class E>
  constexpr operator std::expected<void, E>() const {
    return {};
  }
};

constexpr Success ok() { return {}; }

template <class E>
constexpr auto failure(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace mirelan

#define MIRELAN_PASTE_TOKENS(a, b) a##b
#define MIRELAN_PASTE(a, b) MIRELAN_PASTE_TOKENS(a, b)
#define MIRELAN_UNIQUE_NAME MIRELAN_PASTE(tried_, __COUNTER__)

#define MIRELAN_CHECK(leave, result, ...) \
  auto result = (__VA_ARGS__);            \
  if (!result) leave ::mirelan::failure(std::move(result).error())

#define MIRELAN_TRY(leave, result, ...)        \
  do {                                         \
    MIRELAN_CHECK(leave, result, __VA_ARGS__); \
  } while (false)

#define MIRELAN_TRY_ASSIGN(leave, result, target, ...) \
  MIRELAN_CHECK(leave, result, __VA_ARGS__);           \
  target = *std::move(result)

// TRY(step());                      returns the failure of step(), if any
// TRY_ASSIGN(auto value, step());   likewise, and otherwise takes its value; needs braces under an `if` or a loop
#define TRY(...) MIRELAN_TRY(return, MIRELAN_UNIQUE_NAME, __VA_ARGS__)
#define TRY_ASSIGN(target, ...) MIRELAN_TRY_ASSIGN(return, MIRELAN_UNIQUE_NAME, target, __VA_ARGS__)

// The same inside a coroutine.
#define CO_TRY(...) MIRELAN_TRY(co_return, MIRELAN_UNIQUE_NAME, __VA_ARGS__)
#define CO_TRY_ASSIGN(target, ...) MIRELAN_TRY_ASSIGN(co_return, MIRELAN_UNIQUE_NAME, target, __VA_ARGS__)
