// Creating, joining and leaving channels, and inviting others into them.
#include <algorithm>

#include "base/hex.hpp"
#include "client/client.hpp"

namespace mirelan {

Task<Result<>> Client::create_channel(std::string typed) {
  CO_TRY_ASSIGN(const std::string name, normalize_channel(typed));
  if (name == default_channel) co_return co_await join_channel(name);
  if (!scope_.session.holds_channel(name)) {
    scope_.session.groups.erase(name);
    CO_TRY_ASSIGN(const bool exists, co_await channel_exists(name, false));
    if (exists) co_return fail("that channel already exists; join it if you were invited");
    CO_TRY(co_await publish_key_package());
    CO_TRY(co_await start_channel(name, false));
  }
  active_ = name;
  co_return ok();
}

Task<Result<>> Client::join_channel(std::string name) {
  CO_TRY(check_channel(name));
  if (scope_.session.holds_channel(name)) active_ = name;
  CO_TRY(co_await enter_channel(name));
  active_ = name;
  co_return ok();
}

// Ends with the channel held, or waiting for a member to admit us.
Task<Result<>> Client::enter_channel(std::string name) {
  const client_msg::Subscribe subscribe{to_hex(scope_.session.channel_group_id(name))};
  if (scope_.session.holds_channel(name)) {
    show_if_idle(name);
    co_return co_await tell(subscribe);
  }
  scope_.session.groups.erase(name);
  CO_TRY(co_await publish_key_package());
  CO_TRY(co_await tell(subscribe));
  CO_TRY_ASSIGN(const bool exists, co_await channel_exists(name, true));
  if (scope_.session.holds_channel(name)) co_return ok();  // the Welcome for an earlier knock came meanwhile
  if (!exists && name == default_channel) co_return co_await start_channel(name, true);
  if (!exists) co_return fail("that channel does not exist; create it, or ask for an invite");
  CO_TRY(co_await knock(name));
  co_return co_await open_default_channel(name);
}

// `otherwise` stands for a reply of another kind.
Task<Result<bool>> Client::channel_exists(std::string name, bool otherwise) {
  CO_TRY_ASSIGN(const ServerMsg reply,
                co_await request(client_msg::GroupStatus{to_hex(scope_.session.channel_group_id(name))}));
  const auto* status = std::get_if<server_msg::GroupStatus>(&reply);
  co_return status ? status->exists : otherwise;
}

Task<Result<>> Client::start_channel(std::string name, bool is_public) {
  const client_msg::RegisterGroup ask{
      .group_id = to_hex(scope_.session.channel_group_id(name)), .name = name, .public_ = is_public};
  CO_TRY_ASSIGN(const ServerMsg reply, co_await request(ask));
  const auto* registered = std::get_if<server_msg::GroupRegistered>(&reply);
  if (registered && !registered->created) co_return co_await knock(name);
  co_return co_await found_channel(name, is_public ? "created public channel" : "created invite-only channel");
}

Task<Result<>> Client::found_channel(std::string name, std::string line) {
  if (scope_.session.holds_channel(name)) co_return ok();  // a Welcome came with the last reply
  const Bytes group_id = scope_.session.channel_group_id(name);
  CO_TRY(scope_.session.found(identity_, name, group_id, unix_now()));
  dirty_ = true;
  CO_TRY(co_await tell(client_msg::Subscribe{to_hex(group_id)}));
  show_if_idle(name);
  push_system_line(LineKind::sys, name, std::move(line));
  co_return ok();
}

// The channel waits from before the request, since its Welcome may be faster than the reply.
Task<Result<>> Client::knock(std::string name) {
  if (scope_.session.holds_channel(name)) co_return ok();
  const bool first_knock = scope_.session.pending_joins.insert(name).second;
  dirty_ = true;
  const Result<> knocked = co_await tell(client_msg::JoinRequest{to_hex(scope_.session.channel_group_id(name))});
  if (!knocked && link_.stream && first_knock) {
    scope_.session.pending_joins.erase(name);
    dirty_ = true;
  }
  CO_TRY(knocked);
  show_if_idle(name);
  if (scope_.session.pending_joins.contains(name)) push_waiting_line(name);
  co_return ok();
}

// Rather than wait for members who may never return, whoever is alone online begins the default channel anew.
Task<Result<>> Client::open_default_channel(std::string name) {
  if (name != default_channel || scope_.session.holds_channel(name)) co_return ok();
  const Result<ServerMsg> reply =
      co_await request(client_msg::FetchPresence{to_hex(scope_.session.channel_group_id(name))});
  const auto* presence = reply ? std::get_if<server_msg::Presence>(&*reply) : nullptr;
  const auto is_another = [&](const std::string& account) { return account != account_id_; };
  if (!presence || std::ranges::any_of(presence->online, is_another)) co_return ok();
  co_return co_await found_channel(name, "opened channel");
}

// Leaves a channel or a query.
Task<Result<>> Client::part(std::string name) {
  // A disconnect only unloads a conversation. Its other members still have to be told.
  if (!link_.connected() && here().listed(name)) co_return fail("not connected");
  if (const ConversationGroup* conversation = scope_.session.find_conversation(name)) {
    const std::string group_id = group_id_hex(*conversation);
    CO_TRY(co_await flush_conversation(name));
    CO_TRY(co_await say_farewell(name));
    here().departures.push_back({.conversation = name, .group_id = group_id});
    dirty_ = true;
    CO_TRY(co_await send_departures());
    std::ignore = co_await tell(client_msg::Unsubscribe{group_id});
  } else {
    // A member may have admitted us already, and would take a later knock for a member's.
    if (scope_.session.pending_joins.contains(name))
      here().departures.push_back({.conversation = name, .group_id = to_hex(scope_.session.channel_group_id(name))});
    forget_conversation(name);
    push_system_line(LineKind::sys, name, "left");
    std::ignore = co_await send_departures();
  }
  active_ = status_target;
  co_return ok();
}

// A conversation stays until the relay has answered. A notice that the link cut off goes out again on the next one.
Task<Result<>> Client::send_departures() {
  for (;;) {
    const Departure* next = here().next_departure();
    if (!next) co_return ok();

    const Result<ServerMsg> reply = co_await round_trip(client_msg::PartNotice{next->group_id});
    if (!link_.stream) co_return failure(reply.error());
    std::vector<Departure>& departures = here().departures;
    const std::string name = departures.front().conversation;
    departures.erase(departures.begin());
    dirty_ = true;
    CO_TRY(reply);
    if (!scope_.session.groups.contains(name)) continue;  // it only waited
    forget_conversation(name);
    push_system_line(LineKind::sys, name, "left");
  }
}

Task<Result<>> Client::invite(std::string nick) {
  CO_TRY(check_nick(nick));
  const std::string channel = active_;
  if (!is_channel(channel) || !scope_.session.groups.contains(channel))
    co_return fail("open a channel before inviting someone");
  if (nick == identity_.nick) co_return fail("you are already in this channel");
  CO_TRY_ASSIGN(const std::string account, co_await look_up_nick(nick));
  // Whoever is invited is admitted unasked, so a nick that has passed to another key is refused as for a query.
  if (trust_.contradicts(nick, account)) CO_TRY(co_await check_peer_key(nick, account));
  CO_TRY(co_await tell(
      client_msg::InviteChannel{.group_id = to_hex(scope_.session.channel_group_id(channel)), .account_id = account}));
  push_system_line(LineKind::sys, channel, "invited " + nick);
  co_return ok();
}

Task<Result<>> Client::decline_invite(std::string typed) {
  const std::string name = with_channel_prefix(typed);
  const auto is_named = [&](const ChannelInvite& open) { return open.name == name; };
  const auto latest = std::ranges::find_if(scope_.session.invites.rbegin(), scope_.session.invites.rend(), is_named);
  if (latest == scope_.session.invites.rend()) co_return fail("that invite is no longer open");
  CO_TRY(co_await tell(client_msg::DeclineInvite{latest->group_id}));
  std::erase_if(scope_.session.invites, is_named);
  co_return ok();
}

}  // namespace mirelan
