// What the client keeps of each relay, by pin: what that relay has said of nicks, and the queries held there.
#pragma once

#include <string>
#include <vector>

#include "client/relay_names.hpp"
#include "client/relay_queries.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

struct RelayRecord {
  RelayNames names;
  RelayQueries queries;
};
using RelayRecords = TextMap<RelayRecord>;

// Takes them out of the vault. Older vaults kept the vouched nicks, the peers of queries and the strangers once for
// all relays: a query goes to every relay whose list of conversations names it, and one that no list names to the
// relay that was current at the last save. A stranger goes wherever its query went, and the vouched nicks nowhere.
RelayRecords take_relay_records(VaultPlain& vault, std::vector<std::string> old_strangers,
                                const std::string& current_pin);

// What is saved of them.
TextMap<StoredRelay> stored_relay_records(const RelayRecords& records);

}  // namespace mirelan
