// The heartbeat, and its sync step: take in what waits at the relay, do a member's duties, and send.
#include <algorithm>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

// A relay without snapshots is asked so many questions about nicks in a step after the user's queue, and one for every
// two of the user's requests among it.
constexpr size_t questions_per_fetch = 4;

}  // namespace

Task<Result<>> Client::heartbeat() {
  if (link_.connected()) {
    const Result<> synced = co_await sync();
    if (link_.connected()) {
      // The link's own input/output errors have ended it by now. One that leaves it standing is the disk's.
      if (synced || synced.error().kind() == AppError::Kind::Io || !is_connection_error(synced.error())) {
        co_return synced;
      }
      link_.drop(synced.error());
    }
  }
  if (std::exchange(link_.loss_unreported, false)) {
    push_system_line(LineKind::warn, status_target, "connection lost, reconnecting");
  } else {
    co_await reconnect_if_due();
  }
  co_return save_if_dirty();
}

Task<Result<>> Client::sync() {
  Result<> synced = co_await repeat_announcements();
  if (synced) synced = co_await (link_.relay_sync ? sync_by_snapshot() : sync_by_fetching());
  for (const std::string& name : std::set(scope_.session.pending_joins)) {
    if (synced) synced = skip_failure(co_await check_pending_join(name), name, "could not join " + name);
  }
  const Result<> saved = save_if_dirty();
  co_return synced ? saved : synced;
}

// Sends exactly one request of the user's after each snapshot, so the traffic does not show who is talking.
Task<Result<>> Client::sync_by_snapshot() {
  const ConversationIndex index = scope_.session.group_ids_hex();
  client_msg::Sync ask;
  for (const auto& [group_id, name] : index) ask.groups.push_back(group_id);
  CO_TRY_ASSIGN(ServerMsg reply, co_await round_trip(std::move(ask)));
  auto* snapshot = std::get_if<server_msg::Snapshot>(&reply);
  if (snapshot) scope_.session.queue_mailbox(std::move(snapshot->items));
  CO_TRY(co_await apply_queued_pushes());
  if (!snapshot) co_return fail("expected snapshot, got {}", reply.debug_text());
  if (!link_.connected()) co_return fail("not connected");  // a Commit may be among the pushes that were left

  // A departure may be from a group that the pushes have only now brought: a Welcome that came with an earlier reply,
  // or that waited for the relay's word on its sender.
  const ConversationIndex held = scope_.session.group_ids_hex();
  for (const auto& [group_id, accounts] : snapshot->joins) {
    if (held.contains(group_id)) CO_TRY(co_await admit_all(held.at(group_id), accounts));
  }
  for (const auto& [group_id, accounts] : snapshot->parts) {
    if (held.contains(group_id)) CO_TRY(co_await remove_all(held.at(group_id), accounts));
  }
  if (!std::exchange(here().replaced_groups, {}).empty()) dirty_ = true;
  if (scope_.session.take_invites(std::move(snapshot->invites))) {
    push_system_line(LineKind::fail, status_target, dropped_invite_line);
  }
  scope_.session.set_presence(index, std::move(snapshot->presence));
  co_return co_await send_pending();
}

