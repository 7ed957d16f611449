// The records in the lists of a relay's messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace mirelan {

// A stored message: for the account itself when its kind is "direct" or it has no group, else for that group.
struct MailboxItem {
  std::string kind;
  std::optional<std::string> group_id;
  std::string from;
  std::string blob;
};
BOOST_DESCRIBE_STRUCT(MailboxItem, (), (kind, group_id, from, blob))

struct ChannelInvite {
  std::string group_id;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(ChannelInvite, (), (group_id, name))

// Those who ask to join a group, or those who left it.
struct GroupAccounts {
  std::string group_id;
  std::vector<std::string> accounts;
};
BOOST_DESCRIBE_STRUCT(GroupAccounts, (), (group_id, accounts))

struct GroupPresence {
  std::string group_id;
  std::vector<std::string> online;
  std::vector<std::string> typing;
};
BOOST_DESCRIBE_STRUCT(GroupPresence, (), (group_id, online, typing))

}  // namespace mirelan
