/*
 * Takes each request in through handle, which finds the link's session, stamps it with the time
 * and lets dispatch pick the handler by the request's type. Until Auth has tied an account to the
 * session, dispatch refuses everything else, so the other handlers may look that account up with
 * at(). Sessions live in memory and name their account by id, while accounts, mailboxes and
 * attachments sit in state_, which outlasts links. A refusal travels as a failure and becomes an
 * Error message in handle.
 */
#include "relay/rules/relay.hpp"

#include "base/hex.hpp"
#include "crypto/ml_dsa.hpp"
#include "identity.hpp"
#include "wire/auth.hpp"

namespace mirelan::relay {
namespace {

// With the default limit of 32 packages, this bounds what an account can publish and keep at 2 MiB
// (32 × 64 KiB).
constexpr size_t max_key_package_size = 65'536;

// These are sent while letters are being applied, before what they brought is saved.
bool confirms_letters(const ClientMsg& request) {
  // Any other request, even a Ping, counts as proof that the letters are saved. A new request type
  // that clients send while still applying letters has to be listed here, or those letters are
  // dropped too early.
  return !std::holds_alternative<client_msg::GetBlob>(request) &&
         !std::holds_alternative<client_msg::Subscribe>(request) &&
         !std::holds_alternative<client_msg::PublishKeyPackage>(request) &&
         !std::holds_alternative<client_msg::LookupNick>(request);
}

}  // namespace

Relay::Relay(Policy policy, State state, Time now) : policy_(std::move(policy)), state_(std::move(state)) {
  // No Commit could arrive while the relay was down.
  for (auto& [group_id, channel] : state_.channels) {
    // A steady clock's readings mean nothing in a later run, so the expiry is set afresh instead
    // of carried over.
    if (channel.turn) channel.turn->expires = now + turn_length;
  }
}

LinkId Relay::open(Bytes nonce) {
  // Ids start at 1 and are not reused within a run, so a late request on a closed link finds no
  // session instead of someone else's.
  const LinkId link = ++last_link_;
  sessions_[link] = {.link = link, .nonce = std::move(nonce)};
  return link;
}

// The session's `handed` goes with it, so unconfirmed letters stay in the mailbox for the
// account's next link.
void Relay::close(LinkId link) { sessions_.erase(link); }

std::optional<ServerMsg> Relay::handle(LinkId link, ClientMsg request, Time now) {
  const auto session = sessions_.find(link);
  if (session == sessions_.end()) return std::nullopt;
  session->second.now = now;
  Reply reply = dispatch(session->second, request);
  if (!reply) return server_msg::Error{reply.error().text()};
  return *std::move(reply);
}

std::string Relay::account_of(LinkId link) const {
  const auto session = sessions_.find(link);
  return session == sessions_.end() ? "" : session->second.account;
}

Relay::Reply Relay::dispatch(Session& from, ClientMsg& request) {
  if (from.account.empty() && !std::holds_alternative<client_msg::Auth>(request)) return fail("not authenticated");
  // This runs before the handler, so a new batch starts behind the confirmed letters. If a reply
  // ended with letter 7, a GetBlob leaves `handed` at 7, and a Sync after it drops through 7 and
  // resets it to 0.
  if (from.handed != 0 && confirms_letters(request)) {
    mailbox_of(from.account).drop_through(std::exchange(from.handed, 0));
  }
  return std::visit([&](auto& kind) { return on(from, kind); }, request);
}

Relay::Reply Relay::on(Session& from, const client_msg::Auth& request) {
  if (!from.account.empty()) return fail("already authenticated");
  const auto key = from_hex(request.public_key);
  const auto signature = from_hex(request.signature);
  // Both hex strings have to decode before `*key` and `*signature` may be read, so the order of
  // these tests matters.
  if (!key || !signature || !crypto::ml_dsa_verify(*key, auth_message(from.nonce, *key), *signature)) {
    return fail("authentication failed");
  }
  const std::string account = short_digest_hex(*key);
  // The limit holds back new accounts only; a known one can still log in when the relay is full.
  if (!state_.accounts.contains(account) && state_.accounts.size() >= policy_.limits.accounts) {
    return fail("this relay has no room for another account");
  }
  // Creates the account on its first login; later logins keep its nickname, packages and mailbox.
  state_.accounts[account].public_key = to_hex(*key);

  // A request that is still on its way over the link that the client gave up must not overtake those on the new one.
  if (const Session* earlier = session_of(account)) close(earlier->link);
  // Set only after the search above, which would otherwise find this very session and close it.
  // Closing the earlier one leaves `from` valid, as erasing from a std::map does not touch its
  // other elements.
  from.account = account;
  return server_msg::Authed{.account_id = account, .sync = policy_.sync};
}

Relay::Reply Relay::on(Session& from, const client_msg::ClaimNick& request) {
  TRY(check_nick(request.nick));
  const std::string* owner = owner_of(request.nick);
  if (owner && *owner != from.account) return fail("that nickname is already in use");
  state_.accounts.at(from.account).nick = request.nick;
  return server_msg::Ok{};
}

Relay::Reply Relay::on(Session&, const client_msg::LookupNick& request) {
  TRY(check_nick(request.nick));
  const std::string* owner = owner_of(request.nick);
  if (!owner) return server_msg::Ok{};  // no failure; the client says so in its own words
  return server_msg::NickAccount{.nick = request.nick, .account_id = *owner};
}

Relay::Reply Relay::on(Session&, const client_msg::LookupAccount& request) {
  TRY_ASSIGN(const Account* account, find_account(request.account_id));
  return server_msg::Account{.account_id = request.account_id, .public_key = account->public_key};
}

Relay::Reply Relay::on(Session& from, client_msg::PublishKeyPackage& request) {
  if (request.package.size() > max_key_package_size) return fail("key package too large");
  std::vector<std::string>& packages = state_.accounts.at(from.account).key_packages;
  packages.push_back(std::move(request.package));
  // The list grows by one at a time, so dropping the oldest one is enough.
  if (packages.size() > policy_.limits.key_packages) packages.erase(packages.begin());
  return server_msg::Ok{};
}

// RFC 9420 §16.8: a key package is for one use. It is spent even if this reply is lost, as that cannot be known.
Relay::Reply Relay::on(Session&, const client_msg::FetchKeyPackage& request) {
  TRY_ASSIGN(Account* const account, find_account(request.account_id));
  if (account->key_packages.empty()) return fail("that account has no key package left");
  server_msg::KeyPackage reply{.account_id = request.account_id, .package = std::move(account->key_packages.back())};
  account->key_packages.pop_back();
  return reply;
}

Relay::Reply Relay::on(Session& from, client_msg::PutBlob& request) {
  TRY(state_.attachments.put(from.account, std::move(request), policy_.limits.attachments_size));
  return server_msg::Ok{};
}

Relay::Reply Relay::on(Session&, const client_msg::GetBlob& request) { return state_.attachments.get(request); }

Result<Account*> Relay::find_account(const std::string& account) {
  const auto found = state_.accounts.find(account);
  if (found == state_.accounts.end()) return fail("no such account");
  return &found->second;
}

// `nick` must not be empty, as that would match an account that has claimed none.
const std::string* Relay::owner_of(const std::string& nick) const {
  for (const auto& [id, account] : state_.accounts) {
    if (account.nick == nick) return &id;
  }
  return nullptr;
}

// Auth closes an account's earlier link, so there is at most one match. An empty `account` would
// match a link that has not logged in.
const Relay::Session* Relay::session_of(const std::string& account) const {
  for (const auto& [link, session] : sessions_) {
    if (session.account == account) return &session;
  }
  return nullptr;
}

}  // namespace mirelan::relay
