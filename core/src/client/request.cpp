// Requests as the client makes them: saved for first, and followed by the pushes that came with their reply.
#include "client/client.hpp"

namespace mirelan {

// The reply, once the pushes that came with it have been applied.
Task<Result<ServerMsg>> Client::request(ClientMsg msg) {
  CO_TRY_ASSIGN(ServerMsg reply, co_await round_trip(msg));
  CO_TRY(co_await apply_queued_pushes());
  co_return reply;
}

// A request of whose reply only a refusal matters.
Task<Result<>> Client::tell(ClientMsg msg) {
  CO_TRY(co_await request(std::move(msg)));
  co_return ok();
}

// No request leaves while anything is unsaved.
Task<Result<ServerMsg>> Client::round_trip(const ClientMsg& msg) {
  if (!link_.stream) co_return fail("not connected");
  CO_TRY(save_if_dirty());
  co_return co_await link_.round_trip(msg, scope_.session, services_.reply_bounds);
}

}  // namespace mirelan
