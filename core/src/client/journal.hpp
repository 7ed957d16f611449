// Business with the relays that a lost link or a crash must not make the client forget. It is one pair of the key
// store, so it is saved in the same write as the group state that it describes.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "attachment/file_meta.hpp"
#include "client/views.hpp"
#include "client/waiting_claims.hpp"
#include "error.hpp"
#include "mls/key_store.hpp"
#include "vault/vault_plain.hpp"
#include "wire/client_msg.hpp"
#include "wire/server_msg.hpp"

namespace mirelan {

// Where the own line of a queued message stands.
struct UnsentMessage {
  std::string target;
  std::optional<std::string> server;  // of older journals, which named the relay by its address: read into `pin`
  std::optional<std::string> pin;     // of the relay, absent while none was in scope

  static constexpr std::string_view defaults_from = "server";

  bool operator==(const UnsentMessage&) const = default;
};
BOOST_DESCRIBE_STRUCT(UnsentMessage, (), (target, server, pin))

// An own Commit that is merged here. The group is split until the relay has what is left of it.
struct Announcement {
  std::string pin;
  std::optional<client_msg::Fanout> commit;
  std::optional<client_msg::Direct> welcome;
};
BOOST_DESCRIBE_STRUCT(Announcement, (), (pin, commit, welcome))

// A "/part" that the relay has not answered. It may have acted on it all the same, and then sends nothing more.
struct Departure {
  std::string pin;
  std::string conversation;
  std::string group_id;
};
BOOST_DESCRIBE_STRUCT(Departure, (), (pin, conversation, group_id))

// A file whose message is decrypted, and so cannot be read again, but whose content is still at the relay.
struct AwaitedFile {
  std::string pin;
  std::string conversation;
  std::string sender;
  FileMeta meta;
  uint32_t links_lost = 0;
};
BOOST_DESCRIBE_STRUCT(AwaitedFile, (), (pin, conversation, sender, meta, links_lost))

// The last pushes that one relay handed us, by digest. A relay repeats what it cannot know to have arrived: its last
// batch, when the link was lost before the next request.
class RecentPushes {
 public:
  static constexpr size_t bound = 256;  // a frame holds about 150 of the shortest messages

  RecentPushes() = default;
  // Oldest first. Past the bound, the oldest are forgotten.
  explicit RecentPushes(std::deque<std::string> digests);

  // Notes a push, and says whether it was noted before.
  bool is_repeat(std::string_view blob);
  const std::deque<std::string>& digests() const { return digests_; }

 private:
  std::deque<std::string> digests_;
};

// What is shared by all relays.
struct Journal {
  std::vector<UnsentMessage> unsent;
  std::set<std::string> unheard_queries;  // ids of the groups that we opened and whose peer has not written yet
};

// The journal as it is stored: what is shared, and each relay's business, tagged with its pin. Each relay's record
// takes its own when the journal is read, and hands it back as the journal is written.
struct StoredJournal {
  std::vector<UnsentMessage> unsent;
  std::vector<Announcement> announcements;
  std::vector<AwaitedFile> awaited_files;
  std::deque<std::string> recent_pushes;  // of older journals, shared by all relays
  std::set<std::string> unheard_queries;
  // Of older journals: the vault keeps the replaced groups, and the waiting channels, by relay now.
  std::set<std::string> replaced_groups;
  std::string pending_joins_pin;  // the relay on which the vault's one list of waiting channels waits
  std::vector<Departure> departures;
  WaitingClaims awaited_claims;
  std::vector<std::string> strangers;  // of older journals, shared by all relays: the vault keeps them by relay now
  TextMap<std::deque<std::string>> pushes_by_pin;  // each relay's recent pushes, oldest first

  static constexpr std::string_view defaults_from = "departures";
};
BOOST_DESCRIBE_STRUCT(StoredJournal, (),
                      (unsent, announcements, awaited_files, recent_pushes, unheard_queries, replaced_groups,
                       pending_joins_pin, departures, awaited_claims, strangers, pushes_by_pin))

Result<StoredJournal> load_journal(const mls::KeyStore& store);
void store_journal(mls::KeyStore& store, const StoredJournal& journal);

}  // namespace mirelan
