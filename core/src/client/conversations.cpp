// The held conversations: their group ids, and finding, adding and forgetting one.
#include <algorithm>

#include "base/hex.hpp"
#include "client/client.hpp"

namespace mirelan {

// Its keys go and its history stays. The name is this relay's alone: another relay's conversation of the same name
// stays as it is.
void Client::forget_conversation(const std::string& name, WhatWaits what_waits) {
  if (const ConversationGroup* conversation = session_.find_conversation(name)) {
    journal_.unheard_queries.erase(group_id_hex(*conversation));
    mls_delete_group(identity_, mls_group_id(*conversation));
  }
  // Left in the queue, a message would be encrypted anew for whichever group takes this name next.
  for (const QueuedMessage& message : session_.forget(name)) report_undelivered(message.place);
  // Lines and files that wait for the relay's word on their sender would otherwise show, or be fetched, after "left".
  if (what_waits == WhatWaits::goes) here().forget(name);
  dirty_ = true;
}

RelayRecord& Client::here() {
  RelayRecord& record = relays_[session_.pin];
  record.names.own(identity_.nick, account_id_);
  return record;
}

}  // namespace mirelan
