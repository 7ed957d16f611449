// What the client keeps of each relay, by pin: what that relay has said of nicks, the queries held there, and what
// waits there.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "client/journal.hpp"
#include "client/relay_names.hpp"
#include "client/relay_queries.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

struct RelayRecord {
  RelayNames names;
  RelayQueries queries;
  // The channels that wait for a member to admit us. While the relay is in scope its session has the live set, which
  // is copied here whenever its conversations are remembered.
  std::set<std::string> pending_joins;
  std::set<std::string> replaced_groups;  // ids of the groups that a Welcome replaced since its last departures
};
using RelayRecords = TextMap<RelayRecord>;

// Takes them out of the vault. Older vaults kept the vouched nicks, the peers of queries and the strangers once for
// all relays: a query goes to every relay whose list of conversations names it, and whatever no list names goes, with
// the vouched nicks and the strangers, to the relay that was current at the last save.
RelayRecords take_relay_records(VaultPlain& vault, std::vector<std::string> old_strangers,
                                const std::string& current_pin);

// Older vaults kept the channels that wait on one relay, which the journal names, and the groups that a Welcome
// replaced once for all relays. They go to that relay, and what names none to the one that was current at the last
// save.
void take_older_joins(RelayRecords& records, VaultPlain& vault, Journal& journal, const std::string& current_pin);

// What is saved of them.
TextMap<StoredRelay> stored_relay_records(const RelayRecords& records);

}  // namespace mirelan
