// Everything that the relay keeps from one run to the next.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "relay/rules/blob_store.hpp"
#include "relay/rules/channel.hpp"
#include "relay/rules/mailbox.hpp"

namespace mirelan::relay {

struct Account {
  std::string public_key;  // hex
  std::string nick;
  std::vector<std::string> key_packages;  // oldest first
  Mailbox mailbox;
  std::vector<std::string> receipts;  // digests of its latest Commits and Welcomes, which it may send again
};
BOOST_DESCRIBE_STRUCT(Account, (), (public_key, nick, key_packages, mailbox, receipts))

// A query's id shows whose it is, so it needs neither an owner nor knocks: either party's Welcome (re)opens it.
struct Query {
  std::vector<std::string> parties;  // those of the two who have not left
  std::string newcomer;              // whom the last Welcome went to, if it had no part in the query before

  static constexpr std::string_view defaults_from = "newcomer";
};
BOOST_DESCRIBE_STRUCT(Query, (), (parties, newcomer))

struct State {
  std::map<std::string, Account> accounts;
  std::map<std::string, Channel> channels;
  std::map<std::string, Query> queries;
  BlobStore attachments;
};
BOOST_DESCRIBE_STRUCT(State, (), (accounts, channels, queries, attachments))

std::string write_state(const State& state);
Result<State> parse_state(ByteView text);

}  // namespace mirelan::relay
