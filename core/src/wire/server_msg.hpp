// The messages that a relay sends. Reading checks their shape only; whoever uses a field checks its content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "wire/records.hpp"

namespace mirelan {
namespace server_msg {

// The first message on a new link. The nonce is in hex.
struct Challenge {
  std::string nonce;
};
BOOST_DESCRIBE_STRUCT(Challenge, (), (nonce))

struct Authed {
  std::string account_id;
  bool sync = false;

  static constexpr std::string_view defaults_from = "sync";
};
BOOST_DESCRIBE_STRUCT(Authed, (), (account_id, sync))

struct Ok {};
BOOST_DESCRIBE_STRUCT(Ok, (), ())

struct GroupRegistered {
  std::string group_id;
  bool created = false;
};
BOOST_DESCRIBE_STRUCT(GroupRegistered, (), (group_id, created))

struct KeyPackage {
  std::string account_id;
  std::string package;
};
BOOST_DESCRIBE_STRUCT(KeyPackage, (), (account_id, package))

struct Account {
  std::string account_id;
  std::string public_key;
};
BOOST_DESCRIBE_STRUCT(Account, (), (account_id, public_key))

struct NickAccount {
  std::string nick;
  std::string account_id;
};
BOOST_DESCRIBE_STRUCT(NickAccount, (), (nick, account_id))

struct GroupStatus {
  std::string group_id;
  bool exists = false;
};
BOOST_DESCRIBE_STRUCT(GroupStatus, (), (group_id, exists))

struct JoinRequests {
  std::string group_id;
  std::vector<std::string> accounts;
};
BOOST_DESCRIBE_STRUCT(JoinRequests, (), (group_id, accounts))

struct Invites {
  std::vector<ChannelInvite> channels;
};
BOOST_DESCRIBE_STRUCT(Invites, (), (channels))

struct Parts {
  std::string group_id;
  std::vector<std::string> accounts;
};
BOOST_DESCRIBE_STRUCT(Parts, (), (group_id, accounts))

// This and Direct are pushes: they answer nothing, and may come before any reply.
struct Delivery {
  std::string group_id;
  std::string from;
  std::string blob;
  std::string kind;
};
BOOST_DESCRIBE_STRUCT(Delivery, (), (group_id, from, blob, kind))

struct Direct {
  std::string from;
  std::string blob;
  std::string kind;
};
BOOST_DESCRIBE_STRUCT(Direct, (), (from, blob, kind))

struct Mailbox {
  std::vector<MailboxItem> items;
};
BOOST_DESCRIBE_STRUCT(Mailbox, (), (items))

struct Pong {};
BOOST_DESCRIBE_STRUCT(Pong, (), ())

struct Presence {
  std::string group_id;
  std::vector<std::string> online;
  std::vector<std::string> typing;
};
BOOST_DESCRIBE_STRUCT(Presence, (), (group_id, online, typing))

struct BlobChunk {
  std::string blob_id;
  uint32_t seq = 0;
  bool last = false;
  std::string data;
};
BOOST_DESCRIBE_STRUCT(BlobChunk, (), (blob_id, seq, last, data))

struct Error {
  std::string message;
};
BOOST_DESCRIBE_STRUCT(Error, (), (message))

// The answer to Sync: everything that waits at the relay.
struct Snapshot {
  std::vector<MailboxItem> items;
  std::vector<GroupAccounts> joins;
  std::vector<GroupAccounts> parts;
  std::vector<ChannelInvite> invites;
  std::vector<GroupPresence> presence;
};
BOOST_DESCRIBE_STRUCT(Snapshot, (), (items, joins, parts, invites, presence))

using Kinds =
    std::variant<Challenge, Authed, Ok, GroupRegistered, KeyPackage, Account, NickAccount, GroupStatus, JoinRequests,
                 Invites, Parts, Delivery, Direct, Mailbox, Pong, Presence, BlobChunk, Error, Snapshot>;

}  // namespace server_msg

struct ServerMsg : server_msg::Kinds {
  using variant::variant;
  static constexpr std::string_view tag_key = "t";

  // One line with the kind and every field, for the error about a message that was not expected.
  std::string debug_text() const;
};

Result<ServerMsg> parse_server_msg(ByteView payload);

}  // namespace mirelan
