// One sync step: take in what waits at the relay, do a member's duties, and send.
#include <algorithm>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

// Knockers choose what fails, so the memory of it is bounded.
constexpr size_t max_reported_failures = 1024;

// The relay names accounts in the one form that it derives from their keys. Whatever else it puts there names
// nobody, and is left out before it can reach a request or a line.
std::vector<std::string> named_accounts(std::vector<std::string> accounts) {
  std::erase_if(accounts, [](std::string_view account) {
    return !is_account_id(account) || std::ranges::any_of(account, is_ascii_upper);
  });
  return accounts;
}

}  // namespace

Task<Result<>> Client::sync() {
  Result<> synced = co_await repeat_announcements();
  if (synced) synced = co_await (relay_sync_ ? sync_by_snapshot() : sync_by_fetching());
  if (synced) synced = co_await check_pending_joins();
  const Result<> saved = save_if_dirty();
  co_return synced ? saved : synced;
}

// Sends exactly one request of the user's after each snapshot, so the traffic does not show who is talking.
Task<Result<>> Client::sync_by_snapshot() {
  const ConversationIndex index = group_ids_hex();
  client_msg::Sync ask;
  for (const auto& [group_id, name] : index) ask.groups.push_back(group_id);
  CO_TRY_ASSIGN(ServerMsg reply, co_await round_trip(std::move(ask)));
  auto* snapshot = std::get_if<server_msg::Snapshot>(&reply);
  if (snapshot) queue_mailbox(std::move(snapshot->items));
  CO_TRY(co_await apply_queued_pushes());
  if (!snapshot) co_return fail("expected snapshot, got {}", reply.debug_text());
  if (!connected_) co_return fail("not connected");  // a Commit may be among the pushes that were left

  for (const auto& [group_id, accounts] : snapshot->joins) {
    if (index.contains(group_id)) CO_TRY(co_await admit_all(index.at(group_id), accounts));
  }
  for (const auto& [group_id, accounts] : snapshot->parts) {
    if (index.contains(group_id)) CO_TRY(co_await remove_all(index.at(group_id), accounts));
  }
  if (!journal_.replaced_groups.empty()) edit_journal().replaced_groups.clear();
  invites_ = std::move(snapshot->invites);
  set_presence(index, std::move(snapshot->presence));
  co_return co_await send_pending();
}

// For a relay that knows no snapshots.
Task<Result<>> Client::sync_by_fetching() {
  CO_TRY(co_await tell(client_msg::FetchMailbox{}));
  for (const auto& [group_id, name] : group_ids_hex()) CO_TRY(co_await tell(client_msg::FetchGroup{group_id}));
  for (const auto& [group_id, name] : group_ids_hex()) CO_TRY(co_await fetch_membership_changes(name, group_id));
  if (!journal_.replaced_groups.empty()) edit_journal().replaced_groups.clear();
  co_await fetch_invites_and_presence();
  if (!connected_) co_return fail("not connected");
  co_return co_await flush_outbox();
}

Task<Result<>> Client::fetch_membership_changes(std::string name, std::string group_id) {
  CO_TRY_ASSIGN(const ServerMsg joins, co_await request(client_msg::FetchJoinRequests{group_id}));
  if (const auto* knocking = std::get_if<server_msg::JoinRequests>(&joins)) {
    CO_TRY(co_await admit_all(name, knocking->accounts));
  }
  CO_TRY_ASSIGN(const ServerMsg parts, co_await request(client_msg::FetchParts{group_id}));
  if (const auto* departed = std::get_if<server_msg::Parts>(&parts)) {
    CO_TRY(co_await remove_all(name, departed->accounts));
  }
  co_return ok();
}

// The step goes on without whatever the relay does not tell.
Task<> Client::fetch_invites_and_presence() {
  Result<ServerMsg> reply = co_await request(client_msg::ListInvites{});
  if (auto* invites = reply ? std::get_if<server_msg::Invites>(&*reply) : nullptr) {
    invites_ = std::move(invites->channels);
  }
  const ConversationIndex index = group_ids_hex();
  std::vector<GroupPresence> presence;
  for (const auto& [group_id, name] : index) {
    reply = co_await request(client_msg::FetchPresence{group_id});
    if (auto* group = reply ? std::get_if<server_msg::Presence>(&*reply) : nullptr) {
      presence.push_back({group_id, std::move(group->online), std::move(group->typing)});
    }
  }
  set_presence(index, std::move(presence));
}

Task<Result<>> Client::admit_all(std::string name, std::vector<std::string> accounts) {
  for (const std::string& account : named_accounts(std::move(accounts))) {
    if (account == account_id_ || !groups_.contains(name)) continue;
    CO_TRY(skip_failure(co_await admit(name, account), name, "could not admit " + display_name(account)));
  }
  co_return ok();
}

Task<Result<>> Client::remove_all(std::string name, std::vector<std::string> accounts) {
  for (const std::string& account : named_accounts(std::move(accounts))) {
    if (account == account_id_) continue;
    CO_TRY(skip_failure(co_await apply_parts(name, account), name, "could not remove " + display_name(account)));
  }
  co_return ok();
}

Task<Result<>> Client::check_pending_joins() {
  for (const std::string& name : std::set(pending_joins_)) {
    CO_TRY(skip_failure(co_await check_pending_join(name), name, "could not join " + name));
  }
  co_return ok();
}

Task<Result<>> Client::check_pending_join(std::string name) {
  if (holds_channel(name)) {
    pending_joins_.erase(name);
    co_return ok();
  }
  groups_.erase(name);
  CO_TRY_ASSIGN(const bool exists, co_await channel_exists(name, true));
  if (!pending_joins_.contains(name)) co_return ok();  // its Welcome came with that reply
  if (!exists && name == default_channel) co_return co_await start_channel(name, true);
  CO_TRY(co_await tell(client_msg::JoinRequest{to_hex(channel_group_id(name))}));
  co_return co_await open_default_channel(name);
}

void Client::set_presence(const ConversationIndex& index, std::vector<GroupPresence> presence) {
  online_.clear();
  typing_.clear();
  for (GroupPresence& group : presence) {
    if (!index.contains(group.group_id)) continue;
    std::ranges::copy(named_accounts(std::move(group.online)), std::inserter(online_, online_.end()));
    typing_[index.at(group.group_id)] = named_accounts(std::move(group.typing));
  }
}

// Lets the step go on after one of its duties has failed, and says so once, although every step will try again.
Result<> Client::skip_failure(const Result<>& outcome, const std::string& target, const std::string& what) {
  if (outcome) {
    reported_.erase({target, what});
    return ok();
  }
  if (ends_operation(outcome.error())) return outcome;
  if (reported_.size() < max_reported_failures && reported_.emplace(target, what).second) {
    push_system_line(LineKind::fail, target, fmt::format("{}: {}", what, outcome.error().text()));
  }
  return ok();
}

}  // namespace mirelan
