// The queries held on one relay: the peer of each, and the strangers among them. A query is a group of two, named
// after the peer; until the peer's nick is vouched for, after the peer's account id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/trust_records.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

class RelayQueries {
 public:
  using Test = std::function<bool(const std::string& name)>;

  // Anybody can open a query, and each one held costs its group's state in every save and an entry in every sync.
  static constexpr size_t max_strangers = 32;

  RelayQueries() = default;
  RelayQueries(TextMap<std::string> peers, std::vector<std::string> strangers, TextMap<std::string> refused = {});

  // By name.
  const TextMap<std::string>& peers() const { return peers_; }
  const std::vector<std::string>& strangers() const { return strangers_; }
  const TextMap<std::string>& refused() const { return refused_; }

  std::optional<std::string> peer_of(std::string_view name) const;
  // The name of the open query with this account: of two, one that `is_held` takes.
  std::optional<std::string> name_with(std::string_view account, const Test& is_held) const;
  bool names_another(std::string_view name, std::string_view account) const;
  // The accounts whose query goes by a nick under which another key is on record. Only "/verify" makes it so.
  std::vector<std::string> named_against(const TrustRecords& trust) const;
  // The names under which an account with a query may have left lines, when an earlier query of its closed, each
  // with the name of the query that they go to now: its account id, with and without the "@" of a Welcome that named
  // nothing. A name that a query goes by, or that `is_held` takes, is left alone.
  std::vector<std::pair<std::string, std::string>> names_left(const Test& is_held) const;

  void open(const std::string& name, const std::string& account) { peers_[name] = account; }
  void rename(const std::string& from, const std::string& to);
  void forget(std::string_view name);

  // A query from an account that has just opened one, or been set aside. Answers the accounts whose queries give
  // way to it: the oldest of those that the user has taken no part in, beyond the bound. A wave of strangers so
  // shuts out no contact to come.
  std::vector<std::string> count_stranger(const std::string& account, const Test& took_part);
  // Forgets the account's queries, its place among the strangers and its refused opening. Answers the names that
  // the queries had.
  std::vector<std::string> forget_peer(std::string_view account);

  // A stranger's opening was refused, since the key on record under the nick that it claimed is another's; its group
  // is set aside. The newest of each account is kept while the account counts among the strangers, so that "/verify"
  // can take it in once its key is the record.
  void refuse(const std::string& account, const std::string& nick);
  bool was_refused(std::string_view account, std::string_view nick) const;
  void forget_refused(std::string_view account);

 private:
  TextMap<std::string> peers_;          // by query name: the peer's account id
  std::vector<std::string> strangers_;  // accounts, oldest first
  TextMap<std::string> refused_;        // by account among the strangers: the nick of its refused opening
};

// A query is named after its peer's account, with or without the "@" of a Welcome that named nothing.
bool is_named_by_id(std::string_view name, std::string_view account);

}  // namespace mirelan
