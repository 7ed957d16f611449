// A thread with a name and a stack size, neither of which std::thread can give it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/io_error.hpp"

namespace mirelan::os {

// Runs `body`, which must not throw, and waits for it. Fails only when the thread cannot be started. The name is
// ASCII, and Linux keeps none longer than 15 characters.
IoResult<> run_on_thread(const std::string& name, size_t stack_size, std::function<void()> body);

}  // namespace mirelan::os
