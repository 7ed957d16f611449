// The coroutine type of every asynchronous operation. A task starts when it is awaited and runs on the strand of
// whoever awaits it, so the steps of one operation never overlap, whichever of the pool's threads runs them.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

namespace mirelan {

template <class T = void>
using Task = boost::asio::awaitable<T>;

namespace async {
using Duration = std::chrono::steady_clock::duration;
}

}  // namespace mirelan
