// Handing things out. A round is one beat of a client: a sync, or a fetch_mailbox and the fetches that follow it.
#include <algorithm>
#include <set>

#include "relay/rules/relay.hpp"
#include "wire/padding.hpp"

namespace mirelan::relay {
namespace {

// A client says so once for a whole stretch of typing, and may never say that it has stopped.
constexpr std::chrono::seconds typing_length{15};

// Letters take no more than this of a reply, unless one alone does, which leaves room for the rest of a Snapshot.
constexpr size_t batch_size = max_payload_size / 2;

// What is left of a frame. The things that do not fit come with a later Snapshot.
class Room {
 public:
  explicit Room(size_t used) : used_(used + entry_size) {}

  // For one entry of a Snapshot's lists, with so many account ids.
  bool fits(size_t accounts) const { return used_ + size_of(accounts) <= max_payload_size; }
  bool take(size_t accounts) {
    if (!fits(accounts)) return false;
    used_ += size_of(accounts);
    return true;
  }

 private:
  static constexpr size_t entry_size = 128;  // more than any entry's keys, group id and name, or the Snapshot's keys
  static constexpr size_t size_of(size_t accounts) { return entry_size + 35 * accounts; }

  size_t used_;
};

std::vector<std::string> accounts_with(Errand errand, const std::vector<Duty>& duties) {
  std::vector<std::string> accounts;
  for (const Duty& duty : duties) {
    if (duty.errand == errand) accounts.push_back(duty.account);
  }
  return accounts;
}

void list_duties(server_msg::Snapshot& snapshot, const std::string& group_id, const std::vector<Duty>& duties) {
  GroupAccounts joins{group_id, accounts_with(Errand::knock, duties)};
  GroupAccounts parts{group_id, accounts_with(Errand::departure, duties)};
  if (!joins.accounts.empty()) snapshot.joins.push_back(std::move(joins));
  if (!parts.accounts.empty()) snapshot.parts.push_back(std::move(parts));
}

}  // namespace

Relay::Reply Relay::on(Session& from, const client_msg::Sync& request) {
  if (!policy_.sync) return fail("this relay does not support sync");
  if (std::exchange(from.has_synced, true)) finish_round(from);
  begin_round(from);
  Batch batch = hand_out_letters(from);
  Room room(batch.size);

  server_msg::Snapshot snapshot{.items = std::move(batch.items)};
  if (batch.departure) {
    room.take(1);  // it always fits: a batch that ends in a departure is no larger than `batch_size`
    snapshot.parts.push_back({batch.departure->group_id, {batch.departure->item.from}});
  }
  for (ChannelInvite& invite : invites_of(from.account)) {
    if (room.take(0)) snapshot.invites.push_back(std::move(invite));
  }
  for (const std::string& id : std::set(request.groups.begin(), request.groups.end())) {
    if (room.fits(max_duties_per_turn)) {
      const std::vector<Duty> duties = hand_out_duties(from, id, std::nullopt);
      if (!duties.empty()) room.take(duties.size());
      list_duties(snapshot, id, duties);
    }
    auto presence = presence_in(from, id);
    if (presence && room.take(presence->online.size() + presence->typing.size())) {
      snapshot.presence.push_back(*std::move(presence));
    }
  }
  return snapshot;
}

Relay::Reply Relay::on(Session& from, const client_msg::FetchMailbox&) {
  begin_round(from);
  return server_msg::Mailbox{hand_out_letters(from).items};
}

// An account's letters have one order, so the way to a group's is through all that came before them.
Relay::Reply Relay::on(Session& from, const client_msg::FetchGroup&) {
  return server_msg::Mailbox{hand_out_letters(from).items};
}

Relay::Reply Relay::on(Session& from, const client_msg::FetchJoinRequests& request) {
  const std::string& id = request.group_id;
  return server_msg::JoinRequests{id, accounts_with(Errand::knock, hand_out_duties(from, id, Errand::knock))};
}

Relay::Reply Relay::on(Session& from, const client_msg::FetchParts& request) {
  const std::string& id = request.group_id;
  if (from.departure && from.departure->group_id == id) return server_msg::Parts{id, {from.departure->item.from}};
  return server_msg::Parts{id, accounts_with(Errand::departure, hand_out_duties(from, id, Errand::departure))};
}

Relay::Reply Relay::on(Session& from, const client_msg::ListInvites&) {
  finish_round(from);
  return server_msg::Invites{invites_of(from.account)};
}

Relay::Reply Relay::on(Session& from, const client_msg::FetchPresence& request) {
  auto presence = presence_in(from, request.group_id);
  if (!presence) return fail("not a member of that conversation");
  return server_msg::Presence{request.group_id, std::move(presence->online), std::move(presence->typing)};
}

Relay::Reply Relay::on(Session& from, const client_msg::Typing& request) {
  from.typing_in = request.active ? request.group_id : "";
  from.typing_until = from.now + typing_length;
  return server_msg::Ok{};
}

// Whatever a turn asked of the client is done, or it would not begin another round.
void Relay::begin_round(Session& from) {
  for (auto& [group_id, channel] : state_.channels) channel.end_turn(from.account, from.link);
}

// The client has been through a round's departures when it syncs again on the same link, or goes on to the invites.
// Fetching the mailbox again shows nothing: on connecting it does that once without the rest of a round.
void Relay::finish_round(Session& from) {
  Mailbox& mailbox = mailbox_of(from.account);
  if (from.departure) mailbox.drop_through(from.departure->serial);
  mailbox.welcomed.clear();
}

Batch Relay::hand_out_letters(Session& from) {
  Batch batch = mailbox_of(from.account).next_batch(batch_size);
  from.handed = batch.through;
  from.departure = batch.departure;
  return batch;
}

// A client asks only about the groups that it holds.
std::vector<Duty> Relay::hand_out_duties(Session& from, const std::string& group_id, std::optional<Errand> only) {
  Channel* const channel = find_channel(group_id);
  if (!channel) return {};
  channel->end_turn(from.account, from.link);
  channel->note_held_by(from.account);

  // It has to commit on the epoch that the others are in, and in the group that it asked about.
  const Mailbox& mailbox = mailbox_of(from.account);
  if (mailbox.has_more(group_id, from.handed) || mailbox.has_welcome(group_id)) return {};

  // While a member can admit, a second group under the same id is not to grow.
  const auto is_online = [&](const std::string& member) { return session_of(member) != nullptr; };
  if (channel->standing_of(from.account) == Standing::alone && std::ranges::any_of(channel->members(), is_online)) {
    return {};
  }
  return channel->take_turn(from.account, from.link, only, from.now);
}

std::vector<ChannelInvite> Relay::invites_of(const std::string& account) const {
  std::vector<ChannelInvite> invites;
  for (const auto& [group_id, channel] : state_.channels) {
    if (channel.standing_of(account) == Standing::invited) invites.push_back({group_id, channel.name});
  }
  return invites;
}

// Whoever waits at a public channel opens it anew when nobody is online. So it may look, and it sees only those who
// could admit it: two who saw each other waiting would wait for ever.
std::optional<GroupPresence> Relay::presence_in(const Session& from, const std::string& group_id) {
  std::vector<std::string> accounts;
  if (const Channel* channel = find_channel(group_id)) {
    if (channel->standing_of(from.account) < (channel->public_ ? Standing::waiting : Standing::member)) {
      return std::nullopt;
    }
    accounts = channel->holders();
  } else {
    if (!is_party(from.account, group_id)) return std::nullopt;
    accounts = state_.queries.at(group_id).parties;
  }

  GroupPresence presence{.group_id = group_id};
  for (const std::string& account : accounts) {
    const Session* const session = session_of(account);
    if (!session) continue;
    presence.online.push_back(account);
    if (session != &from && session->typing_in == group_id && from.now < session->typing_until) {
      presence.typing.push_back(account);
    }
  }
  return presence;
}

}  // namespace mirelan::relay
