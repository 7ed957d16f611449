// Takes up a role in the working folder, says so with one byte of output, and keeps at it until it is killed.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "child.hpp"
#include "os/file_lock.hpp"
#include "os/files.hpp"

namespace {

using namespace mirelan;

void report_ready() {
  std::putchar('!');
  std::fflush(stdout);
}

int idle() {
  report_ready();
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

int hold_lock() {
  const auto lock = os::FileLock::try_acquire("mirelan.lock");
  return lock && *lock ? idle() : 1;
}

int write_forever() {
  report_ready();
  for (uint8_t number = 0; os::replace_file("file", test::numbered_content(number));) ++number;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc == 2 ? argv[1] : "";
  if (role == "idle") return idle();
  if (role == "lock") return hold_lock();
  if (role == "write") return write_forever();
  return 2;
}
