// What others send arrives as pushes, which are applied one at a time in the order in which they came.
#include <algorithm>

#include "base/base64.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

bool is_wrong_epoch(std::string_view error_text) { return error_text.contains("WrongEpoch"); }

}  // namespace

void Client::queue_mailbox(std::vector<MailboxItem> items) {
  for (auto& [kind, group_id, from, blob] : items) {
    if (kind == "direct" || !group_id) {
      pushes_.emplace_back(server_msg::Direct{std::move(from), std::move(blob), std::move(kind)});
    } else {
      pushes_.emplace_back(
          server_msg::Delivery{*std::move(group_id), std::move(from), std::move(blob), std::move(kind)});
    }
  }
}

// Anybody can send a push that fails, so that is only a line. A lost link leaves the rest for the next one. The
// requests that applying itself makes only add to the queue.
Task<Result<>> Client::apply_queued_pushes() {
  if (std::exchange(applying_pushes_, true)) co_return ok();
  bool applied_any = false;
  for (; connected_; applied_any = true) {
    const auto file = std::ranges::find(journal_.awaited_files, scope_pin_, &AwaitedFile::pin);
    if (file != journal_.awaited_files.end()) {
      co_await receive_file(file - journal_.awaited_files.begin());
      continue;
    }
    if (pushes_.empty()) break;
    Push push = std::move(pushes_.front());
    pushes_.pop_front();
    const Result<> applied = co_await apply_push(std::move(push));
    if (!applied && connected_) push_system_line(LineKind::fail, status_target, applied.error().text());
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
  if (ConversationGroup* conversation = find_conversation_by_id(delivery.group_id)) {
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
    pending_joins_.insert(name);
    push_waiting_line(name);
  }
}

void Client::apply_chat(const std::string& name, incoming_mls::Chat chat) {
  auto& [payload, sender] = chat;
  if (check_nick(payload.nick)) record_nick(payload.nick, sender);
  if (payload.kind == "topic") {
    push_system_line(LineKind::sys, name, "topic: " + payload.text);
  } else if (payload.kind != "file") {
    push_line(payload.kind == "me" ? LineKind::me : LineKind::msg, name, display_name(sender), std::move(payload.text));
  } else if (payload.file) {
    edit_journal().awaited_files.push_back({scope_pin_, name, sender, *std::move(payload.file)});
  }
}

}  // namespace mirelan
