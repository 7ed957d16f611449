/*
 * Serves the page's refresh. poll runs beat, which under one lock does the client's heartbeat and
 * takes the new lines with a snapshot, and raises notifications once that lock is released; status
 * and history each lock the client for a single read.
 */
#include "desktop/commands/commands.hpp"
#include "desktop/notifications.hpp"

namespace mirelan::desktop::commands {
namespace {

struct Beat {
  std::vector<UiLine> lines;
  StatusSnapshot snapshot;
};

// Nothing once the window is closing: the Client is then needed to send what is queued.
Task<Result<std::optional<Beat>>> beat(AppState& state) {
  if (state.exiting) co_return std::nullopt;
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  // Looked at again because closing may have begun during the wait for the lock.
  if (state.exiting) co_return std::nullopt;
  CO_TRY(co_await client->heartbeat());
  co_return Beat{client->take_lines(), client->status_snapshot()};
}

}  // namespace

Task<Result<std::vector<UiLine>>> poll(AppState& state, shell::App& app) {
  CO_TRY_ASSIGN(std::optional<Beat> news, co_await beat(state));
  // While closing, the page gets an empty list and not an error.
  if (!news) co_return std::vector<UiLine>();
  co_await raise_notifications(app, news->lines, news->snapshot);
  co_return std::move(news->lines);
}

Task<Result<StatusSnapshot>> status(AppState& state) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->status_snapshot();
}

Task<Result<std::vector<HistoryLine>>> history(AppState& state, std::string target) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->history(target);
}

}  // namespace mirelan::desktop::commands
