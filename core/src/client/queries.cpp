// A query is a group of two, named after the peer: after the nick that the relay in scope vouches for the peer's
// account, or until there is one, after the account id.
#include <algorithm>
#include <set>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

constexpr char strangers_dropped[] = "too many strangers opened queries; the oldest of those you never answered closed";

void retarget(std::vector<UiLine>& lines, const std::string& from, const std::string& to) {
  for (UiLine& line : lines) {
    if (line.target == from) line.target = to;
  }
}

}  // namespace

std::optional<std::string> holder_named_in(const ServerMsg& reply) {
  const auto* holder = std::get_if<server_msg::NickAccount>(&reply);
  if (!holder || !is_account_id(holder->account_id)) return std::nullopt;
  return ascii_lower(holder->account_id);
}

// The target is a nick or an account id. A nick is the relay in scope's to say.
Task<Result<>> Client::query_nick(std::string target) {
  const RelayRecord& relay = here();
  if (is_account_id(target)) {
    const std::string account = ascii_lower(target);
    const std::optional<std::string> nick = relay.names.nick_of(account);
    const bool has_name = nick && !relay.queries.names_another(*nick, account);
    co_return co_await open_query(has_name ? relay.names.query_name(*nick, account, trust_) : account, account);
  }
  CO_TRY(check_nick(target));
  if (target == identity_.nick) co_return fail("cannot query yourself");

  if (!link_.connected() && scope_.session.groups.contains(target)) {
    active_ = target;
    co_return ok();
  }
  if (const std::optional<std::string> peer = relay.queries.peer_of(target);
      peer && !trust_.contradicts(target, *peer)) {
    co_return co_await open_query(target, *peer);
  }
  if (!link_.connected() && relay.names.duplicate_nick_count(target) == 0) {
    co_return fail("unknown nickname; wait until they speak or share an account id");
  }
  CO_TRY_ASSIGN(const std::string account, co_await look_up_nick(target));
  co_return co_await open_query(query_name_for(target, account), account);
}

// The nick in a message is only its sender's claim. The relay knows who holds one.
Task<Result<std::string>> Client::look_up_nick(std::string nick) {
  CO_TRY_ASSIGN(const ServerMsg reply, co_await request(client_msg::LookupNick{nick}));
  std::optional<std::string> holder = holder_named_in(reply);
  if (!holder) co_return fail("nobody is using the nickname {}", nick);
  co_return *std::move(holder);
}
Task<Result<>> Client::open_query(std::string name, std::string account) {
  if (account == account_id_) co_return fail("cannot query yourself");
  CO_TRY(co_await check_peer_key(name, account));
  if (const std::optional<std::string> held = scope_.session.query_with(here().queries, account)) {
    name = *held;
  } else if (const std::optional<std::string> other = here().queries.peer_of(name); other && *other != account) {
    drop_stranger(*other);  // the user has verified a new key for this nick
  }

  CO_TRY_ASSIGN(std::optional<ConversationGroup> stored, scope_.session.load_query(identity_, name, account));
  if (stored && mls_group_id(*stored) == scope_.session.query_group_id(account_id_, account) &&
      !mls_was_removed(*stored) && find_member_by_identity(*stored, account)) {
    const bool was_set_aside = !scope_.session.find_conversation_by_id(group_id_hex(*stored));
    const client_msg::Subscribe subscribe{group_id_hex(*stored)};
    scope_.session.hold(*std::move(stored));
    dirty_ = true;
    here().queries.open(name, account);
    if (was_set_aside) CO_TRY(co_await tell(subscribe));
  } else {
    CO_TRY(co_await start_query(name, account));
    here().queries.open(name, account);
    push_system_line(LineKind::sys, name, "query opened");
  }
  active_ = name;
  co_return ok();
}

Task<Result<>> Client::check_peer_key(std::string name, std::string account) {
  CO_TRY_ASSIGN(const ServerMsg reply, co_await request(client_msg::LookupAccount{account}));
  std::string known_digits = account;  // a relay that withholds the key does not get past the trust record by that
  if (const auto* answer = std::get_if<server_msg::Account>(&reply)) {
    const std::optional<Bytes> key = from_hex(answer->public_key);
    if (!key || short_digest_hex(*key) != account) co_return fail("bad public key");
    known_digits = digest_hex(*key);
  }
  CO_TRY(check_identity_key(name, known_digits));
  const std::optional<std::string> held = scope_.session.query_with(here().queries, account);
  if (name != account && (!held || is_named_by_id(*held, account))) {
    here().names.vouch(name, account);
    name_queries();
    dirty_ = true;
  }
  co_return ok();
}

Task<Result<>> Client::start_query(std::string name, std::string account) {
  const Bytes group_id = scope_.session.query_group_id(account_id_, account);
  CO_TRY(scope_.session.found(identity_, name, group_id, unix_now()));
  dirty_ = true;
  CO_TRY(co_await publish_key_package());
  std::ignore = co_await tell(client_msg::RegisterGroup{.group_id = to_hex(group_id)});
  CO_TRY(co_await tell(client_msg::Subscribe{to_hex(group_id)}));
  CO_TRY(co_await admit(name, account));

  const std::string envelope = write_direct_envelope(
      {.t = "query", .from_nick = identity_.nick, .from_account = account_id_, .from_fp = own_fingerprint(identity_)});
  co_return co_await tell(client_msg::Direct{.to = account, .blob = to_base64(bytes_of(envelope)), .kind = "direct"});
}

