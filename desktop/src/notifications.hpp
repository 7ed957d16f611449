// Telling the desktop of new messages and invites.
#pragma once

#include <span>

#include "desktop/state.hpp"
#include "shell/app.hpp"

namespace mirelan::desktop {

// Announces each of others' lines that the user is not looking at, and each invite once for as long as it is pending.
Task<> raise_notifications(shell::App& app, std::span<const UiLine> lines, const StatusSnapshot& snapshot);

}  // namespace mirelan::desktop
