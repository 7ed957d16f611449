// The relay's session: what belongs to the relay whose pin is in scope. It is replaced whole when another relay comes
// into scope, so that nothing of one relay outlives it.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/journal.hpp"
#include "client/relay_queries.hpp"
#include "client/request_turns.hpp"
#include "conversation/chat_payload.hpp"
#include "conversation/group.hpp"
#include "vault/vault_plain.hpp"
#include "wire/client_msg.hpp"
#include "wire/server_msg.hpp"

namespace mirelan {

using Push = std::variant<server_msg::Delivery, server_msg::Direct>;
using ConversationIndex = TextMap<std::string>;  // group id in hex to name

// A message keeps its plaintext while it waits, since its group may move on before its turn comes.
struct QueuedMessage {
  UnsentMessage place;
  ChatPayload payload;
  client_msg::Fanout request;
  Bytes epoch;  // the epoch authenticator of the group as `request` was encrypted
};

std::string group_id_hex(GroupView group);

// What the status view says while the relay's invites name something that cannot be a channel.
inline constexpr char dropped_invite_line[] = "dropped an invite that names no valid channel";

// The relay names accounts in the one form that it derives from their keys. Whatever else it puts there names
// nobody, and is left out before it can reach a request or a line.
std::vector<std::string> named_accounts(std::vector<std::string> accounts);

struct RelaySession {
  // The conversations of that relay, and what waits to go to it or to be applied.
  std::string pin;  // empty while no pinned relay is in scope
  TextMap<ConversationGroup> groups;
  std::set<std::string> pending_joins;
  std::deque<QueuedMessage> outbox;
  std::optional<client_msg::Typing> typing_notice;
  RequestTurns turns;  // of the heartbeat's one more request
  std::deque<Push> pushes;

  // What that relay last reported.
  std::vector<ChannelInvite> invites;
  std::set<std::string> online;
  TextMap<std::vector<std::string>> typing;

  std::set<std::pair<std::string, std::string>> reported;  // failures that every sync step would repeat
  TextMap<Bytes> full_groups;                              // by name, the epoch in which a Welcome did not fit

  Bytes channel_group_id(std::string_view name) const;
  Bytes query_group_id(std::string_view own_account, std::string_view account) const;
  // A conversation's group as the key store has it. These also find one stored before a pin came into scope.
  Result<std::optional<ConversationGroup>> load_channel(const Identity& identity, const std::string& name) const;
  Result<std::optional<ConversationGroup>> load_query(const Identity& identity, const std::string& name,
                                                      std::string_view account) const;
  // Loads the conversations of a saved list: all or nothing, since the next save would take a part for the whole list.
  Result<> load(const Identity& identity, const std::vector<std::string>& names, const RelayQueries& queries);
  // Begins a conversation of which we are the only member.
  Result<> found(Identity& identity, const std::string& name, ByteView group_id, uint64_t now);
  ConversationGroup* find_conversation(std::string_view name);
  ConversationGroup* find_conversation_by_id(std::string_view group_id);
  ConversationIndex group_ids_hex() const;
  void hold(ConversationGroup conversation);
  bool holds_channel(const std::string& name) const;
  // The name of the open query with this account: of two, the one whose group is held.
  std::optional<std::string> query_with(const RelayQueries& queries, std::string_view account) const;
  // When both sides open a query at once, each gets the other's Welcome, and the lower account id keeps its group.
  bool crosses_own_opening(std::string_view own_account, const std::string& from,
                           const std::set<std::string>& unheard_queries) const;
  // Stores the group of a query whose name is refused, and holds it under none.
  Result<> set_aside(Identity& identity, StagedWelcome staged);
  // The group set aside for a query with the account whose key has this fingerprint, while that key is the peer's in
  // it and nothing holds it.
  Result<std::optional<ConversationGroup>> load_set_aside(const Identity& identity, std::string_view fingerprint) const;
  // The accounts that the held conversations have as members, and whether one has this account or this key.
  std::set<std::string, std::less<>> member_accounts() const;
  bool has_member(std::string_view account) const;
  bool holds_key(std::string_view fingerprint) const;
  bool expects_welcome(const std::string& channel) const;
  // Whether the user has joined, or waits to join, a channel. Anybody can enter the default channel, and it is entered
  // unasked; a query can be opened by anybody too.
  bool took_part(std::string_view target) const;

  void queue_mailbox(std::vector<MailboxItem> items);
  void set_presence(const ConversationIndex& index, std::vector<GroupPresence> presence);
  // Takes the invites that the relay reports, but for those whose name breaks the rules for channels, which could
  // pass for a notice of the client's own or turn the text around them. Says whether any was dropped.
  bool take_invites(std::vector<ChannelInvite> offered);
  // The queue with the typing notice that would follow it, both left empty.
  std::deque<QueuedMessage> take_outbox();

  // A conversation renamed, or forgotten: whatever of it the session holds, under its name or its group's, follows
  // or goes. Forgetting answers the messages that were still to be sent to it.
  void rename(const std::string& from, const std::string& to);
  std::deque<QueuedMessage> forget(const std::string& name);

  // Notes a failure, and says whether it is to be told: once, while the memory of them has room.
  bool note_failure(const std::string& target, const std::string& what);
  void forget_failure(const std::string& target, const std::string& what);
};

}  // namespace mirelan
