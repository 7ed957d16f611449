// The link to the relay in scope, where it stands, and its round trip. A frame that cannot be written or read ends it,
// so `stream` tells a refusal from a loss. This is the one place that writes to the stream or reads from it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "async/task.hpp"
#include "client/relay_session.hpp"
#include "client/views.hpp"
#include "error.hpp"
#include "identity.hpp"
#include "wire/link.hpp"
#include "wire/server_msg.hpp"

namespace mirelan {

// How long a round trip waits for its reply, and how many pushes, and bytes of them, it queues meanwhile, before the
// link counts as lost. Both sizes are far above what one mailbox reply, a single frame, can carry.
struct ReplyBounds {
  async::Duration deadline = default_link_deadline;
  size_t pushes = 65'536;
  size_t bytes = 64 << 20;

  // Whether a round trip that has queued so many pushes, of so many bytes, is to go on waiting for its reply.
  bool exceeded_by(size_t queued_pushes, size_t queued_bytes) const {
    return queued_pushes >= pushes || queued_bytes > bytes;
  }
};

struct RelayLink {
  std::optional<Link> stream;  // to the relay in scope, or to one that it is logging in to
  LinkState state = LinkState::disconnected;
  bool relay_sync = false;
  bool reconnect = false;  // whether a lost link is to be tried again
  bool loss_unreported = false;
  std::optional<std::chrono::steady_clock::time_point> last_reconnect;

  // And authenticated.
  bool connected() const { return state == LinkState::connected; }

  // Requests carry no identifier: the first frame that is not a push is the reply. What the relay pushes before it is
  // queued in the session, within the bounds, since nothing can be applied until the reply is in.
  Task<Result<ServerMsg>> round_trip(const ClientMsg& msg, RelaySession& session, const ReplyBounds& bounds);
  // The next message that the relay sends.
  Task<Result<ServerMsg>> read_frame();
  // Answers the relay's challenge with the identity's signature, and learns how the relay syncs. Nothing of the owner's
  // may be unsaved. What the relay pushes meanwhile goes to `session`.
  Task<Result<>> authenticate(const Identity& identity, RelaySession& session, const ReplyBounds& bounds);
  // After a frame that was not read or written whole, every later reply would answer the wrong request.
  AppError drop(AppError cause);
  // Whether whatever is tried next would fail too: the link is gone, or the disk takes no save.
  bool ends_operation(const AppError& error) const { return !stream || error.kind() == AppError::Kind::Io; }
  // The stream goes, and the state is what a loss leaves: waiting to be tried again, or nothing.
  void lose();
  // Whether a lost link is to be tried again now. An attempt is made at most every few seconds.
  bool reconnect_due(std::chrono::steady_clock::time_point now);
};

}  // namespace mirelan
