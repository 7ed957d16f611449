/*
 * Holds the live state of one relay: its MLS groups by name, the messages and pushes that wait,
 * and what the relay last reported. Group ids are made from a channel name or a pair of accounts,
 * with the pin where there is one, so a group can be recognised whatever name it is held under.
 * Groups come in through load or hold, and both keep a single live copy of each. rename and forget
 * then carry the state kept beside a group, such as queued messages and typing lists, along with
 * it.
 */
#include "client/relay_session.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/targets.hpp"
#include "identity.hpp"

namespace mirelan {
namespace {

// Knockers choose what fails, so the memory of it is bounded.
constexpr size_t max_reported_failures = 1024;

// Moves what a map holds under one key to another.
void rekey(auto& map, const std::string& from, const std::string& to) {
  // The node moves without copying its value, and a missing `from` is no error. An entry already
  // under `to` stays and the moved one is lost, so the new name has to be free.
  if (auto entry = map.extract(from)) {
    entry.key() = to;
    map.insert(std::move(entry));
  }
}

}  // namespace

std::string group_id_hex(GroupView group) { return to_hex(mls_group_id(group)); }

std::vector<std::string> named_accounts(std::vector<std::string> accounts) {
  // Upper case is refused apart from the form of the id, because accounts are compared byte by
  // byte and two spellings would count as two accounts.
  std::erase_if(accounts, [](std::string_view account) {
    return !is_account_id(account) || std::ranges::any_of(account, is_ascii_upper);
  });
  return accounts;
}

Bytes RelaySession::channel_group_id(std::string_view name) const {
  // With the pin in the id, channels of the same name at two relays are different groups. Without
  // a pin only the v1 id can be made.
  return pin.empty() ? channel_group_id_v1(name) : channel_group_id_v2(pin, name);
}

Bytes RelaySession::query_group_id(std::string_view own_account, std::string_view account) const {
  return pin.empty() ? dm_group_id_v1(own_account, account) : dm_group_id_v2(pin, own_account, account);
}

Result<std::optional<ConversationGroup>> RelaySession::load_channel(const Identity& identity,
                                                                    const std::string& name) const {
  // The id for this pin is tried first, so a group stored under the v1 id is used only where no
  // newer one exists. An error in the first lookup ends the search and does not fall through to
  // the second.
  TRY_ASSIGN(auto scoped, mls_load_group(identity, name, channel_group_id(name)));
  if (scoped) return scoped;
  return mls_load_group(identity, name, channel_group_id_v1(name));
}

Result<std::optional<ConversationGroup>> RelaySession::load_query(const Identity& identity, const std::string& name,
                                                                  std::string_view account) const {
  const std::string own_account = own_account_id(identity);
  TRY_ASSIGN(auto scoped, mls_load_group(identity, name, query_group_id(own_account, account)));
  if (scoped) return scoped;
  return mls_load_group(identity, name, dm_group_id_v1(own_account, account));
}

Result<> RelaySession::load(const Identity& identity, const std::vector<std::string>& names,
                            const RelayQueries& queries) {
  // The groups are gathered in `loaded` and moved in after the last name, so a failure on the way
  // leaves the session with no groups at all.
  groups.clear();
  TextMap<ConversationGroup> loaded;
  for (const std::string& name : names) {
    const std::optional<std::string> peer = queries.peer_of(name);
    // A name that is neither a channel nor a query with a known peer is passed over, as is one
    // with no stored group. Only a failing key store makes the load fail.
    if (!is_channel(name) && !peer) continue;
    TRY_ASSIGN(std::optional<ConversationGroup> conversation,
               is_channel(name) ? load_channel(identity, name) : load_query(identity, name, *peer));
    if (!conversation) continue;

    // Two live copies of one group would use each of its keys twice.
    const auto is_same = [&](const auto& other) { return mls_group_id(other.second) == mls_group_id(*conversation); };
    // The first name in the list wins: if one query is listed under a nick and again under the
    // account id, the second entry is dropped.
    if (std::ranges::none_of(loaded, is_same)) loaded.emplace(name, *std::move(conversation));
  }
  groups = std::move(loaded);
  return ok();
}

Result<> RelaySession::found(Identity& identity, const std::string& name, ByteView group_id, uint64_t now) {
  TRY_ASSIGN(ConversationGroup conversation, mls_create_group(identity, name, group_id, now));
  hold(std::move(conversation));
  return ok();
}

// A conversation that is found is good until the next request, whose pushes may replace or remove it.
ConversationGroup* RelaySession::find_conversation(std::string_view name) {
  const auto found = groups.find(name);
  return found == groups.end() ? nullptr : &found->second;
}

ConversationGroup* RelaySession::find_conversation_by_id(std::string_view group_id) {
  for (auto& [name, conversation] : groups) {
    if (group_id_hex(conversation) == group_id) return &conversation;
  }
  return nullptr;
}

ConversationIndex RelaySession::group_ids_hex() const {
  ConversationIndex index;
  for (const auto& [name, conversation] : groups) index[group_id_hex(conversation)] = name;
  return index;
}

// Takes the place of whatever was held under the same name or the same group id.
void RelaySession::hold(ConversationGroup conversation) {
  // The name and the id are copied out first, because the group is moved into the map below.
  const std::string name = conversation.name;
  const Bytes group_id = mls_group_id(conversation);
  // This can remove two entries, one with the same name and another with the same group id.
  std::erase_if(groups, [&](const auto& held) { return held.first == name || mls_group_id(held.second) == group_id; });
  groups.emplace(name, std::move(conversation));
  pending_joins.erase(name);
}

// A group under the name that was made for another relay's id is stale, and does not count.
bool RelaySession::holds_channel(const std::string& name) const {
  const auto found = groups.find(name);
  return found != groups.end() && mls_group_id(found->second) == channel_group_id(name);
}

std::optional<std::string> RelaySession::query_with(const RelayQueries& queries, std::string_view account) const {
  return queries.name_with(account, [&](const std::string& name) { return groups.contains(name); });
}

// A peer who has written in our group (see `say_farewell`), or has left it, is opening the query anew.
bool RelaySession::crosses_own_opening(std::string_view own_account, const std::string& from,
                                       const std::set<std::string>& unheard_queries) const {
  const std::string group_id = to_hex(query_group_id(own_account, from));
  const auto is_own = [&](const auto& held) { return group_id_hex(held.second) == group_id; };
  const auto own = std::ranges::find_if(groups, is_own);
  // Both sides compare the same two ids, so at most one of them can answer yes: with "a1" and
  // "b2", only "a1" can keep its own group. The test against end() has to stand before the uses of
  // own->second.
  return own_account < from && own != groups.end() && unheard_queries.contains(group_id) &&
         !mls_was_removed(own->second) && find_member_by_identity(own->second, from);
}

// Its opener waits in it, and would take a Welcome of ours for one that crossed its own; so this is the group that
// "/query" finds once the key is verified.
Result<> RelaySession::set_aside(Identity& identity, StagedWelcome staged) {
  // A Welcome for a group that is already held is dropped and counts as success. Otherwise the
  // group is stored under the empty name, which load_set_aside asks for, and it does not enter
  // `groups`.
  if (!find_conversation_by_id(group_id_hex(staged))) TRY(mls_join(identity, "", std::move(staged)));
  return ok();
}

Result<std::optional<ConversationGroup>> RelaySession::load_set_aside(const Identity& identity,
                                                                      std::string_view fingerprint) const {
  const std::string_view account = account_of(fingerprint);
  const Bytes group_id = query_group_id(own_account_id(identity), account);
  // Loading a group that is held would make a second live copy of it, which load avoids too.
  if (std::ranges::any_of(groups, [&](const auto& held) { return mls_group_id(held.second) == group_id; })) {
    return std::nullopt;
  }
  TRY_ASSIGN(std::optional<ConversationGroup> aside, mls_load_group(identity, "", group_id));
  // Only a group that still has us and exactly one other member can serve as a query.
  if (!aside || mls_was_removed(*aside) || mls_member_accounts(*aside).size() != 2) return std::nullopt;
  const std::optional<Bytes> key = mls_member_key(*aside, account);
  // The group was found by account, so the peer's whole key is compared here before the group is
  // handed out.
  if (!key || digest_hex(*key) != fingerprint) return std::nullopt;
  return aside;
}

std::set<std::string, std::less<>> RelaySession::member_accounts() const {
  std::set<std::string, std::less<>> members;
  for (const auto& [name, conversation] : groups) {
    for (std::string& account : mls_member_accounts(conversation)) members.insert(std::move(account));
  }
  return members;
}

bool RelaySession::has_member(std::string_view account) const {
  return std::ranges::any_of(
      groups, [&](const auto& held) { return find_member_by_identity(held.second, account).has_value(); });
}

bool RelaySession::holds_key(std::string_view fingerprint) const {
  const std::string_view account = account_of(fingerprint);
  return std::ranges::any_of(groups, [&](const auto& held) {
    const std::optional<Bytes> key = mls_member_key(held.second, account);
    return key && digest_hex(*key) == fingerprint;
  });
}

// Whoever opened the default channel while its members were away is alone in it, and still waits for them.
bool RelaySession::expects_welcome(const std::string& channel) const {
  if (pending_joins.contains(channel)) return true;
  // holds_channel has to come first, since at() throws when the channel is missing.
  return channel == default_channel && holds_channel(channel) && mls_member_accounts(groups.at(channel)).size() == 1;
}

bool RelaySession::took_part(std::string_view target) const {
  if (!is_channel(target) || target == default_channel) return false;
  return groups.contains(target) || pending_joins.contains(std::string(target));
}

void RelaySession::queue_mailbox(std::vector<MailboxItem> items) {
  for (auto& [kind, group_id, from, blob] : items) {
    // An item without a group id can only go as Direct; this test also makes it sound to
    // dereference group_id in the other branch. Items join the end of `pushes` in the order given.
    if (kind == "direct" || !group_id) {
      pushes.emplace_back(server_msg::Direct{std::move(from), std::move(blob), std::move(kind)});
    } else {
      pushes.emplace_back(
          server_msg::Delivery{*std::move(group_id), std::move(from), std::move(blob), std::move(kind)});
    }
  }
}

void RelaySession::set_presence(const ConversationIndex& index, std::vector<GroupPresence> presence) {
  // Each report replaces the last one whole. Groups missing from the index are skipped, `online`
  // gathers the accounts of all the others, and `typing` stays separate for each conversation.
  online.clear();
  typing.clear();
  for (GroupPresence& group : presence) {
    if (!index.contains(group.group_id)) continue;
    std::ranges::copy(named_accounts(std::move(group.online)), std::inserter(online, online.end()));
    typing[index.at(group.group_id)] = named_accounts(std::move(group.typing));
  }
}

bool RelaySession::take_invites(std::vector<ChannelInvite> offered) {
  // Counted before the filter, so that a smaller result shows a drop: of three invites with one
  // bad name two are kept, and the answer is true.
  const size_t count = offered.size();
  std::erase_if(offered, [](const ChannelInvite& invite) { return !check_channel(invite.name); });
  invites = std::move(offered);
  return invites.size() != count;
}

std::deque<QueuedMessage> RelaySession::take_outbox() {
  typing_notice.reset();
  return std::exchange(outbox, {});
}

void RelaySession::rename(const std::string& from, const std::string& to) {
  // The group's own name has to change before rekey, after which `from` no longer finds it. Its id
  // stays the same, so a typing notice needs no change.
  if (ConversationGroup* held = find_conversation(from)) held->name = to;
  rekey(groups, from, to);
  rekey(typing, from, to);
  rekey(full_groups, from, to);
  for (QueuedMessage& message : outbox) {
    if (message.place.target == from) message.place.target = to;
  }
}

std::deque<QueuedMessage> RelaySession::forget(const std::string& name) {
  if (const ConversationGroup* conversation = find_conversation(name)) {
    // The notice knows its conversation only by group id, so it is compared before the group is
    // erased.
    if (typing_notice && typing_notice->group_id == group_id_hex(*conversation)) typing_notice.reset();
    groups.erase(name);
  }
  std::deque<QueuedMessage> unsent;
  std::deque<QueuedMessage> kept;
  // Both queues keep the order in which the messages were written.
  for (QueuedMessage& message : outbox) (message.place.target == name ? unsent : kept).push_back(std::move(message));
  outbox = std::move(kept);
  pending_joins.erase(name);
  typing.erase(name);
  full_groups.erase(name);
  return unsent;
}

bool RelaySession::note_failure(const std::string& target, const std::string& what) {
  // With 1024 failures noted, a new one is neither stored nor told. A repeated one answers false
  // because emplace finds it there.
  return reported.size() < max_reported_failures && reported.emplace(target, what).second;
}

void RelaySession::forget_failure(const std::string& target, const std::string& what) {
  // The same failure will be told again if it returns, and its place in the bounded memory is
  // free.
  reported.erase({target, what});
}

}  // namespace mirelan
