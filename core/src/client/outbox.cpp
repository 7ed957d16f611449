// Messages are never sent as they are written. They wait here for their turn, and one that does not leave is reported.
#include <algorithm>

#include "base/base64.hpp"
#include "client/client.hpp"
#include "json/reflect.hpp"

namespace mirelan {
namespace {

// Nobody keeps the keys of a past epoch, so a message that a Commit has overtaken is encrypted again.
Result<> encrypt_for_current_epoch(RelaySession& session, Identity& identity, QueuedMessage& message) {
  ConversationGroup* conversation = session.find_conversation(message.place.target);
  if (!conversation) return fail("no active conversation");
  Bytes epoch = mls_epoch_authenticator(*conversation);
  if (epoch == message.epoch && !mls_was_removed(*conversation)) return ok();

  TRY_ASSIGN(const Bytes ciphertext, mls_encrypt_chat(*conversation, identity, message.payload));
  message.request = {.group_id = group_id_hex(*conversation), .blob = to_base64(ciphertext), .kind = "app"};
  message.epoch = std::move(epoch);
  return ok();
}

}  // namespace

Result<> Client::send_message(LineKind kind, std::string_view text) {
  if (explain_unusable_target()) return ok();
  TRY(queue_chat(active_, {.kind = std::string(json::name_of(kind)), .text = std::string(text)}));
  history_.mark_taken_part(scope_.relay(), active_);
  push_line(kind, active_, identity_.nick, std::string(text));
  if (kind == LineKind::topic) push_system_line(LineKind::sys, active_, fmt::format("topic: {}", text));
  set_typing(false);
  return save_vault();
}

void Client::set_typing(bool active) {
  const ConversationGroup* conversation = scope_.session.find_conversation(active_);
  if (link_.connected() && conversation)
    scope_.session.typing_notice = {.group_id = group_id_hex(*conversation), .active = active};
}

// Whether the active target takes no messages for a reason that is no failure. A line then says which.
bool Client::explain_unusable_target() {
  if (active_ == status_target) {
    push_system_line(LineKind::sys, status_target, "join a channel or open a query first");
    return true;
  }
  if (!scope_.session.pending_joins.contains(active_)) return false;
  push_waiting_line(active_);
  return true;
}

Result<> Client::queue_chat(const std::string& target, ChatPayload payload) {
  if (!link_.connected()) return fail("not connected");
  payload.nick = identity_.nick;
  payload.ts = unix_now();
  QueuedMessage message{.place = {.target = target, .pin = scope_.relay()}, .payload = std::move(payload)};
  TRY(encrypt_for_current_epoch(scope_.session, identity_, message));
  scope_.session.outbox.push_back(std::move(message));
  return ok();
}

// One request, in turn: the user's oldest message, the typing notice, a question about a nick that a line waits on,
// or, with nothing due, cover where the relay takes snapshots. So a heartbeat that only receives looks like one that
// idles. `asks` is false where only the user's own is to go.
//
// What an answer lets through is shown when the next sync's answer is applied, and saved with it. Until then it waits
// in the journal as saved before the question, so that a heartbeat takes one save however many lines are let through,
// and a crash in between only asks again. Pushes that came with the answer are applied now, as after any request.
Task<Result<>> Client::send_pending(bool asks) {
  const std::optional<size_t> question = asks ? here().next_question(trust_) : std::nullopt;
  const Due due{.message = !scope_.session.outbox.empty(),
                .typing = scope_.session.typing_notice.has_value(),
                .question = question.has_value()};
  switch (scope_.session.turns.next(due)) {
    case Turn::message: co_return co_await send_queued(0);
    case Turn::typing: co_return co_await tell(*std::exchange(scope_.session.typing_notice, std::nullopt));
    case Turn::question:
      CO_TRY(co_await ask_who_holds(*question));
      co_return scope_.session.pushes.empty() ? ok() : co_await apply_queued_pushes();
    case Turn::cover: break;
  }
  if (!link_.relay_sync) co_return ok();
  co_return co_await tell(client_msg::Cover{});
}

// A message is tried once. It stays in the queue until the reply, so that a crash before then reports it too.
Task<Result<>> Client::send_queued(size_t index) {
  if (!link_.stream) co_return fail("not connected");
  CO_TRY(co_await repeat_announcements());
  Result<> sent = encrypt_for_current_epoch(scope_.session, identity_, scope_.session.outbox[index]);
  CO_TRY(save_if_dirty());
  if (sent) {
    if (const auto reply = co_await round_trip(scope_.session.outbox[index].request); !reply)
      sent = failure(reply.error());
  }
  if (!sent) report_undelivered(scope_.session.outbox[index].place);
  scope_.session.outbox.erase(scope_.session.outbox.begin() + static_cast<ptrdiff_t>(index));
  dirty_ = true;

  if (!sent && (!link_.stream || is_connection_error(sent.error()))) co_return sent;
  co_return co_await apply_queued_pushes();
}

Task<Result<>> Client::flush_outbox() {
  if (!link_.connected()) co_return ok();
  while (!scope_.session.outbox.empty() || scope_.session.typing_notice) CO_TRY(co_await send_pending(false));
  co_return ok();
}

Task<Result<>> Client::flush_conversation(std::string name) {
  const auto is_for_it = [&](const QueuedMessage& message) { return message.place.target == name; };
  for (;;) {
    const auto next = std::ranges::find_if(scope_.session.outbox, is_for_it);
    if (next == scope_.session.outbox.end()) co_return ok();
    CO_TRY(co_await send_queued(next - scope_.session.outbox.begin()));
  }
}

void Client::drop_outbox() {
  for (const QueuedMessage& message : scope_.session.take_outbox()) report_undelivered(message.place);
}

// Beside the message's own line, even if another relay has become current since.
void Client::report_undelivered(const UnsentMessage& place) {
  append_history({.kind = LineKind::fail, .target = place.target, .nick = "*", .text = "message was not delivered"},
                 place.pin);
}

}  // namespace mirelan
