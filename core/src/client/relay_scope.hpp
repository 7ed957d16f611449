// The relay in scope, and what is kept of every relay. A relay is its pin: the address is only how it was reached
// this time. The relay in scope is one pin with the address that reached it, its live session and its record; it
// changes only when a login to another relay succeeds, or when the user removes it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/relay_records.hpp"
#include "client/relay_session.hpp"
#include "identity.hpp"

namespace mirelan {

// Whether what waits to be written into a conversation goes when it is forgotten. It stays for a channel that we are
// still in, and knock on again at once.
enum class WhatWaits { goes, stays };

class RelayScope {
 public:
  RelayScope() = default;
  explicit RelayScope(RelayRecords records) : records_(std::move(records)) {}

  // The pin of the relay in scope, or nothing while none is.
  std::optional<std::string> relay() const;
  const std::string& pin() const { return session.pin; }
  const std::optional<std::string>& addr() const { return addr_; }

  // Its record, and those of all relays.
  RelayRecord& record() { return records_[session.pin]; }
  const RelayRecord& record() const { return record_of(records_, session.pin); }
  const RelayRecords& records() const { return records_; }
  RelayRecords& records() { return records_; }

  // A session for the relay with this pin, with its conversations loaded, beside the one in scope, which goes on as it
  // is. For the relay in scope while its conversations are loaded, it only gathers what the relay pushes meanwhile.
  // `older_list` stands for a record that has no list of its own.
  Result<RelaySession> stage(const Identity& identity, const std::string& pin,
                             const std::vector<std::string>& older_list) const;
  // The staged session's relay comes into scope, reached at `addr`. What the one before held goes into its record,
  // but for the messages that it still had to send, which are answered.
  std::deque<QueuedMessage> enter(RelaySession staged, std::optional<std::string> addr);
  // The relay stays in scope, with none of its conversations loaded and its lists as they were kept.
  void unload();
  // No relay is in scope. What is kept of the one that was stays in its record.
  void leave();

  // Whatever the relay in scope keeps of a conversation, in its session and in its record, follows it to its new name.
  void rename(const std::string& from, const std::string& to);
  // Or goes: the messages that were still to be sent to it are answered.
  std::deque<QueuedMessage> forget(const std::string& name, WhatWaits what_waits);

  // A query whose opening was refused under the nick, now that the key in its group is the record there: it is held
  // under the name that its opening would take now, unless another's query has that, and the next step lists it.
  // Answers the name.
  std::string take_in_refused(ConversationGroup refused, const std::string& nick, const std::string& account,
                              const TrustRecords& trust);

  // What is saved of all relays. The relay in scope's lists are taken from its session first.
  TextMap<StoredRelay> stored_records();
  TextMap<std::vector<std::string>> stored_conversation_lists();
  StoredJournal stored_journal(const Journal& shared) const;

  RelaySession session;  // of the relay in scope; its pin is empty while none is

 private:
  void remember();

  RelayRecords records_;  // by pin
  std::optional<std::string> addr_;
  bool loaded_ = false;  // whether the session has the conversations of the relay, to take its lists from
};

}  // namespace mirelan
