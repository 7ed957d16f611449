/*
 * Counts file creations in the data folder through inotify on a thread of its own, then sleeps for
 * the delay and kills the victim; a stop request counts only before that sleep.
 */
#include "killer.hpp"

#include <array>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "trace.hpp"

namespace mirelan::soak {
namespace {

constexpr int stop_check_ms = 50;

// Every save begins by creating its draft in the data folder.
bool wait_for_save(int watch, const std::stop_token& stop) {
  pollfd events{watch, POLLIN, 0};
  while (!stop.stop_requested()) {
    std::array<char, 4'096> ignored;
    // One read takes several queued events at once, so creations in quick succession can count as
    // one save.
    if (poll(&events, 1, stop_check_ms) > 0 && read(watch, ignored.data(), ignored.size()) > 0) return true;
  }
  return false;
}

}  // namespace

std::jthread start_killer(const test::DriveProcess& victim, const std::filesystem::path& data_dir, Kill kill) {
  // Set up before the thread starts, so that creations during its startup are queued, not missed.
  const int watch = inotify_init();
  require(inotify_add_watch(watch, data_dir.c_str(), IN_CREATE) >= 0, "cannot watch {}", data_dir.string());
  // The victim is held by reference and must outlive the thread.
  return std::jthread([&victim, kill, watch, closed = os::Handle(watch)](const std::stop_token& stop) {
    for (size_t seen = 0; seen < kill.saves; ++seen) {
      if (!wait_for_save(watch, stop)) return;
    }
    std::this_thread::sleep_for(kill.delay);
    victim.kill();
  });
}

}  // namespace mirelan::soak
