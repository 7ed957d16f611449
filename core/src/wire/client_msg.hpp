// The requests that a client sends to its relay. Ids are lower-case hex; blobs, packages and data are Base64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.hpp"

namespace mirelan {
namespace client_msg {

// Both in hex. The signature is over `auth_message`.
struct Auth {
  std::string public_key;
  std::string signature;
};
BOOST_DESCRIBE_STRUCT(Auth, (), (public_key, signature))

struct ClaimNick {
  std::string nick;
};
BOOST_DESCRIBE_STRUCT(ClaimNick, (), (nick))

struct LookupNick {
  std::string nick;
};
BOOST_DESCRIBE_STRUCT(LookupNick, (), (nick))

struct PublishKeyPackage {
  std::string package;
};
BOOST_DESCRIBE_STRUCT(PublishKeyPackage, (), (package))

struct FetchKeyPackage {
  std::string account_id;
};
BOOST_DESCRIBE_STRUCT(FetchKeyPackage, (), (account_id))

struct LookupAccount {
  std::string account_id;
};
BOOST_DESCRIBE_STRUCT(LookupAccount, (), (account_id))

// A query's group has no name and is not public.
struct RegisterGroup {
  std::string group_id;
  std::string name;
  bool public_ = false;
};
BOOST_DESCRIBE_STRUCT(RegisterGroup, (), (group_id, name, public_))

struct GroupStatus {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(GroupStatus, (), (group_id))

struct Subscribe {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(Subscribe, (), (group_id))

struct Unsubscribe {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(Unsubscribe, (), (group_id))

struct JoinRequest {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(JoinRequest, (), (group_id))

struct InviteChannel {
  std::string group_id;
  std::string account_id;
};
BOOST_DESCRIBE_STRUCT(InviteChannel, (), (group_id, account_id))

struct ListInvites {};
BOOST_DESCRIBE_STRUCT(ListInvites, (), ())

struct DeclineInvite {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(DeclineInvite, (), (group_id))

struct FetchJoinRequests {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(FetchJoinRequests, (), (group_id))

// An MLS message for the other members, of kind "app" or "commit".
struct Fanout {
  std::string group_id;
  std::string blob;
  std::string kind;
};
BOOST_DESCRIBE_STRUCT(Fanout, (), (group_id, blob, kind))

// A DirectEnvelope for one account, of kind "direct".
struct Direct {
  std::string to;
  std::string blob;
  std::string kind;
};
BOOST_DESCRIBE_STRUCT(Direct, (), (to, blob, kind))

struct FetchMailbox {};
BOOST_DESCRIBE_STRUCT(FetchMailbox, (), ())

struct FetchGroup {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(FetchGroup, (), (group_id))

struct PartNotice {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(PartNotice, (), (group_id))

struct FetchParts {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(FetchParts, (), (group_id))

// Sent in place of a message, so that silence looks like talk.
struct Cover {};
BOOST_DESCRIBE_STRUCT(Cover, (), ())

struct Ping {};
BOOST_DESCRIBE_STRUCT(Ping, (), ())

struct Typing {
  std::string group_id;
  bool active = false;
};
BOOST_DESCRIBE_STRUCT(Typing, (), (group_id, active))

struct FetchPresence {
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(FetchPresence, (), (group_id))

struct Sync {
  std::vector<std::string> groups;
};
BOOST_DESCRIBE_STRUCT(Sync, (), (groups))

// One chunk of a sealed attachment.
struct PutBlob {
  std::string blob_id;
  uint32_t seq = 0;
  bool last = false;
  std::string data;
};
BOOST_DESCRIBE_STRUCT(PutBlob, (), (blob_id, seq, last, data))

struct GetBlob {
  std::string blob_id;
  uint32_t seq = 0;
};
BOOST_DESCRIBE_STRUCT(GetBlob, (), (blob_id, seq))

using Kinds = std::variant<Auth, ClaimNick, LookupNick, PublishKeyPackage, FetchKeyPackage, LookupAccount,
                           RegisterGroup, GroupStatus, Subscribe, Unsubscribe, JoinRequest, InviteChannel, ListInvites,
                           DeclineInvite, FetchJoinRequests, Fanout, Direct, FetchMailbox, FetchGroup, PartNotice,
                           FetchParts, Cover, Ping, Typing, FetchPresence, Sync, PutBlob, GetBlob>;

}  // namespace client_msg

struct ClientMsg : client_msg::Kinds {
  using variant::variant;
  static constexpr std::string_view tag_key = "t";
};

std::string write_client_msg(const ClientMsg& request);

}  // namespace mirelan
