// Registering, knocking, inviting and leaving.
#include <algorithm>

#include "base/hex.hpp"
#include "identity.hpp"
#include "relay/rules/relay.hpp"

namespace mirelan::relay {

Relay::Reply Relay::on(Session& from, const client_msg::RegisterGroup& request) {
  const std::string& id = request.group_id;
  if (request.name.empty()) return server_msg::GroupRegistered{id, !state_.queries.contains(id)};

  // Otherwise an invite could show one name and lead to another, and a channel could sit on somebody's query.
  TRY(check_channel(request.name));
  if (id != to_hex(channel_group_id_v2(policy_.pin, request.name)) && id != to_hex(channel_group_id_v1(request.name))) {
    return fail("that is not the channel's group id");
  }
  if (find_channel(id)) return server_msg::GroupRegistered{id, false};
  if (state_.channels.size() >= policy_.limits.channels) return fail("this relay has no room for another channel");

  state_.channels[id] = {
      .name = request.name, .public_ = request.public_, .seats = {{from.account, {.standing = Standing::member}}}};
  return server_msg::GroupRegistered{id, true};
}

Relay::Reply Relay::on(Session&, const client_msg::GroupStatus& request) {
  const std::string& id = request.group_id;
  return server_msg::GroupStatus{id, state_.channels.contains(id) || state_.queries.contains(id)};
}

// Never refused: a client knocks on every beat for as long as it waits, and an invite may yet come.
Relay::Reply Relay::on(Session& from, const client_msg::JoinRequest& request) {
  const std::string& id = request.group_id;
  if (const Channel* channel = find_channel(id); channel && channel->standing_of(from.account) == Standing::member) {
    if (mailbox_of(from.account).has_welcome(id)) return server_msg::Ok{};  // the two have crossed
    leave(from.account, id);  // it has lost the group, and nobody would admit it while it is still in there
  }
  if (Channel* channel = find_channel(id)) channel->knock(from.account);
  return server_msg::Ok{};
}

Relay::Reply Relay::on(Session& from, const client_msg::InviteChannel& request) {
  Channel* const channel = find_channel(request.group_id);
  if (!channel || channel->standing_of(from.account) < Standing::alone) return fail("only a member can invite");
  TRY(find_account(request.account_id));
  channel->invite(request.account_id);
  return server_msg::Ok{};
}

Relay::Reply Relay::on(Session& from, const client_msg::DeclineInvite& request) {
  if (Channel* channel = find_channel(request.group_id)) channel->decline(from.account);
  return server_msg::Ok{};
}

// Never refused either, or the client would have to keep a conversation that the relay has forgotten.
Relay::Reply Relay::on(Session& from, const client_msg::PartNotice& request) {
  leave(from.account, request.group_id);
  return server_msg::Ok{};
}

// Whoever misses a Commit cannot follow the group again, so there is no way to stop listening but to leave.
Relay::Reply Relay::on(Session& from, const client_msg::Unsubscribe& request) {
  return on(from, client_msg::PartNotice{request.group_id});
}

void Relay::leave(const std::string& account, const std::string& group_id) {
  if (Channel* channel = find_channel(group_id)) {
    mailbox_of(account).drop_group(group_id);
    channel->leave(account);
    if (channel->holders().empty()) state_.channels.erase(group_id);  // nobody could ever be admitted again
  } else if (is_party(account, group_id)) {
    leave_query(account, group_id);
  }
}

void Relay::leave_query(const std::string& account, const std::string& group_id) {
  if (has_yet_to_hear_of(account, group_id)) return;  // it repeats its departure from the group before this one
  mailbox_of(account).drop_group(group_id);
  std::vector<std::string>& parties = state_.queries.at(group_id).parties;
  std::erase(parties, account);
  if (parties.empty()) {
    state_.queries.erase(group_id);
  } else {
    // Even into a full mailbox: it takes a Welcome, which has to fit, before there can be another.
    mailbox_of(parties.front()).post(make_letter(Subject::departure, group_id, {.from = account}));
  }
}

Channel* Relay::find_channel(const std::string& group_id) {
  const auto found = state_.channels.find(group_id);
  return found == state_.channels.end() ? nullptr : &found->second;
}

bool Relay::is_party(const std::string& account, const std::string& group_id) const {
  const auto query = state_.queries.find(group_id);
  return query != state_.queries.end() && std::ranges::count(query->second.parties, account) != 0;
}

// Whether all that makes the account a party to this query is still in its mailbox.
bool Relay::has_yet_to_hear_of(const std::string& account, const std::string& group_id) {
  return state_.queries.at(group_id).newcomer == account && mailbox_of(account).begins_with_welcome(group_id);
}

}  // namespace mirelan::relay
