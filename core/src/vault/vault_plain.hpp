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

struct VaultPlain {
  std::optional<StoredIdentity> identity;
  StoragePairs storage;                    // the MLS key store
  std::vector<std::string> conversations;  // the channels and queries held at the last save
  std::vector<HistoryLine> history;        // oldest first
  TextMap<std::string> pins;               // by relay address
  TextMap<std::string> tofu;               // by nick: the fingerprint first seen for it
  std::optional<std::string> server;       // the current relay's address
  std::optional<SecretText> files_key;     // in hex
  TextMap<std::string> query_account;      // by query name: the peer's account id
  TextMap<std::string> nick_by_account;
  std::vector<std::string> pending_joins;  // channels that wait for admission
  std::vector<SavedServer> servers;
  std::optional<std::string> home_pin;  // of the first relay that was ever current
  TextMap<std::vector<std::string>> conversations_by_pin;
  std::vector<std::string> took_part;  // conversations whose lines the user keeps before those of strangers
  std::vector<std::string> verified;   // nicks whose trust record the user has checked with "/verify"

  static constexpr std::string_view defaults_from = "server";

  bool operator==(const VaultPlain&) const = default;
};
BOOST_DESCRIBE_STRUCT(VaultPlain, (),
                      (identity, storage, conversations, history, pins, tofu, server, files_key, query_account,
                       nick_by_account, pending_joins, servers, home_pin, conversations_by_pin, took_part, verified))

}  // namespace mirelan
