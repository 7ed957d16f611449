// The link to the relay in scope, and where it stands. A frame that cannot be written or read ends it, so `stream`
// tells a refusal from a loss.
#pragma once

#include <chrono>
#include <optional>

#include "async/task.hpp"
#include "client/views.hpp"
#include "error.hpp"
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
  std::optional<Link> stream;
  LinkState state = LinkState::disconnected;
  bool relay_sync = false;
  bool reconnect = false;  // whether a lost link is to be tried again
  bool loss_unreported = false;
  std::optional<std::chrono::steady_clock::time_point> last_reconnect;

  // And authenticated.
  bool connected() const { return state == LinkState::connected; }

  // The next message that the relay sends. Only while there is a stream.
  Task<Result<ServerMsg>> read_frame();
  // The stream goes, and the state is what a loss leaves: waiting to be tried again, or nothing.
  void lose();
  // Whether a lost link is to be tried again now. An attempt is made at most every few seconds.
  bool reconnect_due(std::chrono::steady_clock::time_point now);
};

}  // namespace mirelan
