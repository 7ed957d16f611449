// The held conversations: their group ids, and finding, adding and forgetting one.
#include <algorithm>

#include "base/hex.hpp"
#include "client/client.hpp"

namespace mirelan {

Bytes Client::channel_group_id(std::string_view name) const {
  return scope_pin_.empty() ? channel_group_id_v1(name) : channel_group_id_v2(scope_pin_, name);
}

Bytes Client::query_group_id(std::string_view account) const {
  return scope_pin_.empty() ? dm_group_id_v1(account_id_, account) : dm_group_id_v2(scope_pin_, account_id_, account);
}

// These two also find a group that was stored before a pin came into scope.
Result<std::optional<ConversationGroup>> Client::load_channel_group(const std::string& name) const {
  TRY_ASSIGN(auto scoped, mls_load_group(identity_, name, channel_group_id(name)));
  if (scoped) return scoped;
  return mls_load_group(identity_, name, channel_group_id_v1(name));
}

Result<std::optional<ConversationGroup>> Client::load_query_group(const std::string& name,
                                                                  std::string_view account) const {
  TRY_ASSIGN(auto scoped, mls_load_group(identity_, name, query_group_id(account)));
  if (scoped) return scoped;
  return mls_load_group(identity_, name, dm_group_id_v1(account_id_, account));
}

// A conversation that is found is good until the next request, whose pushes may replace or remove it.
ConversationGroup* Client::find_conversation(std::string_view name) {
  const auto found = groups_.find(name);
  return found == groups_.end() ? nullptr : &found->second;
}

ConversationGroup* Client::find_conversation_by_id(std::string_view group_id) {
  for (auto& [name, conversation] : groups_) {
    if (group_id_hex(conversation) == group_id) return &conversation;
  }
  return nullptr;
}

Client::ConversationIndex Client::group_ids_hex() const {
  ConversationIndex index;
  for (const auto& [name, conversation] : groups_) index[group_id_hex(conversation)] = name;
  return index;
}

std::string Client::group_id_hex(GroupView group) { return to_hex(mls_group_id(group)); }

// Takes the place of whatever was held under the same name or the same group id.
void Client::hold(ConversationGroup conversation) {
  const std::string name = conversation.name;
  const Bytes group_id = mls_group_id(conversation);
  std::erase_if(groups_, [&](const auto& held) { return held.first == name || mls_group_id(held.second) == group_id; });
  groups_.emplace(name, std::move(conversation));
  pending_joins_.erase(name);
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
  if (const ConversationGroup* conversation = find_conversation(name)) {
    const std::string group_id = group_id_hex(*conversation);
    if (typing_notice_ && typing_notice_->group_id == group_id) typing_notice_.reset();
    journal_.unheard_queries.erase(group_id);
    mls_delete_group(identity_, mls_group_id(*conversation));
    groups_.erase(name);
  }
  // Left in the queue, a message would be encrypted anew for whichever group takes this name next.
  std::erase_if(outbox_, [&](const QueuedMessage& message) {
    if (message.place.target == name) report_undelivered(message.place);
    return message.place.target == name;
  });
  pending_joins_.erase(name);
  std::erase(vault_.pending_joins, name);
  // All relays share this entry, and without it a query of that name on another could not be loaded.
  const auto needs_it = [&](const auto& list) { return list.first != scope_pin_ && is_saved_under(list.first, name); };
  if (std::ranges::none_of(vault_.conversations_by_pin, needs_it)) vault_.query_account.erase(name);
  dirty_ = true;
}

}  // namespace mirelan
