// The held conversations: their group ids, and finding, adding and forgetting one.
#include <algorithm>

#include "base/hex.hpp"
#include "client/client.hpp"

namespace mirelan {

// These two also find a group that was stored before a pin came into scope.
Result<std::optional<ConversationGroup>> Client::load_channel_group(const std::string& name) const {
  TRY_ASSIGN(auto scoped, mls_load_group(identity_, name, session_.channel_group_id(name)));
  if (scoped) return scoped;
  return mls_load_group(identity_, name, channel_group_id_v1(name));
}

Result<std::optional<ConversationGroup>> Client::load_query_group(const std::string& name,
                                                                  std::string_view account) const {
  TRY_ASSIGN(auto scoped, mls_load_group(identity_, name, session_.query_group_id(account_id_, account)));
  if (scoped) return scoped;
  return mls_load_group(identity_, name, dm_group_id_v1(account_id_, account));
}

void Client::hold(ConversationGroup conversation) {
  session_.hold(std::move(conversation));
  dirty_ = true;
}

// Begins a conversation of which we are the only member.
Result<> Client::found_conversation(const std::string& name, ByteView group_id) {
  TRY_ASSIGN(ConversationGroup conversation, mls_create_group(identity_, name, group_id, unix_now()));
  hold(std::move(conversation));
  return ok();
}

bool Client::is_saved_under(std::string_view pin, std::string_view name) const {
  const auto list = vault_.conversations_by_pin.find(pin);
  return list != vault_.conversations_by_pin.end() && std::ranges::count(list->second, name) != 0;
}

// Its keys go and its history stays.
void Client::forget_conversation(const std::string& name) {
  if (const ConversationGroup* conversation = session_.find_conversation(name)) {
    const std::string group_id = group_id_hex(*conversation);
    if (session_.typing_notice && session_.typing_notice->group_id == group_id) session_.typing_notice.reset();
    journal_.unheard_queries.erase(group_id);
    mls_delete_group(identity_, mls_group_id(*conversation));
    session_.groups.erase(name);
  }
  // Left in the queue, a message would be encrypted anew for whichever group takes this name next.
  std::erase_if(session_.outbox, [&](const QueuedMessage& message) {
    if (message.place.target == name) report_undelivered(message.place);
    return message.place.target == name;
  });
  session_.pending_joins.erase(name);
  std::erase(vault_.pending_joins, name);
  // All relays share this entry, and without it a query of that name on another could not be loaded.
  const auto needs_it = [&](const auto& list) {
    return list.first != session_.pin && is_saved_under(list.first, name);
  };
  if (std::ranges::none_of(vault_.conversations_by_pin, needs_it)) vault_.query_account.erase(name);
  dirty_ = true;
}

}  // namespace mirelan
