// Everything that happened in a run, in one order. A seed repeats the choices but not the timing, so a failure has
// to be understood from this.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace mirelan::soak {

class Trace {
 public:
  // For any thread.
  template <class... Args>
  void note(fmt::format_string<Args...> format, Args&&... args) {
    const std::scoped_lock lock(mutex_);
    text_ += fmt::format(format, std::forward<Args>(args)...) + '\n';
  }

  void write_to(const std::filesystem::path& path) const { std::ofstream(path) << text_; }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Ends the run unless the promise holds.
template <class... Args>
void require(bool holds, fmt::format_string<Args...> otherwise, Args&&... args) {
  if (!holds) throw std::runtime_error(fmt::format(otherwise, std::forward<Args>(args)...));
}

}  // namespace mirelan::soak
