#include "client/relay_records.hpp"

#include <algorithm>
#include <utility>

namespace mirelan {
namespace {

void adopt_older_record(VaultPlain& vault, std::vector<std::string> strangers, const std::string& current_pin) {
  TextMap<std::string> unlisted = std::exchange(vault.query_account, {});
  for (const auto& [pin, names] : vault.conversations_by_pin) {
    for (const std::string& name : names) {
      if (const auto peer = unlisted.find(name); peer != unlisted.end())
        vault.relays[pin].query_account[name] = peer->second;
    }
  }
  std::erase_if(unlisted, [&](const auto& query) {
    return std::ranges::any_of(vault.relays,
                               [&](const auto& relay) { return relay.second.query_account.contains(query.first); });
  });
  StoredRelay& current = vault.relays[current_pin];
  current.query_account.merge(unlisted);
  current.nick_by_account.merge(vault.nick_by_account);
  vault.nick_by_account.clear();
  for (std::string& account : strangers) {
    if (std::ranges::find(current.strangers, account) == current.strangers.end())
      current.strangers.push_back(std::move(account));
  }
}

}  // namespace

RelayRecords take_relay_records(VaultPlain& vault, std::vector<std::string> old_strangers,
                                const std::string& current_pin) {
  if (!vault.query_account.empty() || !vault.nick_by_account.empty() || !old_strangers.empty()) {
    adopt_older_record(vault, std::move(old_strangers), current_pin);
  }
  RelayRecords records;
  for (auto& [pin, stored] : std::exchange(vault.relays, {})) {
    records[pin] = {RelayNames(std::move(stored.nick_by_account)),
                    RelayQueries(std::move(stored.query_account), std::move(stored.strangers)),
                    {stored.pending_joins.begin(), stored.pending_joins.end()},
                    {stored.replaced_groups.begin(), stored.replaced_groups.end()}};
  }
  return records;
}

void take_older_joins(RelayRecords& records, VaultPlain& vault, Journal& journal, const std::string& current_pin) {
  const std::string joins_pin = std::exchange(journal.pending_joins_pin, {});
  for (std::string& name : std::exchange(vault.pending_joins, {})) {
    records[joins_pin.empty() ? current_pin : joins_pin].pending_joins.insert(std::move(name));
  }
  std::set<std::string> replaced = std::exchange(journal.replaced_groups, {});
  if (!replaced.empty()) records[current_pin].replaced_groups.merge(replaced);
}

TextMap<StoredRelay> stored_relay_records(const RelayRecords& records) {
  TextMap<StoredRelay> stored;
  for (const auto& [pin, record] : records) {
    StoredRelay relay{record.names.vouched(),
                      record.queries.peers(),
                      record.queries.strangers(),
                      {record.pending_joins.begin(), record.pending_joins.end()},
                      {record.replaced_groups.begin(), record.replaced_groups.end()}};
    if (relay != StoredRelay{}) stored.emplace(pin, std::move(relay));
  }
  return stored;
}

}  // namespace mirelan
