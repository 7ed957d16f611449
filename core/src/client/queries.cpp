// A query is a group of two, named after the peer. It keeps its name when the peer takes another nick.
#include <algorithm>
#include <set>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

// Until its peer's nick is vouched for, a query is named after the account, with or without the "@" of a Welcome that
// named nothing.
bool is_named_by_id(std::string_view name, std::string_view account) {
  return name == account || (name.starts_with('@') && name.substr(1) == account);
}

// Anybody can open a query, and each held one costs its group's state in every save and an entry in every sync.
constexpr size_t max_stranger_queries = 32;
constexpr char strangers_dropped[] = "too many strangers opened queries; the oldest of those you never answered closed";

// Moves what a map holds under one key to another.
void rekey(auto& map, const std::string& from, const std::string& to) {
  if (auto entry = map.extract(from)) {
    entry.key() = to;
    map.insert(std::move(entry));
  }
}

}  // namespace

// The target is a nick or an account id.
Task<Result<>> Client::query_nick(std::string target) {
  if (is_account_id(target)) {
    const std::string account = ascii_lower(target);
    const std::optional<std::string> nick = names_.nick_of(account);
    const bool has_name = nick && !names_another_query(*nick, account);
    co_return co_await open_query(has_name ? names_.query_name(*nick, account) : account, account);
  }
  CO_TRY(check_nick(target));
  if (target == identity_.nick) co_return fail("cannot query yourself");

  if (!link_.connected() && session_.groups.contains(target)) {
    active_ = target;
    co_return ok();
  }
  const auto open = vault_.query_account.find(target);
  if (open != vault_.query_account.end() && !contradicts_trust(target, open->second)) {
    co_return co_await open_query(target, open->second);
  }
  if (!link_.connected() && names_.duplicate_nick_count(target) == 0) {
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

// The account that a reply to `lookup_nick` names, in the one form that account ids take.
std::optional<std::string> Client::holder_named_in(const ServerMsg& reply) {
  const auto* holder = std::get_if<server_msg::NickAccount>(&reply);
  if (!holder || !is_account_id(holder->account_id)) return std::nullopt;
  return ascii_lower(holder->account_id);
}

Task<Result<>> Client::open_query(std::string name, std::string account) {
  if (account == account_id_) co_return fail("cannot query yourself");
  CO_TRY(co_await check_peer_key(name, account));
  if (const std::optional<std::string> held = open_query_with(account)) {
    name = *held;
  } else if (names_another_query(name, account)) {
    forget_conversation(name);  // the user has verified a new key for this nick
  }

  CO_TRY_ASSIGN(std::optional<ConversationGroup> stored, load_query_group(name, account));
  if (stored && mls_group_id(*stored) == session_.query_group_id(account_id_, account) && !mls_was_removed(*stored) &&
      find_member_by_identity(*stored, account)) {
    const bool was_set_aside = !session_.find_conversation_by_id(group_id_hex(*stored));
    const client_msg::Subscribe subscribe{group_id_hex(*stored)};
    hold(*std::move(stored));
    vault_.query_account[name] = account;
    if (was_set_aside) CO_TRY(co_await tell(subscribe));
  } else {
    CO_TRY(co_await start_query(name, account));
    vault_.query_account[name] = account;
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
  const std::optional<std::string> held = open_query_with(account);
  if (name != account && (!held || is_named_by_id(*held, account))) {
    names_.vouch(name, account);
    name_queries();
    dirty_ = true;
  }
  co_return ok();
}

Task<Result<>> Client::start_query(std::string name, std::string account) {
  const Bytes group_id = session_.query_group_id(account_id_, account);
  CO_TRY(found_conversation(name, group_id));
  CO_TRY(co_await publish_key_package());
  std::ignore = co_await tell(client_msg::RegisterGroup{.group_id = to_hex(group_id)});
  CO_TRY(co_await tell(client_msg::Subscribe{to_hex(group_id)}));
  CO_TRY(co_await admit(name, account));

  const std::string envelope = write_direct_envelope(
      {.t = "query", .from_nick = identity_.nick, .from_account = account_id_, .from_fp = own_fingerprint(identity_)});
  co_return co_await tell(client_msg::Direct{.to = account, .blob = to_base64(bytes_of(envelope)), .kind = "direct"});
}

// The name of the open query with this account.
std::optional<std::string> Client::open_query_with(std::string_view account) const {
  std::optional<std::string> found;
  for (const auto& [name, peer] : vault_.query_account) {
    if (peer == account && (!found || session_.groups.contains(name))) found = name;
  }
  return found;
}

bool Client::names_another_query(std::string_view name, std::string_view account) const {
  const auto open = vault_.query_account.find(name);
  return open != vault_.query_account.end() && open->second != account;
}

// A query named after its peer's account id takes the nick that becomes vouched for that account, unless another
// conversation holds it. It stays the same conversation, with its group, its lines and its place.
void Client::name_queries() {
  std::vector<std::pair<std::string, std::string>> renames;
  std::set<std::string> taken;
  for (const auto& [name, account] : vault_.query_account) {
    const std::optional<std::string> nick = names_.nick_of(account);
    if (!is_named_by_id(name, account) || !nick) continue;
    const std::string wanted = names_.query_name(*nick, account);
    const auto lists_it = [&](const auto& list) { return std::ranges::count(list.second, wanted) != 0; };
    if (wanted == account || is_channel(wanted) || wanted == status_target || vault_.query_account.contains(wanted) ||
        session_.groups.contains(wanted) || std::ranges::any_of(vault_.conversations_by_pin, lists_it) ||
        !may_take_lines_of(wanted, account) || !taken.insert(wanted).second) {
      continue;
    }
    renames.emplace_back(name, wanted);
  }
  for (const auto& [from, to] : renames) rename_query(from, to);
}

// The relay decides who holds a nick, but not whose key is on record under it: a query that took the nick of one
// whose key is another's would show that one's lines as its own.
bool Client::may_take_lines_of(const std::string& nick, const std::string& account) const {
  if (const std::string* key = names_.trusted_key(nick)) return ascii_lower(*key).starts_with(account);
  return !history_.newest_of(nick, std::nullopt);
}

void Client::rename_query(const std::string& from, const std::string& to) {
  if (ConversationGroup* held = session_.find_conversation(from)) held->name = to;
  rekey(session_.groups, from, to);
  rekey(vault_.query_account, from, to);
  std::ranges::replace(vault_.conversations, from, to);
  for (auto& [pin, names] : vault_.conversations_by_pin) std::ranges::replace(names, from, to);
  history_.rename(from, to);
  for (UiLine& line : lines_) {
    if (line.target == from) line.target = to;
  }
  rekey(session_.typing, from, to);
  for (QueuedMessage& message : session_.outbox) {
    if (message.place.target == from) message.place.target = to;
  }
  Journal& journal = edit_journal();
  journal.awaited_claims.rename(session_.pin, from, to);
  for (AwaitedFile& file : journal.awaited_files) {
    if (file.conversation == from) file.conversation = to;
  }
  for (UnsentMessage& place : journal.unsent) {
    if (place.target == from) place.target = to;
  }
  rekey(session_.full_groups, from, to);
  if (active_ == from) active_ = to;
  dirty_ = true;
}

// A peer with the lower account id who has never heard from us would take our next Welcome for one that crossed its
// own. So we write once before we leave: the announcement of a file without the file, which no client shows. It does
// not go through the queue, since it is nothing to report if the peer has left first.
Task<Result<>> Client::say_farewell(std::string name) {
  const auto open = vault_.query_account.find(name);
  ConversationGroup* conversation = session_.find_conversation(name);
  if (!conversation || open == vault_.query_account.end() || account_id_ < open->second) co_return ok();
  if (mls_was_removed(*conversation) || !find_member_by_identity(*conversation, open->second)) co_return ok();

  const ChatPayload nothing{.kind = "file", .nick = identity_.nick, .ts = unix_now()};
  CO_TRY_ASSIGN(const Bytes message, mls_encrypt_chat(*conversation, identity_, nothing));
  std::ignore = co_await round_trip(client_msg::Fanout{group_id_hex(*conversation), to_base64(message), "app"});
  co_return ok();
}

// A query from an account that has just opened one, or been set aside. The oldest that the user has taken no part in
// gives way to it, so that a wave of strangers shuts out no contact to come; its lines stay, by the history's rules.
void Client::count_stranger(const std::string& account) {
  const auto answered = [&](const std::string& peer) {
    return std::ranges::any_of(vault_.query_account,
                               [&](const auto& query) { return query.second == peer && took_part(query.first); });
  };
  std::vector<std::string>& strangers = edit_journal().strangers;
  std::erase(strangers, account);
  strangers.push_back(account);
  std::erase_if(strangers, answered);
  if (strangers.size() <= max_stranger_queries) return;
  while (strangers.size() > max_stranger_queries) {
    const std::string oldest = strangers.front();
    strangers.erase(strangers.begin());
    drop_stranger(oldest);
  }
  push_system_line(LineKind::fail, status_target, strangers_dropped);
}

// Its group goes, held or set aside, and whatever still waits to be written into it.
void Client::drop_stranger(const std::string& account) {
  std::vector<std::string> names;
  for (const auto& [name, peer] : vault_.query_account) {
    if (peer == account) names.push_back(name);
  }
  for (const std::string& name : names) {
    forget_conversation(name);
    vault_.query_account.erase(name);
    std::erase_if(journal_.awaited_files, [&](const AwaitedFile& file) { return file.conversation == name; });
    journal_.awaited_claims.forget(session_.pin, name);
  }
  mls_delete_group(identity_, session_.query_group_id(account_id_, account));
  dirty_ = true;
}

}  // namespace mirelan
