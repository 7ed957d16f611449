/*
 * Turns new lines and pending invites into desktop notifications. Lines are judged afresh on each
 * call by window focus and the snapshot, while invites are compared with the names kept in
 * AppState.
 */
#include "desktop/notifications.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "config/app_context.hpp"

namespace mirelan::desktop {
namespace {

// Nothing for a line that no person wrote.
std::optional<std::string> notification_body(const UiLine& line) {
  switch (line.kind) {
    case LineKind::msg: return fmt::format("{}: {}", line.nick, line.text);
    case LineKind::me: return fmt::format("{} {}", line.nick, line.text);
    case LineKind::file: return fmt::format("{} sent a file", line.nick);
    default: return std::nullopt;
  }
}

void announce_lines(shell::App& app, std::span<const UiLine> lines, const StatusSnapshot& snapshot) {
  const shell::Window* window = app.window(main_window);
  // Without a window nothing counts as in sight, so even lines for the active target are
  // announced.
  const bool focused = window && window->state().focused;
  for (const UiLine& line : lines) {
    const bool in_sight = focused && line.target == snapshot.active;
    // The user's own lines are skipped wherever they appear.
    if (in_sight || line.nick == snapshot.nick) continue;
    if (auto body = notification_body(line)) {
      app.notify({fmt::format("{} · {}", line.target, product_name), *std::move(body)});
    }
  }
}

// An invite that goes and comes back is announced again.
void prune_notified_invites(std::set<std::string>& notified, const StatusSnapshot& snapshot) {
  std::erase_if(notified, [&](const std::string& name) { return std::ranges::count(snapshot.invites, name) == 0; });
}

}  // namespace

Task<> raise_notifications(shell::App& app, std::span<const UiLine> lines, const StatusSnapshot& snapshot) {
  announce_lines(app, lines, snapshot);

  // Held to the end of the function, so that two overlapping calls cannot both find an invite new
  // and announce it twice.
  const auto notified = co_await app.state<AppState>().notified_invites.lock();
  for (const std::string& name : snapshot.invites) {
    // insert() reports false for a name already in the set, which keeps a pending invite quiet on
    // later calls.
    if (notified->insert(name).second) app.notify({product_name, fmt::format("Invite to {}", name)});
  }
  prune_notified_invites(*notified, snapshot);
}

}  // namespace mirelan::desktop
