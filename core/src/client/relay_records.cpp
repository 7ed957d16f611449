/*
 * Splits the saved vault and journal into one record for each relay, keyed by its pin, and puts
 * them together again for saving. Loading takes two calls in order: `take_relay_records` builds
 * the map from the vault, then `take_relay_business` adds the journal's entries and returns the
 * unsent messages and unheard queries, which stay shared. Both also sort older, undivided data
 * into the records and empty the vault's share of it, so it is not adopted twice. The `stored_`
 * functions only read the records and copy them into the saved forms.
 */
#include "client/relay_records.hpp"

#include <algorithm>
#include <utility>

#include "client/saved_relays.hpp"

namespace mirelan {
namespace {

void adopt_older_record(VaultPlain& vault, std::vector<std::string> strangers, const std::string& current_pin) {
  TextMap<std::string> unlisted = std::exchange(vault.query_account, {});
  // A name listed under several pins gives its query to each of those relays: `unlisted` is only
  // read here, so the second one still finds it.
  for (const auto& [pin, names] : vault.conversations_by_pin) {
    for (const std::string& name : names) {
      if (const auto peer = unlisted.find(name); peer != unlisted.end())
        vault.relays[pin].query_account[name] = peer->second;
    }
  }
  // What some relay now holds is taken out, and the rest goes to the current relay. With "bob"
  // listed under P and "eve" under none, P gets "bob" and `current_pin` gets "eve"; without this
  // step "bob" could end up on both.
  std::erase_if(unlisted, [&](const auto& query) {
    return std::ranges::any_of(vault.relays,
                               [&](const auto& relay) { return relay.second.query_account.contains(query.first); });
  });
  vault.relays[current_pin].query_account.merge(unlisted);
  // Any relay's answers may be among them, so none is given to any relay: each costs a question, nothing more.
  vault.nick_by_account.clear();
  // Runs once the queries are placed, since a stranger follows them: it joins the list of each
  // relay that has a query with it, and is dropped if none has.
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

template <class Entry>
void hand_out(RelayRecords& records, std::vector<Entry> entries, std::vector<Entry> RelayRecord::* list) {
  for (Entry& entry : entries) (records[entry.pin].*list).push_back(std::move(entry));
}

template <class Entry>
void gather(const RelayRecords& records, std::vector<Entry>& entries, const std::vector<Entry> RelayRecord::* list) {
  for (const auto& [pin, record] : records) {
    // The map's key overwrites the pin of the copy, so the record that an entry sits in decides
    // where it is loaded next time.
    for (const Entry& entry : record.*list) entries.emplace_back(entry).pin = pin;
  }
}

// A vault of the last version kept the channels that wait on one relay in a single list, which the journal named, and
// the groups that a Welcome replaced once for all.
void take_older_joins(RelayRecords& records, VaultPlain& vault, StoredJournal& journal,
                      const std::string& current_pin) {
  const std::string joins_pin = std::exchange(journal.pending_joins_pin, {});
  for (std::string& name : std::exchange(vault.pending_joins, {})) {
    records[joins_pin.empty() ? current_pin : joins_pin].pending_joins.insert(std::move(name));
  }
  std::set<std::string> replaced = std::exchange(journal.replaced_groups, {});
  if (!replaced.empty()) records[current_pin].replaced_groups.merge(replaced);
}

// A journal of the last version kept the recent pushes of all relays in one list. Every relay takes the whole list, to
// know whichever of them it repeats: the digests are of MLS messages and of Welcomes to groups whose ids are each
// relay's own, so none of them stands for a push that another relay may honestly hand us.
void take_older_pushes(RelayRecords& records, const std::deque<std::string>& shared, const std::string& current_pin) {
  if (shared.empty()) return;
  // Makes a record for the current relay if it has none, so that the loop below reaches it too.
  if (!current_pin.empty()) records[current_pin];
  for (auto& [pin, record] : records) {
    std::deque<std::string> digests = shared;
    digests.insert(digests.end(), record.pushes.digests().begin(), record.pushes.digests().end());
    record.pushes = RecentPushes(std::move(digests));
  }
}

}  // namespace

const RelayRecord& record_of(const RelayRecords& records, std::string_view pin) {
  // One shared empty record answers for an unknown pin, so a lookup adds nothing to the map.
  static const RelayRecord nothing_said;
  const auto record = records.find(pin);
  return record == records.end() ? nothing_said : record->second;
}

bool RelayRecord::listed(std::string_view name) const {
  // Without any list the answer is false, the same as for a list that lacks the name.
  return conversations && std::ranges::count(*conversations, name) != 0;
}

void RelayRecord::rename(const std::string& from, const std::string& to) {
  queries.rename(from, to);
  claims.rename(from, to);
  for (AwaitedFile& file : files) {
    if (file.conversation == from) file.conversation = to;
  }
  for (Departure& departure : departures) {
    if (departure.conversation == from) departure.conversation = to;
  }
  if (conversations) std::ranges::replace(*conversations, from, to);
}

// Departures and the `conversations` list keep the name.
void RelayRecord::forget(const std::string& conversation) {
  queries.forget(conversation);
  pending_joins.erase(conversation);
  claims.forget(conversation);
  std::erase_if(files, [&](const AwaitedFile& file) { return file.conversation == conversation; });
}

// The account's queries stay; `RelayQueries::forget_peer` removes those.
void RelayRecord::forget_peer(std::string_view account) {
  claims.forget_account(account);
  std::erase_if(files, [&](const AwaitedFile& file) { return file.sender == account; });
}

RelayRecords take_relay_records(VaultPlain& vault, std::vector<std::string> old_strangers,
                                const std::string& current_pin) {
  // Has to come before the vault's relays are moved out below, since it sorts the older data into
  // them, and before `conversations_by_pin` is emptied, since it reads that.
  if (!vault.query_account.empty() || !vault.nick_by_account.empty() || !old_strangers.empty()) {
    adopt_older_record(vault, std::move(old_strangers), current_pin);
  }
  RelayRecords records;
  for (auto& [pin, stored] : std::exchange(vault.relays, {})) {
    RelayRecord& record = records[pin];
    record.names = RelayNames(std::move(stored.nick_by_account));
    record.queries =
        RelayQueries(std::move(stored.query_account), std::move(stored.strangers), std::move(stored.refused_openings));
    record.pending_joins = {stored.pending_joins.begin(), stored.pending_joins.end()};
    record.replaced_groups = {stored.replaced_groups.begin(), stored.replaced_groups.end()};
  }
  for (auto& [pin, list] : vault.conversations_by_pin) records[pin].conversations = std::move(list);
  vault.conversations_by_pin.clear();
  return records;
}

Journal take_relay_business(RelayRecords& records, StoredJournal stored, VaultPlain& vault,
                            const std::string& current_pin) {
  hand_out(records, std::move(stored.announcements), &RelayRecord::announcements);
  hand_out(records, std::move(stored.departures), &RelayRecord::departures);
  hand_out(records, std::move(stored.awaited_files), &RelayRecord::files);
  for (const AwaitedClaim& claim : stored.awaited_claims) records[claim.pin].claims.add(claim);
  for (auto& [pin, digests] : stored.pushes_by_pin) records[pin].pushes = RecentPushes(std::move(digests));
  // Puts the shared digests in front of those assigned just above. The other way round, that
  // assignment would discard them.
  take_older_pushes(records, stored.recent_pushes, current_pin);
  take_older_joins(records, vault, stored, current_pin);
  for (UnsentMessage& place : stored.unsent) {
    // A place with a server but no pin takes the pin saved for that server. The server is cleared
    // in either case, so what is returned goes by pin alone.
    if (place.server && !place.pin) place.pin = pin_saved_for(vault, place.server);
    place.server.reset();
  }
  return {.unsent = std::move(stored.unsent), .unheard_queries = std::move(stored.unheard_queries)};
}

TextMap<StoredRelay> stored_relay_records(const RelayRecords& records) {
  TextMap<StoredRelay> stored;
  for (const auto& [pin, record] : records) {
    // Filled by position, so the order has to match the fields of `StoredRelay`. Of the names only
    // the vouched nicks are saved; claimed nicks and the questions asked are not.
    StoredRelay relay{record.names.vouched(),
                      record.queries.peers(),
                      record.queries.strangers(),
                      {record.pending_joins.begin(), record.pending_joins.end()},
                      {record.replaced_groups.begin(), record.replaced_groups.end()},
                      record.queries.refused()};
    // A record with nothing of this kind is left out, such as one that was made only to carry
    // pushes.
    if (relay != StoredRelay{}) stored.emplace(pin, std::move(relay));
  }
  return stored;
}

TextMap<std::vector<std::string>> stored_conversation_lists(const RelayRecords& records) {
  TextMap<std::vector<std::string>> lists;
  for (const auto& [pin, record] : records) {
    // An empty list is saved and a missing one is not, so the two are still distinct after a load.
    if (record.conversations) lists.emplace(pin, *record.conversations);
  }
  return lists;
}

StoredJournal stored_journal(const Journal& shared, const RelayRecords& records) {
  StoredJournal stored{.unsent = shared.unsent, .unheard_queries = shared.unheard_queries};
  gather(records, stored.announcements, &RelayRecord::announcements);
  gather(records, stored.departures, &RelayRecord::departures);
  gather(records, stored.awaited_files, &RelayRecord::files);
  for (const auto& [pin, record] : records) {
    if (!record.pushes.digests().empty()) stored.pushes_by_pin.emplace(pin, record.pushes.digests());
    // Taken by value, since the pin is set on it and the records are const.
    for (AwaitedClaim claim : record.claims) {
      claim.pin = pin;
      stored.awaited_claims.add(std::move(claim));
    }
  }
  return stored;
}

}  // namespace mirelan
