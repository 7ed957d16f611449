/*
 * Carries one request at a time over the relay's stream: a message is written, padded, as one
 * frame, and frames are read until one is its reply. Pushes that arrive in between go into the
 * session's queue for the caller to apply later. A failed read or write, a flood of pushes or a
 * late reply drops the link, and the state left behind says whether to reconnect.
 */
#include "client/relay_link.hpp"

#include "async/deadline.hpp"
#include "base/hex.hpp"
#include "wire/auth.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan {
namespace {

constexpr auto reconnect_interval = std::chrono::seconds(3);

// What a queued push keeps in memory.
size_t push_size(const auto& push) {
  return std::visit(
      [](const auto& kind) {
        size_t size = kind.from.size() + kind.blob.size() + kind.kind.size();
        // Only a push that names a group has this field, so the check is made for each kind at
        // compile time.
        if constexpr (requires { kind.group_id; }) size += kind.group_id.size();
        return size;
      },
      push);
}

Task<Result<ServerMsg>> read_message(Link& stream) {
  CO_TRY_ASSIGN(const Bytes body, co_await read_frame(stream));
  CO_TRY_ASSIGN(const ByteView payload, unpad_frame(body));
  co_return parse_server_msg(payload);
}

// Queues what comes before the reply.
Task<Result<ServerMsg>> await_reply(RelayLink& link, RelaySession& session, const ReplyBounds& bounds) {
  // Counting starts with what already waits, so the bounds cover the whole queue and not just this
  // request's share.
  size_t queued = 0;
  for (const Push& push : session.pushes) queued += push_size(push);
  for (;;) {
    CO_TRY_ASSIGN(ServerMsg reply, co_await link.read_frame());
    std::optional<Push> push;
    if (auto* delivery = std::get_if<server_msg::Delivery>(&reply)) {
      push.emplace(std::move(*delivery));
    } else if (auto* direct = std::get_if<server_msg::Direct>(&reply)) {
      push.emplace(std::move(*direct));
    } else if (auto* mailbox = std::get_if<server_msg::Mailbox>(&reply)) {
      // A mailbox is itself the reply: its items are queued and the caller sees a plain Ok.
      session.queue_mailbox(std::move(mailbox->items));
      co_return server_msg::Ok{};
    } else if (auto* refusal = std::get_if<server_msg::Error>(&reply)) {
      // A refusal fails the request but leaves the stream open.
      co_return failure(AppError::msg(std::move(refusal->message)));
    } else {
      co_return reply;
    }
    queued += push_size(*push);
    // With 3 pushes of 100 bytes waiting and one of 50 just read, the bounds are given 3 and 350.
    if (bounds.exceeded_by(session.pushes.size(), queued)) {
      co_return failure(link.drop(AppError::msg("too many pushes before the reply")));
    }
    session.pushes.push_back(*std::move(push));
  }
}

}  // namespace

Task<Result<ServerMsg>> RelayLink::round_trip(const ClientMsg& msg, RelaySession& session, const ReplyBounds& bounds) {
  if (!stream) co_return fail("not connected");
  CO_TRY_ASSIGN(const Bytes body, pad_frame(bytes_of(write_client_msg(msg))));
  if (const Result<> written = co_await write_frame(*stream, body); !written) {
    co_return failure(drop(written.error()));
  }
  // Each frame has a deadline of its own, but a relay that keeps pushing must not hold the reply back for ever.
  std::optional<Result<ServerMsg>> reply =
      co_await async::with_deadline(bounds.deadline, await_reply(*this, session, bounds));
  if (reply) co_return *std::move(reply);
  const AppError late = AppError::msg("timed out waiting for reply");
  // A reply that came after this would be taken for the answer to the next request, so the stream
  // cannot be kept.
  co_return failure(stream ? drop(late) : late);
}

Task<Result<>> RelayLink::authenticate(const Identity& identity, RelaySession& session, const ReplyBounds& bounds) {
  CO_TRY_ASSIGN(const ServerMsg greeting, co_await read_frame());
  const auto* challenge = std::get_if<server_msg::Challenge>(&greeting);
  if (!challenge) co_return fail("expected challenge, got {}", greeting.debug_text());
  const std::optional<Bytes> nonce = from_hex(challenge->nonce);
  if (!nonce) co_return fail("bad nonce");

  const Bytes& public_key = identity.keys.public_;
  CO_TRY_ASSIGN(const Bytes signature, identity_sign(identity, auth_message(*nonce, public_key)));
  const client_msg::Auth auth{.public_key = to_hex(public_key), .signature = to_hex(signature)};
  CO_TRY_ASSIGN(const ServerMsg reply, co_await round_trip(auth, session, bounds));
  const auto* authed = std::get_if<server_msg::Authed>(&reply);
  if (!authed) co_return fail("expected auth reply, got {}", reply.debug_text());

  relay_sync = authed->sync;
  // Set only once the relay has accepted us: a link lost before its first login ends as
  // disconnected, a later one as reconnecting.
  reconnect = true;
  state = LinkState::connected;
  co_return ok();
}

Task<Result<ServerMsg>> RelayLink::read_frame() {
  if (!stream) co_return fail("not connected");
  Result<ServerMsg> msg = co_await read_message(*stream);
  // A frame that arrives but cannot be unpadded or parsed also costs the link.
  if (!msg) co_return failure(drop(msg.error()));
  co_return msg;
}

AppError RelayLink::drop(AppError cause) {
  // Must come before lose(), which overwrites the state.
  loss_unreported = loss_unreported || connected();
  lose();
  return cause;
}

void RelayLink::lose() {
  stream.reset();
  relay_sync = false;
  state = reconnect ? LinkState::reconnecting : LinkState::disconnected;
}

bool RelayLink::reconnect_due(std::chrono::steady_clock::time_point now) {
  // The first attempt is due at once. After one at 10 s, a call at 12 s answers false and one at
  // 13 s true. Answering true records the attempt.
  if (!reconnect || (last_reconnect && now - *last_reconnect < reconnect_interval)) return false;
  last_reconnect = now;
  return true;
}

}  // namespace mirelan
