// The desktop program, on whichever back end of the shell it is given.
#pragma once

#include "client/client.hpp"
#include "shell/backend.hpp"

namespace mirelan::desktop {

// Runs until the window is closed, and answers the exit status.
int run(shell::Backend& backend, ClientServices services);

// The same with the system's scanner and clock.
int run(shell::Backend& backend, std::vector<SavedServer> builtin_relays);

}  // namespace mirelan::desktop