// For a relay that knows no snapshots.
Task<Result<>> Client::sync_by_fetching() {
  CO_TRY(co_await tell(client_msg::FetchMailbox{}));
  for (const auto& [group_id, name] : scope_.session.group_ids_hex())
    CO_TRY(co_await tell(client_msg::FetchGroup{group_id}));
  for (const auto& [group_id, name] : scope_.session.group_ids_hex()) {
    CO_TRY_ASSIGN(const ServerMsg joins, co_await request(client_msg::FetchJoinRequests{group_id}));
    const auto* knocking = std::get_if<server_msg::JoinRequests>(&joins);
    if (knocking) CO_TRY(co_await admit_all(name, knocking->accounts));
    CO_TRY_ASSIGN(const ServerMsg parts, co_await request(client_msg::FetchParts{group_id}));
    const auto* departed = std::get_if<server_msg::Parts>(&parts);
    if (departed) CO_TRY(co_await remove_all(name, departed->accounts));
  }
  if (!std::exchange(here().replaced_groups, {}).empty()) dirty_ = true;
  co_await fetch_invites_and_presence();
  if (!link_.connected()) co_return fail("not connected");
  // The queue goes whole, with questions in their turns among it, and a few more questions follow. What their
  // answers let through is shown at once, since no snapshot comes to carry it.
  do {
    CO_TRY(co_await send_pending());
  } while (link_.connected() && (!scope_.session.outbox.empty() || scope_.session.typing_notice));
  for (size_t more = 1; more < questions_per_fetch && link_.connected(); ++more) {
    if (!here().next_question(trust_)) break;
    CO_TRY(co_await send_pending());
  }
  co_return co_await apply_queued_pushes();
}

// The step goes on without whatever the relay does not tell.
Task<> Client::fetch_invites_and_presence() {
  Result<ServerMsg> reply = co_await request(client_msg::ListInvites{});
  if (auto* invites = reply ? std::get_if<server_msg::Invites>(&*reply) : nullptr) {
    if (scope_.session.take_invites(std::move(invites->channels))) {
      push_system_line(LineKind::fail, status_target, dropped_invite_line);
    }
  }
  const ConversationIndex index = scope_.session.group_ids_hex();
  std::vector<GroupPresence> presence;
  for (const auto& [group_id, name] : index) {
    reply = co_await request(client_msg::FetchPresence{group_id});
    if (auto* group = reply ? std::get_if<server_msg::Presence>(&*reply) : nullptr) {
      presence.push_back({group_id, std::move(group->online), std::move(group->typing)});
    }
  }
  scope_.session.set_presence(index, std::move(presence));
}

Task<Result<>> Client::admit_all(std::string name, std::vector<std::string> accounts) {
  for (const std::string& account : named_accounts(std::move(accounts))) {
    if (account == account_id_ || !scope_.session.groups.contains(name)) continue;
    CO_TRY(skip_failure(co_await admit(name, account), name,
                        "could not admit " + here().names.display_name(account, trust_)));
  }
  co_return ok();
}

Task<Result<>> Client::remove_all(std::string name, std::vector<std::string> accounts) {
  for (const std::string& account : named_accounts(std::move(accounts))) {
    if (account == account_id_) continue;
    CO_TRY(skip_failure(co_await apply_parts(name, account), name,
                        "could not remove " + here().names.display_name(account, trust_)));
  }
  co_return ok();
}

Task<Result<>> Client::check_pending_join(std::string name) {
  if (scope_.session.holds_channel(name)) {
    scope_.session.pending_joins.erase(name);
    co_return ok();
  }
  scope_.session.groups.erase(name);
  CO_TRY_ASSIGN(const bool exists, co_await channel_exists(name, true));
  if (!scope_.session.pending_joins.contains(name)) co_return ok();  // its Welcome came with that reply
  if (!exists && name == default_channel) co_return co_await start_channel(name, true);
  CO_TRY(co_await tell(client_msg::JoinRequest{to_hex(scope_.session.channel_group_id(name))}));
  co_return co_await open_default_channel(name);
}

// Lets the step go on after one of its duties has failed, and says so once, although every step will try again.
Result<> Client::skip_failure(const Result<>& outcome, const std::string& target, const std::string& what) {
  if (outcome) {
    scope_.session.forget_failure(target, what);
    return ok();
  }
  if (link_.ends_operation(outcome.error())) return outcome;
  if (scope_.session.note_failure(target, what)) {
    push_system_line(LineKind::fail, target, fmt::format("{}: {}", what, outcome.error().text()));
  }
  return ok();
}

}  // namespace mirelan
