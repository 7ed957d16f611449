// Closing: the window goes at once, and what is queued gets two seconds to leave before the program ends.
// There is nobody left to tell of a failure, so each step is tried once and its failure dropped.
#pragma once

#include "shell/app.hpp"

namespace mirelan::desktop {

// Turns the first request into a hidden window and a task that sends, saves and closes. Any later one goes through.
shell::CloseVerdict on_close_requested(shell::App& app, shell::Window& window);

// Saves once more as the event loop ends, unless that would mean waiting for a lock.
void save_on_exit(shell::App& app);

}  // namespace mirelan::desktop
