// Everything that the client keeps between runs: the plaintext of the vault file and of the state file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "identity.hpp"
#include "json/record.hpp"
#include "vault/records.hpp"

namespace mirelan {

template <class Value>
using TextMap = std::map<std::string, Value, std::less<>>;

// What one relay has said, the queries held there, and what waits there. A relay's word holds on that relay only.
struct StoredRelay {
  TextMap<std::string> nick_by_account;      // vouched for there
  TextMap<std::string> query_account;        // by query name: the peer's account id
  std::vector<std::string> strangers;        // accounts whose queries the user has taken no part in, oldest first
  std::vector<std::string> pending_joins;    // channels that wait for admission
  std::vector<std::string> replaced_groups;  // ids of the groups that a Welcome replaced since its last departures
  // By account: the nick under which its opening of a query was refused for the key on record, its group set aside.
  TextMap<std::string> refused_openings;

  static constexpr std::string_view defaults_from = "nick_by_account";

  bool operator==(const StoredRelay&) const = default;
};
BOOST_DESCRIBE_STRUCT(StoredRelay, (),
                      (nick_by_account, query_account, strangers, pending_joins, replaced_groups, refused_openings))

// A conversation as one relay holds it, since "#mirelan" is on every relay: the relay's pin as its lines are stored
// under it, absent for those stored under none.
struct StoredConversation {
  std::string target;
  std::optional<std::string> pin;
  std::optional<std::string> server;  // of older vaults, which named the relay by its address: read into `pin`

  static constexpr std::string_view defaults_from = "pin";

  auto operator<=>(const StoredConversation&) const = default;
};
BOOST_DESCRIBE_STRUCT(StoredConversation, (), (target, pin, server))

struct VaultPlain {
  std::optional<StoredIdentity> identity;
  StoragePairs storage;                    // the MLS key store
  std::vector<std::string> conversations;  // the channels and queries held at the last save
  std::vector<HistoryLine> history;        // oldest first
  TextMap<std::string> pins;               // by relay address
  TextMap<std::string> tofu;               // by nick: the fingerprint first seen for it
  std::optional<std::string> server;       // the current relay's address
  std::optional<SecretText> files_key;     // in hex
  TextMap<std::string> query_account;      // of older vaults, shared by all relays: see `relays`
  TextMap<std::string> nick_by_account;    // of older vaults, shared by all relays: see `relays`
  std::vector<std::string> pending_joins;  // of older vaults, on the relay that the journal names: see `relays`
  std::vector<SavedServer> servers;
  std::optional<std::string> home_pin;  // of the first relay that was ever current
  TextMap<std::vector<std::string>> conversations_by_pin;
  std::vector<std::string> took_part;    // of older vaults, by name alone: see `took_part_in`
  std::vector<std::string> verified;     // nicks whose trust record the user has checked with "/verify"
  TextMap<StoredRelay> relays;           // by pin
  std::vector<std::string> unconfirmed;  // verified nicks whose record no key seen under them has matched yet
  // The conversations whose lines the user keeps before those of strangers.
  std::vector<StoredConversation> took_part_in;

  static constexpr std::string_view defaults_from = "server";

  bool operator==(const VaultPlain&) const = default;
};
BOOST_DESCRIBE_STRUCT(VaultPlain, (),
                      (identity, storage, conversations, history, pins, tofu, server, files_key, query_account,
                       nick_by_account, pending_joins, servers, home_pin, conversations_by_pin, took_part, verified,
                       relays, unconfirmed, took_part_in))

}  // namespace mirelan
