// Sends a program SIGKILL from a thread of its own, while whoever drives the program carries on.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/drive_process.hpp"

namespace mirelan::soak {

struct Kill {
  size_t saves;                     // how many have to begin first
  std::chrono::microseconds delay;  // from then on
};

// Destroying the thread calls off a kill that still waits for a save.
std::jthread start_killer(const test::DriveProcess& victim, const std::filesystem::path& data_dir, Kill kill);

}  // namespace mirelan::soak