// A query takes the nick that the relay in scope vouches for its peer's account now, unless another conversation, or
// another key's record, holds it. It stays the same conversation, with its group, its lines and its place, and the
// lines that its account left under its id, when a query of its closed, come back to it.
void Client::name_queries() {
  // The user has verified another key for the nick that such a query goes by: the nick is somebody else's now.
  for (const std::string& account : here().queries.named_against(trust_)) drop_stranger(account);
  const RelayRecord& relay = here();
  const std::vector<std::string>& saved = relay.conversations.value_or(vault_.conversations);
  std::vector<std::pair<std::string, std::string>> renames;
  std::set<std::string> taken;
  for (const auto& [name, account] : relay.queries.peers()) {
    const std::optional<std::string> nick = relay.names.nick_of(account);
    if (!nick) continue;
    const std::string wanted = relay.names.query_name(*nick, account, trust_);
    if (wanted == name || wanted == account || is_channel(wanted) || wanted == status_target ||
        relay.queries.peer_of(wanted) || scope_.session.groups.contains(wanted) ||
        std::ranges::count(saved, wanted) != 0 ||
        !trust_.may_name_query(wanted, account, history_.newest_of(wanted, scope_.relay())) ||
        !taken.insert(wanted).second) {
      continue;
    }
    renames.emplace_back(name, wanted);
  }
  for (const auto& [from, to] : renames) {
    rename_query(from, to);
    // The key in the group is the one first seen under the nick, and whoever takes the nick next is told of a change.
    const ConversationGroup* conversation = scope_.session.find_conversation(to);
    const std::optional<std::string> peer = here().queries.peer_of(to);
    const std::optional<Bytes> key = conversation && peer ? mls_member_key(*conversation, *peer) : std::nullopt;
    if (key && trust_.trust(to, digest_hex(*key))) dirty_ = true;
  }
  const auto is_held = [&](const std::string& name) { return scope_.session.groups.contains(name); };
  for (const auto& [kept, name] : here().queries.names_left(is_held)) {
    if (!history_.keeps(kept, scope_.relay())) continue;
    history_.rename(kept, name, scope_.relay());
    retarget(lines_, kept, name);
    dirty_ = true;
  }
}

// The relay in scope, the history and what is still to be shown key by conversation.
void Client::rename_query(const std::string& from, const std::string& to) {
  scope_.rename(from, to);
  history_.rename(from, to, scope_.relay());
  retarget(lines_, from, to);
  if (active_ == from) active_ = to;
  dirty_ = true;
}

// A peer with the lower account id who has never heard from us would take our next Welcome for one that crossed its
// own. So we write once before we leave: the announcement of a file without the file, which no client shows. It does
// not go through the queue, since it is nothing to report if the peer has left first.
Task<Result<>> Client::say_farewell(std::string name) {
  const std::optional<std::string> peer = here().queries.peer_of(name);
  ConversationGroup* conversation = scope_.session.find_conversation(name);
  if (!conversation || !peer || account_id_ < *peer) co_return ok();
  if (mls_was_removed(*conversation) || !find_member_by_identity(*conversation, *peer)) co_return ok();

  const ChatPayload nothing{.kind = "file", .nick = identity_.nick, .ts = unix_now()};
  CO_TRY_ASSIGN(const Bytes message, mls_encrypt_chat(*conversation, identity_, nothing));
  std::ignore = co_await round_trip(client_msg::Fanout{group_id_hex(*conversation), to_base64(message), "app"});
  co_return ok();
}

// A query from an account that has just opened one, or been set aside. The oldest that the user has taken no part in
// gives way to it, so that a wave of strangers shuts out no contact to come.
void Client::count_stranger(const std::string& account) {
  const std::vector<std::string> giving_way =
      here().queries.count_stranger(account, [&](const std::string& name) { return took_part(scope_.relay(), name); });
  for (const std::string& stranger : giving_way) drop_stranger(stranger);
  if (!giving_way.empty()) push_system_line(LineKind::fail, status_target, strangers_dropped);
}

// It leaves nothing behind on this relay: its group, held or set aside, its entry in the sync, whatever of it still
// waits, its name, and unless another conversation has it as a member, its claim and what the relay said of its nick.
// Its lines stay, under its account id, so that whoever takes its name next finds none of them.
void Client::drop_stranger(const std::string& account) {
  for (const std::string& name : here().queries.forget_peer(account)) {
    forget_conversation(name);
    if (is_named_by_id(name, account)) continue;
    history_.rename(name, account, scope_.relay());
    retarget(lines_, name, account);
  }
  if (!scope_.session.has_member(account)) here().names.forget(account);
  here().forget_peer(account);
  mls_delete_group(identity_, scope_.session.query_group_id(account_id_, account));
  dirty_ = true;
}

}  // namespace mirelan
