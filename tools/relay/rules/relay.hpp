// The relay's rules: a request and the time go in, a reply comes out. Nothing here touches a network or a disk.
//
// A link may break at any moment, and a client may die at any moment, so:
//  - Nothing is pushed. Letters leave in the replies to sync, fetch_mailbox and fetch_group, and are dropped only
//    when a further request on the same link shows that the client has saved them.
//  - Being a member begins with the Welcome and ends with leaving. Links and subscriptions have no part in it.
//  - A Commit or Welcome that comes a second time is acknowledged and not passed on.
//
// A client takes an error that speaks of a connection or of timing out for a broken link. No refusal here does.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "relay/rules/state.hpp"
#include "wire/client_msg.hpp"
#include "wire/server_msg.hpp"

namespace mirelan::relay {

struct Limits {
  size_t accounts = 1'024;
  size_t channels = 1'024;
  size_t key_packages = 32;        // of one account
  size_t mailbox_size = 64 << 20;  // of one account; strangers may fill only half
  size_t attachments_size = 128 << 20;
};

struct Policy {
  std::string pin;  // of the relay's certificate, from which clients derive their group ids
  bool sync = true;
  Limits limits;
};

class Relay {
 public:
  Relay(Policy policy, State state, Time now);

  // A new link, whose client has to sign `nonce`.
  LinkId open(Bytes nonce);
  void close(LinkId link);

  // Nothing for a link that is closed, which it also is once its account has logged in on another.
  std::optional<ServerMsg> handle(LinkId link, ClientMsg request, Time now);

  // Empty until the link has logged in.
  std::string account_of(LinkId link) const;
  const State& state() const { return state_; }

 private:
  struct Session {
    LinkId link = 0;
    Bytes nonce;
    std::string account;
    Time now;                         // of the request at hand
    uint64_t handed = 0;              // the last letter in a reply that the client has yet to confirm
    std::optional<Letter> departure;  // handed out in this round
    bool has_synced = false;
    std::string typing_in;
    Time typing_until;
  };
  using Reply = Result<ServerMsg>;

  // Links and accounts: relay.cpp
  Reply dispatch(Session& from, ClientMsg& request);
  Reply on(Session& from, const client_msg::Auth& request);
  Reply on(Session& from, const client_msg::ClaimNick& request);
  Reply on(Session& from, const client_msg::LookupNick& request);
  Reply on(Session& from, const client_msg::LookupAccount& request);
  Reply on(Session& from, client_msg::PublishKeyPackage& request);
  Reply on(Session& from, const client_msg::FetchKeyPackage& request);
  Reply on(Session& from, client_msg::PutBlob& request);
  Reply on(Session& from, const client_msg::GetBlob& request);
  Reply on(Session&, const client_msg::Cover&) { return server_msg::Ok{}; }
  Reply on(Session&, const client_msg::Ping&) { return server_msg::Pong{}; }
  Result<Account*> find_account(const std::string& account);
  const std::string* owner_of(const std::string& nick) const;
  const Session* session_of(const std::string& account) const;
  Mailbox& mailbox_of(const std::string& account) { return state_.accounts.at(account).mailbox; }

  // Coming and going: membership.cpp
  Reply on(Session& from, const client_msg::RegisterGroup& request);
  Reply on(Session& from, const client_msg::GroupStatus& request);
  Reply on(Session& from, const client_msg::JoinRequest& request);
  Reply on(Session& from, const client_msg::InviteChannel& request);
  Reply on(Session& from, const client_msg::DeclineInvite& request);
  Reply on(Session&, const client_msg::Subscribe&) { return server_msg::Ok{}; }
  Reply on(Session& from, const client_msg::PartNotice& request);
  Reply on(Session& from, const client_msg::Unsubscribe& request);
  void leave(const std::string& account, const std::string& group_id);
  void leave_query(const std::string& account, const std::string& group_id);
  Channel* find_channel(const std::string& group_id);
  bool is_party(const std::string& account, const std::string& group_id) const;
  bool has_yet_to_hear_of(const std::string& account, const std::string& group_id);

  // Taking messages in: posting.cpp
  Reply on(Session& from, client_msg::Fanout& request);
  Reply on(Session& from, client_msg::Direct& request);
  Result<> post_to_channel(Channel& channel, const Letter& letter);
  Result<> post_to_query(Letter letter);
  Result<> post_welcome(const std::string& to, Letter letter);
  Result<> post(const std::string& to, Letter letter, size_t limit);
  void deliver(Channel& channel, const std::string& member, const Letter& letter);

  // Handing things out: rounds.cpp
  Reply on(Session& from, const client_msg::Sync& request);
  Reply on(Session& from, const client_msg::FetchMailbox& request);
  Reply on(Session& from, const client_msg::FetchGroup& request);
  Reply on(Session& from, const client_msg::FetchJoinRequests& request);
  Reply on(Session& from, const client_msg::FetchParts& request);
  Reply on(Session& from, const client_msg::ListInvites& request);
  Reply on(Session& from, const client_msg::FetchPresence& request);
  Reply on(Session& from, const client_msg::Typing& request);
  void begin_round(Session& from);
  void finish_round(Session& from);
  Batch hand_out_letters(Session& from);
  std::vector<Duty> hand_out_duties(Session& from, const std::string& group_id, std::optional<Errand> only);
  std::vector<ChannelInvite> invites_of(const std::string& account) const;
  std::optional<GroupPresence> presence_in(const Session& from, const std::string& group_id);

  Policy policy_;
  State state_;
  std::map<LinkId, Session> sessions_;
  LinkId last_link_ = 0;
};

}  // namespace mirelan::relay
