// The link to the relay in scope, where it stands, and its round trip. A frame that cannot be written or read ends it,
// so `stream` tells a refusal from a loss. This is the one place that writes to the stream or reads from it.
#pragma once

#include <chrono>
#include <functional>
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

// What the owner of the link does while a link that is ending still stands.
using BeforeLoss = std::function<void()>;

struct RelayLink {
  std::optional<Link> stream;
  // The relay that the link was last made or tried to, or that the session was prepared for. What it carried is kept
  // under it.
  std::optional<std::string> addr;
  LinkState state = LinkState::disconnected;
  bool relay_sync = false;
  bool reconnect = false;  // whether a lost link is to be tried again
  bool loss_unreported = false;
  std::optional<std::chrono::steady_clock::time_point> last_reconnect;

  // And authenticated.
  bool connected() const { return state == LinkState::connected; }
  // Whether the link to this relay stands, or is to be made again: a lost link is tried again to the current relay.
  bool serves(std::string_view relay, const std::optional<std::string>& current) const {
    return stream ? addr == relay : reconnect && current == relay;
  }
  // The relay that a line belongs to: this one, or before there is any the current one.
  const std::optional<std::string>& relay_or(const std::optional<std::string>& current) const {
    return addr ? addr : current;
  }

  // Requests carry no identifier: the first frame that is not a push is the reply. What the relay pushes before it is
  // queued in the session, within the bounds, since nothing can be applied until the reply is in.
  Task<Result<ServerMsg>> round_trip(const ClientMsg& msg, RelaySession& session, const ReplyBounds& bounds,
                                     BeforeLoss before_loss);
  // The next message that the relay sends.
  Task<Result<ServerMsg>> read_frame(BeforeLoss before_loss);
  // Answers the relay's challenge with the identity's signature, and learns how the relay syncs. Nothing of the owner's
  // may be unsaved.
  Task<Result<>> authenticate(const Identity& identity, RelaySession& session, const ReplyBounds& bounds,
                              BeforeLoss before_loss);
  // After a frame that was not read or written whole, every later reply would answer the wrong request.
  AppError drop(AppError cause, const BeforeLoss& before_loss);
  // Whether whatever is tried next would fail too: the link is gone, or the disk takes no save.
  bool ends_operation(const AppError& error) const { return !stream || error.kind() == AppError::Kind::Io; }
  // The stream goes, and the state is what a loss leaves: waiting to be tried again, or nothing.
  void lose();
  // Whether a lost link is to be tried again now. An attempt is made at most every few seconds.
  bool reconnect_due(std::chrono::steady_clock::time_point now);
};

}  // namespace mirelan
