// What the client keeps of each relay, by pin: what that relay has said of nicks, the queries and conversations held
// there, and its business that a lost link or a crash must not make the client forget. A user who moves between
// relays carries nothing of one relay's to another.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/journal.hpp"
#include "client/relay_names.hpp"
#include "client/relay_queries.hpp"
#include "client/trust_records.hpp"
#include "client/waiting_claims.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

struct RelayRecord {
  RelayNames names;
  RelayQueries queries;
  // The channels that wait for a member to admit us. While the relay is in scope its session has the live set, which
  // is copied here whenever its conversations are remembered.
  std::set<std::string> pending_joins;
  std::set<std::string> replaced_groups;  // ids of the groups that a Welcome replaced since its last departures
  std::optional<std::vector<std::string>> conversations;  // held there at the last save, where one was saved
  WaitingClaims claims;                                   // what waits for the relay's word on a nick
  std::vector<Announcement> announcements;                // own Commits and Welcomes, in the order they were made
  std::vector<Departure> departures;                      // "/part"s that the relay has not answered
  std::vector<AwaitedFile> files;                         // decrypted, but still to be fetched
  RecentPushes pushes;                                    // applied, and maybe handed again

  // Whether the relay has still to be asked who holds a nick that an account claims.
  NeedsAsking asker(const TrustRecords& trust) const { return names.asker(trust); }
  bool must_wait(const AwaitedClaim& claim, const TrustRecords& trust) const {
    return claims.must_wait(claim, asker(trust));
  }
  std::optional<size_t> next_question(const TrustRecords& trust) const { return claims.next_question(asker(trust)); }
  std::optional<size_t> next_ready(const TrustRecords& trust) const { return claims.next_ready(asker(trust)); }

  Announcement* next_announcement() { return announcements.empty() ? nullptr : &announcements.front(); }
  Departure* next_departure() { return departures.empty() ? nullptr : &departures.front(); }
  std::optional<size_t> next_file() const { return files.empty() ? std::nullopt : std::optional<size_t>(0); }

  // Whether one of its conversations was held there at the last save.
  bool listed(std::string_view name) const;

  // Whatever is kept of a conversation follows it to its new name. A departure still to be sent goes under the new
  // name too, so that it finds the conversation when the relay answers.
  void rename(const std::string& from, const std::string& to);
  // Whatever is kept of a conversation goes: its query or its waiting join, and what waited to be written into it.
  void forget(const std::string& conversation);
  // What an account sent goes.
  void forget_peer(std::string_view account);
};
using RelayRecords = TextMap<RelayRecord>;

// A relay that has said nothing yet names nobody.
const RelayRecord& record_of(const RelayRecords& records, std::string_view pin);

// Takes them out of the vault. Older vaults kept the vouched nicks, the peers of queries and the strangers once for
// all relays: a query goes to every relay whose list of conversations names it, and one that no list names to the
// relay that was current at the last save. A stranger goes wherever its query went, and the vouched nicks nowhere.
RelayRecords take_relay_records(VaultPlain& vault, std::vector<std::string> old_strangers,
                                const std::string& current_pin);
// Each relay takes its business out of the stored journal, and what all relays share is left. An older vault's one list
// of waiting channels goes to the relay that the journal names, or to the current one, and an older journal's one list
// of recent pushes to every relay. The pin that tags an entry in the stored journal is set as it is written.
Journal take_relay_business(RelayRecords& records, StoredJournal stored, VaultPlain& vault,
                            const std::string& current_pin);

// What is saved of them.
TextMap<StoredRelay> stored_relay_records(const RelayRecords& records);
TextMap<std::vector<std::string>> stored_conversation_lists(const RelayRecords& records);
StoredJournal stored_journal(const Journal& shared, const RelayRecords& records);

}  // namespace mirelan
