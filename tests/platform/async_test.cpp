/*
 * Tests time limits, blocking calls and a mutex for coroutines. answer() is a task that soon ends
 * and wait_an_hour() one that in practice only a cancellation ends, as nothing sets its event. The
 * mutex tests let several coroutines compete and judge by the value that the mutex guards.
 */
#include <latch>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>

#include "async/blocking.hpp"
#include "async/deadline.hpp"
#include "async/mutex.hpp"
#include "async/runtime.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;
using async::with_deadline;
using testing::ElementsAre;

Task<> yield() { co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable); }

Task<int> answer() {
  co_await yield();
  co_return 42;
}

Task<bool> wait_an_hour() {
  async::Event never;
  co_return co_await never.wait_for(1h);
}

TEST(Deadline, PassesOnAResultThatComesInTime) {
  EXPECT_EQ(async::Runtime().block_on(with_deadline(1h, answer())), 42);
}

// The outer 10ms run out during the first inner wait. answer() alone would finish, but its yield()
// is cancelled too. block_on() returns after the task has ended, so all three outcomes are there.
TEST(Deadline, CancelsTheWaitUnderWayAndEveryLaterOneAndLetsTheTaskEnd) {
  std::vector<bool> outcomes;
  const auto stubborn = [](std::vector<bool>& seen) -> Task<> {
    seen.push_back((co_await with_deadline(1h, wait_an_hour())).has_value());
    seen.push_back((co_await with_deadline(1h, answer())).has_value());
    seen.push_back(co_await wait_an_hour());
  };
  EXPECT_FALSE(async::Runtime().block_on(with_deadline(10ms, stubborn(outcomes))));
  EXPECT_THAT(outcomes, ElementsAre(false, false, false));
}

TEST(Deadline, LeavesABlockingCallToEndAfterTheRuntime) {
  // The blocked call can outlive this test's frame, so it shares ownership of the latch. The
  // release comes only after the runtime is gone: if the runtime waited for the call, the test
  // would hang.
  const auto release = std::make_shared<std::latch>(1);
  const auto stuck = [release] { return release->wait(), 1; };
  EXPECT_EQ(async::Runtime().block_on(async::run_blocking([] { return 7; })), 7);
  EXPECT_EQ(async::Runtime().block_on(with_deadline(10ms, async::run_blocking(stuck))), std::nullopt);
  release->count_down();
}

TEST(Mutex, ExcludesAcrossWaitsEvenWhileOthersGiveUp) {
  async::Mutex<int> counter;
  std::atomic<int> increments = 0;
  std::latch done(8);
  const auto count = [](async::Mutex<int>& mutex, bool patient, std::atomic<int>& total, std::latch& end) -> Task<> {
    for (int i = 0; i < 500; ++i) {
      const auto guard = co_await (patient ? mutex.lock() : mutex.lock_for(i * 1us));
      if (!guard) continue;
      // Reading and writing lie on either side of a yield(), so two holders at once could both
      // read 5 and both write 6, and the counter would end below the total.
      const int before = *guard;
      co_await yield();
      *guard = before + 1;
      ++total;
    }
    end.count_down();
  };
  async::Runtime runtime;
  for (int i = 0; i < 8; ++i) runtime.spawn(count(counter, i % 2 == 0, increments, done));
  done.wait();
  EXPECT_EQ(*counter.try_lock(), increments);
}

TEST(Mutex, ServesWaitersInOrder) {
  async::Mutex<std::vector<int>> order;
  const auto enter = [](async::Mutex<std::vector<int>>& mutex, int who) -> Task<> {
    (co_await mutex.lock())->push_back(who);
  };
  async::Runtime runtime(1);
  // Holding the mutex makes the three queue up while lock_for() runs into its limit; the last
  // lock() then comes after all of them.
  auto held = order.try_lock();
  for (int who : {1, 2, 3}) runtime.spawn(enter(order, who));
  EXPECT_FALSE(runtime.block_on(order.lock_for(10ms)));
  EXPECT_FALSE(order.try_lock());
  held.reset();
  EXPECT_THAT(*runtime.block_on(order.lock()), ElementsAre(1, 2, 3));
}

}  // namespace
}  // namespace mirelan::test
