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
  vault.relays[current_pin].query_account.merge(unlisted);
  // Any relay's answers may be among them, so none is given to any relay: each costs a question, nothing more.
  vault.nick_by_account.clear();
  for (const std::string& account : strangers) {
    for (auto& [pin, relay] : vault.relays) {
      const bool has_query =
          std::ranges::any_of(relay.query_account, [&](const auto& query) { return query.second == account; });
      if (has_query && std::ranges::find(relay.strangers, account) == relay.strangers.end()) {
        relay.strangers.push_back(account);
      }
    }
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
                    RelayQueries(std::move(stored.query_account), std::move(stored.strangers))};
  }
  return records;
}

TextMap<StoredRelay> stored_relay_records(const RelayRecords& records) {
  TextMap<StoredRelay> stored;
  for (const auto& [pin, record] : records) {
    StoredRelay relay{record.names.vouched(), record.queries.peers(), record.queries.strangers()};
    if (relay != StoredRelay{}) stored.emplace(pin, std::move(relay));
  }
  return stored;
}

}  // namespace mirelan
