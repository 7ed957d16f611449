/*
 * Runs a function that needs 16 MiB of stack on a thread given twice that.
 */
#include "os/thread.hpp"

#include <thread>

#include "support/results.hpp"

namespace mirelan::test {
namespace {

TEST(Thread, GetsAStackLargerThanTheSystemsUsualOne) {
  constexpr size_t needed = 16 * 1024 * 1024;
  std::thread::id ran_on = std::this_thread::get_id();
  must(os::run_on_thread("deep", 2 * needed, [&] {
    volatile uint8_t frame[needed];
    // Touches every page from the top down, the way a stack grows, since Windows extends it one
    // guard page at a time.
    for (size_t offset = needed; offset > 0; offset -= 4096) frame[offset - 1] = 1;
    if (frame[needed - 1] == 1) ran_on = std::this_thread::get_id();
  }));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace mirelan::test
