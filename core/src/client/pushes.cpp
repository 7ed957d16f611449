// What others send arrives as pushes, which are applied one at a time in the order in which they came.
#include "base/base64.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

bool is_wrong_epoch(std::string_view error_text) { return error_text.contains("WrongEpoch"); }

}  // namespace

// Anybody can send a push that fails, so that is only a line. A lost link leaves the rest for the next one. The
// requests that applying itself makes only add to the queue. A file whose line is due goes first, and what waited for
// the relay's word on a claim, and may now be shown, last.
Task<Result<>> Client::apply_queued_pushes() {
  if (std::exchange(applying_pushes_, true)) co_return ok();
  bool applied_any = false;
  for (; link_.connected(); applied_any = true) {
    if (const std::optional<size_t> file = here().next_file()) {
      co_await receive_file(*file);
      continue;
    }
    if (const std::optional<size_t> oldest = here().claims.overflowing()) {
      co_await release_claim(*oldest);
      continue;
    }
    if (!scope_.session.pushes.empty()) {
      Push push = std::move(scope_.session.pushes.front());
      scope_.session.pushes.pop_front();
      const Result<> applied = std::holds_alternative<server_msg::Direct>(push)
                                   ? co_await apply_direct(std::get<server_msg::Direct>(std::move(push)))
                                   : co_await apply_delivery(std::get<server_msg::Delivery>(std::move(push)));
      if (!applied && link_.connected()) push_system_line(LineKind::fail, status_target, applied.error().text());
      continue;
    }
    const std::optional<size_t> ready = here().next_ready(trust_);
    if (!ready) break;
    co_await release_claim(*ready);
  }
  applying_pushes_ = false;
  name_queries();  // also after an answer that let nothing through yet
  co_return applied_any ? save_if_dirty() : ok();
}

// A message for a group that a waiting Welcome may bring or replace waits behind it.
Task<Result<>> Client::apply_delivery(server_msg::Delivery delivery, bool first_time) {
  std::optional<Bytes> message = from_base64(delivery.blob);
  if (!message) co_return fail("bad delivery encoding");
  if (first_time) {
    dirty_ = true;
    if (here().pushes.is_repeat(delivery.blob)) co_return ok();
  }
  if (first_time && delivery.kind != "welcome") {
    AwaitedClaim waiting{.delivery = std::move(delivery)};
    if (here().claims.holds_up(waiting)) {
      here().claims.add(std::move(waiting));
      dirty_ = true;
      co_return ok();
    }
    delivery = *std::move(waiting.delivery);
  }
  if (delivery.kind == "welcome") co_return co_await apply_welcome_delivery(delivery.group_id, *std::move(message));
  if (ConversationGroup* conversation = scope_.session.find_conversation_by_id(delivery.group_id)) {
    apply_group_message(*conversation, delivery, *message, !first_time);
  }
  co_return ok();
}

// A message that waited for its group's Welcome and cannot be read came before we joined: it was not for us, as it
// would not have been had nothing waited.
void Client::apply_group_message(ConversationGroup& conversation, const server_msg::Delivery& delivery,
                                 ByteView message, bool waited) {
  const std::string name = conversation.name;
  Result<IncomingMls> incoming = mls_decode(conversation, identity_, message);
  if (!incoming) {
    if (waited) return;
    const std::string why = incoming.error().text();
    if (delivery.kind == "commit" && is_wrong_epoch(why)) return;
    // The relay's word on who sent it is all there is, and is enough to keep the sender's place.
    return push_line_in_turn(LineKind::fail, name, ascii_lower(delivery.from), "decrypt failed: " + why);
  }
  journal_.unheard_queries.erase(group_id_hex(conversation));
  if (auto* chat = std::get_if<incoming_mls::Chat>(&*incoming)) return apply_chat(name, std::move(*chat));

  // Members remove only those who left. So this is a departure that our return has overtaken, and we knock again.
  if (is_channel(name) && mls_was_removed(conversation)) {
    forget_conversation(name, WhatWaits::stays);
    scope_.session.pending_joins.insert(name);
    push_waiting_line(name);
  }
}

// The nick in a payload is its sender's claim. A line under a nick that the relay has not been asked about waits for
// its answer, so that it shows bare only for the nick's holder, and the later lines of its conversation wait behind it.
void Client::apply_chat(const std::string& name, incoming_mls::Chat chat) {
  auto& [payload, sender] = chat;
  if (payload.kind == "topic") {
    RelayNames& names = here().names;
    if (!names.needs_asking(payload.nick, sender, trust_) && check_nick(payload.nick)) {
      names.claim(payload.nick, sender, trust_);
    }
    return push_line_in_turn(LineKind::sys, name, sender, "topic: " + payload.text);
  }
  if (payload.kind == "file" && !payload.file) return;
  AwaitedClaim line{.nick = std::move(payload.nick),
                    .account = sender,
                    .conversation = name,
                    .is_action = payload.kind == "me",
                    .text = std::move(payload.text),
                    .file = std::move(payload.file)};
  if (payload.kind == "file") line.text.clear();
  if (here().must_wait(line, trust_)) {
    dirty_ = true;
    return here().claims.add(std::move(line));
  }
  show_line(line);
}

// A line about what an account sent keeps its place behind that account's lines that wait, as they do.
void Client::push_line_in_turn(LineKind kind, const std::string& conversation, const std::string& account,
                               std::string text) {
  AwaitedClaim line{.account = account, .conversation = conversation, .text = std::move(text), .notice = kind};
  if (here().claims.holds_up(line)) {
    dirty_ = true;
    return here().claims.add(std::move(line));
  }
  show_line(line);
}

// A file's line is written once its content is in.
void Client::show_line(const AwaitedClaim& line) {
  if (line.notice) return push_system_line(*line.notice, line.conversation, line.text);
  if (check_nick(line.nick)) here().names.claim(line.nick, line.account, trust_);
  if (line.file) {
    here().files.push_back({.conversation = line.conversation, .sender = line.account, .meta = *line.file});
    dirty_ = true;
  } else if (!line.conversation.empty()) {
    push_line(line.is_action ? LineKind::me : LineKind::msg, line.conversation,
              here().names.display_name(line.account, trust_), line.text);
  }
}

Task<> Client::release_claim(size_t index) {
  AwaitedClaim claim = here().claims.take(index);
  dirty_ = true;
  Result<> applied = ok();
  if (claim.delivery) {
    applied = co_await apply_delivery(*std::move(claim.delivery), false);
  } else if (claim.direct) {
    applied = co_await apply_direct(*std::move(claim.direct), false);
  } else {
    co_return show_line(claim);
  }
  if (!applied && link_.connected()) push_system_line(LineKind::fail, status_target, applied.error().text());
}

// One question. What it lets through, and the queries that it names, follow when pushes are next applied.
Task<Result<>> Client::ask_who_holds(size_t index) {
  const std::string nick = here().claims[index].nick;
  const std::string claimant = here().claims[index].account;
  const Result<ServerMsg> reply = co_await round_trip(client_msg::LookupNick{nick});
  if (!reply && link_.ends_operation(reply.error())) {
    if (!link_.stream) {
      here().claims.count_lost_link(index);
      dirty_ = true;
    }
    co_return failure(reply.error());
  }
  const std::optional<std::string> account = reply ? holder_named_in(*reply) : std::nullopt;
  if (!here().names.answered(nick, claimant, account, trust_, [this] { return scope_.session.member_accounts(); })) {
    push_system_line(LineKind::warn, status_target,
                     fmt::format("the relay named another account for {}, whose key you have verified", nick));
  }
  co_return ok();
}

}  // namespace mirelan
