// The round trip. Requests carry no identifier: the first frame that is not a push is the reply.
#include "async/deadline.hpp"
#include "client/client.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan {
namespace {

// What a queued push keeps in memory.
size_t push_size(const auto& push) {
  return std::visit(
      [](const auto& kind) {
        size_t size = kind.from.size() + kind.blob.size() + kind.kind.size();
        if constexpr (requires { kind.group_id; }) size += kind.group_id.size();
        return size;
      },
      push);
}

}  // namespace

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

// The reply. Pushes, a mailbox's items among them, are only queued.
Task<Result<ServerMsg>> Client::round_trip(const ClientMsg& msg) {
  if (!link_.stream) co_return fail("not connected");
  CO_TRY(save_if_dirty());
  CO_TRY_ASSIGN(const Bytes body, pad_frame(bytes_of(write_client_msg(msg))));
  if (const Result<> written = co_await write_frame(*link_.stream, body); !written) {
    co_return failure(drop_link(written.error()));
  }
  // Each frame has a deadline of its own, but a relay that keeps pushing must not hold the reply back for ever.
  std::optional<Result<ServerMsg>> reply =
      co_await async::with_deadline(services_.reply_bounds.deadline, await_reply());
  if (reply) co_return *std::move(reply);
  const AppError late = AppError::msg("timed out waiting for reply");
  co_return failure(link_.stream ? drop_link(late) : late);
}

// Queues what comes before the reply, within bounds, since nothing can be applied until the reply is in.
Task<Result<ServerMsg>> Client::await_reply() {
  size_t queued = 0;
  for (const Push& push : session_.pushes) queued += push_size(push);
  for (;;) {
    CO_TRY_ASSIGN(ServerMsg reply, co_await read_frame());
    std::optional<Push> push;
    if (auto* delivery = std::get_if<server_msg::Delivery>(&reply)) {
      push.emplace(std::move(*delivery));
    } else if (auto* direct = std::get_if<server_msg::Direct>(&reply)) {
      push.emplace(std::move(*direct));
    } else if (auto* mailbox = std::get_if<server_msg::Mailbox>(&reply)) {
      session_.queue_mailbox(std::move(mailbox->items));
      co_return server_msg::Ok{};
    } else if (auto* refusal = std::get_if<server_msg::Error>(&reply)) {
      co_return failure(AppError::msg(std::move(refusal->message)));
    } else {
      co_return reply;
    }
    queued += push_size(*push);
    if (services_.reply_bounds.exceeded_by(session_.pushes.size(), queued)) {
      co_return failure(drop_link(AppError::msg("too many pushes before the reply")));
    }
    session_.pushes.push_back(*std::move(push));
  }
}

Task<Result<ServerMsg>> Client::read_frame() {
  if (!link_.stream) co_return fail("not connected");
  Result<ServerMsg> msg = co_await link_.read_frame();
  if (!msg) co_return failure(drop_link(msg.error()));
  co_return msg;
}

// After a frame that was not read or written whole, every later reply would answer the wrong request.
AppError Client::drop_link(AppError cause) {
  link_.loss_unreported = link_.loss_unreported || link_.connected();
  connection_lost();
  return cause;
}

// Whether whatever is tried next would fail too: the link is gone, or the disk takes no save.
bool Client::ends_operation(const AppError& error) const { return !link_.stream || error.kind() == AppError::Kind::Io; }

}  // namespace mirelan
