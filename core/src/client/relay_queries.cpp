/*
 * Keeps the queries of one relay in a map from query name to peer account, so a search by account
 * walks the whole map. Beside it stand the strangers, oldest first, and the nicks of their refused
 * openings. A refusal is kept only while its account is among the strangers: the constructor and
 * `count_stranger` prune by that list, `refuse` checks it, and `forget_peer` clears both. Which
 * names are held or answered is the caller's knowledge, passed in as a test.
 */
#include "client/relay_queries.hpp"

#include <algorithm>

namespace mirelan {

bool is_named_by_id(std::string_view name, std::string_view account) {
  return name == account || (name.starts_with('@') && name.substr(1) == account);
}

RelayQueries::RelayQueries(TextMap<std::string> peers, std::vector<std::string> strangers, TextMap<std::string> refused)
    : peers_(std::move(peers)), strangers_(std::move(strangers)), refused_(std::move(refused)) {
  std::erase_if(refused_, [&](const auto& opening) { return std::ranges::count(strangers_, opening.first) == 0; });
}

std::optional<std::string> RelayQueries::peer_of(std::string_view name) const {
  const auto open = peers_.find(name);
  if (open == peers_.end()) return std::nullopt;
  return open->second;
}

// With none held, the first name in map order is the answer; a held one replaces it, and of
// several held the last wins.
std::optional<std::string> RelayQueries::name_with(std::string_view account, const Test& is_held) const {
  std::optional<std::string> found;
  for (const auto& [name, peer] : peers_) {
    if (peer == account && (!found || is_held(name))) found = name;
  }
  return found;
}

bool RelayQueries::names_another(std::string_view name, std::string_view account) const {
  const std::optional<std::string> peer = peer_of(name);
  return peer && *peer != account;
}

std::vector<std::string> RelayQueries::named_against(const TrustRecords& trust) const {
  std::vector<std::string> accounts;
  for (const auto& [name, account] : peers_) {
    if (is_named_by_id(name, account) || !trust.contradicts(name, account)) continue;
    if (std::ranges::find(accounts, account) == accounts.end()) accounts.push_back(account);
  }
  return accounts;
}

std::vector<std::pair<std::string, std::string>> RelayQueries::names_left(const Test& is_held) const {
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& [name, account] : peers_) {
    // An account with two queries gets one destination, the name that `name_with` picks. If
    // neither id name is held, account ab12 under "bob" yields (ab12, bob) and (@ab12, bob), and
    // under "ab12" only (@ab12, ab12).
    if (name_with(account, is_held) != name) continue;
    for (std::string kept : {account, "@" + account}) {
      if (!peers_.contains(kept) && !is_held(kept)) moves.emplace_back(std::move(kept), name);
    }
  }
  return moves;
}

void RelayQueries::rename(const std::string& from, const std::string& to) {
  if (auto entry = peers_.extract(from)) {
    entry.key() = to;
    peers_.insert(std::move(entry));
  }
}

void RelayQueries::forget(std::string_view name) {
  if (const auto open = peers_.find(name); open != peers_.end()) peers_.erase(open);
}

std::vector<std::string> RelayQueries::count_stranger(const std::string& account, const Test& took_part) {
  const auto answered = [&](const std::string& peer) {
    return std::ranges::any_of(peers_,
                               [&](const auto& query) { return query.second == peer && took_part(query.first); });
  };
  // Taken out first, a returning account becomes the newest without a duplicate: a list of 32 that
  // has it stays at 32, and nobody gives way.
  std::erase(strangers_, account);
  strangers_.push_back(account);
  std::erase_if(strangers_, answered);
  std::vector<std::string> giving_way;
  // Answered accounts have left by now, so 33 unanswered ones cost only the oldest. Its queries
  // stay in `peers_` until `forget` or `forget_peer` is called.
  while (strangers_.size() > max_strangers) {
    giving_way.push_back(strangers_.front());
    strangers_.erase(strangers_.begin());
  }
  std::erase_if(refused_, [&](const auto& opening) { return std::ranges::count(strangers_, opening.first) == 0; });
  return giving_way;
}

std::vector<std::string> RelayQueries::forget_peer(std::string_view account) {
  std::vector<std::string> names;
  for (const auto& [name, peer] : peers_) {
    if (peer == account) names.push_back(name);
  }
  // Erasing within the loop above would invalidate its iterator.
  for (const std::string& name : names) peers_.erase(name);
  std::erase(strangers_, account);
  forget_refused(account);
  return names;
}

void RelayQueries::refuse(const std::string& account, const std::string& nick) {
  // An account that is not among the strangers is ignored, so `count_stranger` has to come first.
  if (std::ranges::count(strangers_, account) != 0) refused_[account] = nick;
}

bool RelayQueries::was_refused(std::string_view account, std::string_view nick) const {
  const auto refused = refused_.find(account);
  return refused != refused_.end() && refused->second == nick;
}

void RelayQueries::forget_refused(std::string_view account) {
  if (const auto refused = refused_.find(account); refused != refused_.end()) refused_.erase(refused);
}

}  // namespace mirelan
