// Nobody enters or leaves a group by their own hand. A member's client commits the change and announces it.
#include <algorithm>

#include "base/base64.hpp"
#include "client/client.hpp"
#include "wire/padding.hpp"

namespace mirelan {
namespace {

// A blob has to fit a frame twice: in our request, and in the relay's larger message to its receiver.
constexpr size_t max_blob_size = max_payload_size - 1024;

}  // namespace

Task<Result<>> Client::publish_key_package() {
  if (!link_.stream) co_return fail("not connected");
  // Each relay gives out only what was published to it, so each has a pool of its own.
  CO_TRY_ASSIGN(const Bytes package, build_key_package(identity_, unix_now(), scope_.session.pin));
  co_return co_await tell(client_msg::PublishKeyPackage{to_base64(package)});
}

Task<Result<>> Client::admit(std::string name, std::string account) {
  if (const ConversationGroup* conversation = scope_.session.find_conversation(name)) {
    if (find_member_by_identity(*conversation, account)) co_return ok();
    // A query's group id is derived from its two accounts, and so names the only one that may be admitted.
    if (!is_channel(name) && mls_group_id(*conversation) != scope_.session.query_group_id(account_id_, account))
      co_return ok();
    // Every attempt uses up one of our handshake keys, and the others follow only so far ahead.
    const auto full = scope_.session.full_groups.find(name);
    if (full != scope_.session.full_groups.end() && full->second == mls_epoch_authenticator(*conversation)) {
      co_return fail("frame too large");
    }
  }
  CO_TRY_ASSIGN(const std::optional<Bytes> package, co_await fetch_key_package(account));
  if (!package) co_return ok();
  CO_TRY(add_member(name, account, *package));
  CO_TRY(co_await send_announcements());
  std::ignore = co_await publish_key_package();
  co_return ok();
}

// A key package that is sound and really is that account's, or nothing when the relay's reply holds none.
Task<Result<std::optional<Bytes>>> Client::fetch_key_package(std::string account) {
  CO_TRY_ASSIGN(const ServerMsg reply, co_await request(client_msg::FetchKeyPackage{account}));
  const auto* answer = std::get_if<server_msg::KeyPackage>(&reply);
  if (!answer) co_return std::nullopt;
  std::optional<Bytes> package = from_base64(answer->package);
  if (!package) co_return fail("bad key package");
  CO_TRY_ASSIGN(const PeerKeyPackage peer, check_peer_key_package(*package, unix_now()));
  if (short_digest_hex(peer.signature_key) != account || peer.identity != account) {
    co_return fail("key package identity mismatch");
  }
  co_return package;
}

Result<> Client::add_member(const std::string& name, const std::string& account, ByteView key_package) {
  if (!link_.connected()) return fail("not connected");  // a Commit may be among the pushes that were left
  ConversationGroup* conversation = scope_.session.find_conversation(name);
  if (!conversation) return fail("missing conversation");
  if (find_member_by_identity(*conversation, account)) return ok();  // by a Commit that came with the package

  TRY_ASSIGN(const StagedChange change, mls_add_member(*conversation, identity_, key_package, unix_now()));
  const std::string group_id = group_id_hex(*conversation);
  const std::string envelope = write_direct_envelope({.t = "welcome",
                                                      .name = is_channel(name) ? name : identity_.nick,
                                                      .group_id = group_id,
                                                      .welcome = to_base64(change.welcome)});
  client_msg::Direct welcome{.to = account, .blob = to_base64(bytes_of(envelope)), .kind = "direct"};
  if (welcome.blob.size() > max_blob_size) {
    scope_.session.full_groups[name] = mls_epoch_authenticator(*conversation);
    return fail("frame too large");
  }
  TRY(merge_and_announce(*conversation, change, std::move(welcome)));
  if (!is_channel(name)) {
    here().queries.open(name, account);
    journal_.unheard_queries.insert(group_id);
  }
  return ok();
}

Task<Result<>> Client::apply_parts(std::string name, std::string account) {
  if (!link_.connected()) co_return fail("not connected");
  ConversationGroup* conversation = scope_.session.find_conversation(name);
  if (!conversation || !find_member_by_identity(*conversation, account)) co_return ok();
  // Whoever left the group that a Welcome has just replaced has come back in this one.
  if (here().replaced_groups.contains(group_id_hex(*conversation))) co_return ok();

  CO_TRY_ASSIGN(const StagedChange change, mls_remove_member(*conversation, identity_, account));
  CO_TRY(merge_and_announce(*conversation, change, std::nullopt));
  CO_TRY(co_await send_announcements());
  push_system_line(LineKind::sys, name, "member removed; epoch rotated");
  co_return co_await apply_queued_pushes();
}

// The new epoch and the duty to tell the others of it are saved together or not at all.
Result<> Client::merge_and_announce(ConversationGroup& conversation, const StagedChange& change,
                                    std::optional<client_msg::Direct> welcome) {
  TRY(mls_merge(conversation, identity_, change));
  client_msg::Fanout commit{.group_id = group_id_hex(conversation), .blob = to_base64(change.commit), .kind = "commit"};
  here().announcements.push_back({.commit = std::move(commit), .welcome = std::move(welcome)});
  dirty_ = true;
  return ok();
}

// Sends this relay's Commits and Welcomes in order. Each stays in the journal until the relay has answered it.
Task<Result<>> Client::send_announcements() {
  for (;;) {
    Announcement* next = here().next_announcement();
    if (!next) co_return ok();

    const ClientMsg msg = next->commit ? ClientMsg(*next->commit) : ClientMsg(next->welcome.value());
    const Result<ServerMsg> reply = co_await round_trip(msg);
    if (!reply && link_.ends_operation(reply.error())) co_return failure(reply.error());
    if (reply && next->commit && next->welcome) {
      next->commit.reset();
    } else {
      here().announcements.erase(here().announcements.begin());
    }
    dirty_ = true;
    CO_TRY(reply);
  }
}

// What a lost link or a failed save has held up goes first: all that we send next belongs to the epoch it opens.
Task<Result<>> Client::repeat_announcements() {
  co_return skip_failure(co_await send_announcements(), status_target, "could not announce a change of members");
}

}  // namespace mirelan
