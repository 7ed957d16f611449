/*
 * Runs each spawned task on its own strand of a shared pool, so different tasks may overlap.
 */
#include "async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace mirelan::async {

namespace asio = boost::asio;

Runtime::Runtime(size_t threads) : pool_(std::make_unique<asio::thread_pool>(threads)) {}

// Defined here because the header only declares thread_pool, which unique_ptr must see whole to
// delete.
Runtime::~Runtime() = default;

void Runtime::spawn(Task<> task) {
  asio::co_spawn(asio::make_strand(*pool_), std::move(task), [](const std::exception_ptr& escaped) noexcept {
    if (escaped) std::rethrow_exception(escaped);
  });
}

void Runtime::stop() {
  // Without stop() first, join() would wait for all outstanding work.
  pool_->stop();
  pool_->join();
}

}  // namespace mirelan::async
