// The held conversations: their group ids, and finding, adding and forgetting one.
#include <algorithm>

#include "base/hex.hpp"
#include "client/client.hpp"

namespace mirelan {

// Its keys go and its history stays. The name is this relay's alone: another relay's conversation of the same name
// stays as it is.
void Client::forget_conversation(const std::string& name, WhatWaits what_waits) {
  if (const ConversationGroup* conversation = scope_.session.find_conversation(name)) {
    journal_.unheard_queries.erase(group_id_hex(*conversation));
    mls_delete_group(identity_, mls_group_id(*conversation));
  }
  // Left in the queue, a message would be encrypted anew for whichever group takes this name next.
  for (const QueuedMessage& message : scope_.forget(name, what_waits)) report_undelivered(message.place);
  dirty_ = true;
}

// The own nick is the user's on every relay.
RelayRecord& Client::here() {
  RelayRecord& record = scope_.record();
  record.names.own(identity_.nick, account_id_);
  return record;
}

}  // namespace mirelan
