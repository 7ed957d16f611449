// The native end of the page's calls: the table of commands, and how a call becomes a command's run and its answer.
#pragma once

#include "shell/app.hpp"

namespace mirelan::desktop {

// Whether the call names a command. If so it is taken, and will be answered. Never waits.
bool invoke_dispatch(shell::App& app, shell::Call& call);

}  // namespace mirelan::desktop
