// What others send arrives as pushes, which are applied one at a time in the order in which they came.
#include <algorithm>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

bool is_wrong_epoch(std::string_view error_text) { return error_text.contains("WrongEpoch"); }

// A relay that cuts the link over every question about a nick holds up no line for longer.
constexpr uint32_t max_links_lost_per_claim = 5;

}  // namespace

// Anybody can send a push that fails, so that is only a line. A lost link leaves the rest for the next one. The
// requests that applying itself makes only add to the queue.
Task<Result<>> Client::apply_queued_pushes() {
  if (std::exchange(applying_pushes_, true)) co_return ok();
  bool applied_any = false;
  for (; link_.connected(); applied_any = true) {
    const auto claim = std::ranges::find(journal_.awaited_claims, session_.pin, &AwaitedClaim::pin);
    if (claim != journal_.awaited_claims.end()) {
      if (!co_await settle_claim(claim - journal_.awaited_claims.begin())) break;
      continue;
    }
    const auto file = std::ranges::find(journal_.awaited_files, session_.pin, &AwaitedFile::pin);
    if (file != journal_.awaited_files.end()) {
      co_await receive_file(file - journal_.awaited_files.begin());
      continue;
    }
    if (session_.pushes.empty()) break;
    Push push = std::move(session_.pushes.front());
    session_.pushes.pop_front();
    const Result<> applied = co_await apply_push(std::move(push));
    if (!applied && link_.connected()) push_system_line(LineKind::fail, status_target, applied.error().text());
  }
  applying_pushes_ = false;
  co_return applied_any ? save_if_dirty() : ok();
}

Task<Result<>> Client::apply_push(Push push) {
  if (auto* direct = std::get_if<server_msg::Direct>(&push)) return apply_direct(std::move(*direct));
  return apply_delivery(std::get<server_msg::Delivery>(std::move(push)));
}

Task<Result<>> Client::apply_delivery(server_msg::Delivery delivery) {
  std::optional<Bytes> message = from_base64(delivery.blob);
  if (!message) co_return fail("bad delivery encoding");
  if (edit_journal().is_repeat(delivery.blob)) co_return ok();
  if (delivery.kind == "welcome") co_return co_await apply_welcome_delivery(delivery.group_id, *std::move(message));
  if (ConversationGroup* conversation = session_.find_conversation_by_id(delivery.group_id)) {
    apply_group_message(*conversation, delivery.kind, *message);
  }
  co_return ok();
}

void Client::apply_group_message(ConversationGroup& conversation, std::string_view kind, ByteView message) {
  const std::string name = conversation.name;
  Result<IncomingMls> incoming = mls_decode(conversation, identity_, message);
  if (!incoming) {
    const std::string why = incoming.error().text();
    if (kind != "commit" || !is_wrong_epoch(why)) push_system_line(LineKind::fail, name, "decrypt failed: " + why);
    return;
  }
  journal_.unheard_queries.erase(group_id_hex(conversation));
  if (auto* chat = std::get_if<incoming_mls::Chat>(&*incoming)) return apply_chat(name, std::move(*chat));

  // Members remove only those who left. So this is a departure that our return has overtaken, and we knock again.
  if (is_channel(name) && mls_was_removed(conversation)) {
    forget_conversation(name);
    session_.pending_joins.insert(name);
    push_waiting_line(name);
  }
}

// The nick in a payload is its sender's claim. A line under a nick that the relay has not been asked about waits for
// its answer, so that it shows bare only for the nick's holder.
void Client::apply_chat(const std::string& name, incoming_mls::Chat chat) {
  auto& [payload, sender] = chat;
  const bool ask_first = names_.needs_asking(payload.nick, sender);
  if (!ask_first && check_nick(payload.nick)) names_.claim(payload.nick, sender);
  if (payload.kind == "topic") {
    push_system_line(LineKind::sys, name, "topic: " + payload.text);
  } else if (payload.kind != "file") {
    AwaitedClaim line{.pin = session_.pin,
                      .nick = std::move(payload.nick),
                      .account = sender,
                      .conversation = name,
                      .is_action = payload.kind == "me",
                      .text = std::move(payload.text)};
    if (!ask_first) return write_chat_line(line);
    edit_journal().awaited_claims.push_back(std::move(line));
  } else if (payload.file) {
    // The file's line is written after the answer: a claim without a conversation only asks.
    if (ask_first)
      edit_journal().awaited_claims.push_back({.pin = session_.pin, .nick = payload.nick, .account = sender});
    edit_journal().awaited_files.push_back({session_.pin, name, sender, *std::move(payload.file)});
  }
}

void Client::write_chat_line(const AwaitedClaim& line) {
  push_line(line.is_action ? LineKind::me : LineKind::msg, line.conversation, display_name(line.account), line.text);
}

// Asks the relay who holds the nick, once for each claim, and then lets through what waited. The request leaves only
// once the claim is saved. Answers false when the claim has to wait for a disk that takes a save, or for a link.
Task<bool> Client::settle_claim(size_t index) {
  const AwaitedClaim claim = journal_.awaited_claims[index];
  if (names_.needs_asking(claim.nick, claim.account)) {
    const Result<ServerMsg> reply = co_await request(client_msg::LookupNick{claim.nick});
    if (!reply && ends_operation(reply.error())) {
      if (link_.stream || ++edit_journal().awaited_claims[index].links_lost < max_links_lost_per_claim) co_return false;
    } else {
      const auto* holder = reply ? std::get_if<server_msg::NickAccount>(&*reply) : nullptr;
      std::optional<std::string> account;
      if (holder && is_account_id(holder->account_id)) account = ascii_lower(holder->account_id);
      names_.answered(claim.nick, claim.account, account);
    }
  }
  std::vector<AwaitedClaim>& awaited = edit_journal().awaited_claims;
  if (index < awaited.size()) awaited.erase(awaited.begin() + static_cast<ptrdiff_t>(index));
  if (!claim.direct) {
    names_.claim(claim.nick, claim.account);  // a claim waits only for a nick that passes `check_nick`
    if (!claim.conversation.empty()) write_chat_line(claim);
    co_return true;
  }
  const Result<> applied = co_await apply_direct(*claim.direct, false);
  if (!applied && link_.connected()) push_system_line(LineKind::fail, status_target, applied.error().text());
  co_return true;
}

}  // namespace mirelan
