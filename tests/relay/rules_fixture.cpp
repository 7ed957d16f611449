/*
 * Turns calls on people into requests to an in-memory relay. Each request passes through ask,
 * which adds the person's link and the world's clock and measures the reply; tell reduces that
 * reply to a string. A beat gathers one round of news, by a single Sync or by separate fetches as
 * the policy says, and renders both alike, so one expected list serves both modes. It asks about
 * the groups in held, which create, admit and part keep current.
 */
#include "rules_fixture.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "crypto/random.hpp"
#include "relay/conversation.hpp"
#include "support/raw_client.hpp"
#include "wire/direct_envelope.hpp"
#include "wire/padding.hpp"

namespace mirelan::test {
namespace {

// Undoes what Person::welcome wraps. A blob that does not parse as an envelope, such as the plain
// text of a say, is shown as it is.
std::string shown(const MailboxItem& item) {
  const auto envelope = parse_direct_envelope(from_base64(item.blob).value_or(Bytes()));
  return envelope ? envelope->welcome.value() : item.blob;
}

}  // namespace

// The new relay is built completely from the old one's state before it replaces it. People have to
// connect again before their next request.
void World::restart() {
  relay = relay::Relay(policy, must(relay::parse_state(bytes_of(write_state(relay.state())))), now);
}

std::string channel_id(std::string_view name) { return to_hex(channel_group_id_v2(relay_pin, name)); }

Person::Person(World& world, std::string_view nick)
    : identity(must(create_identity(nick))), account(own_account_id(identity)), world_(world) {
  world.nicks[account] = nick;
  connect();
}

// Does not close the earlier link, but only stops using it. The signature must cover the same
// nonce that the link was opened with.
void Person::connect() {
  const Bytes nonce = crypto::random_bytes(32);
  link = world_.relay.open(nonce);
  ask<server_msg::Authed>(sign_challenge(identity, nonce));
}

// The size check runs on the written form of each reply, so a test with a large backlog also
// proves that the relay splits it.
ServerMsg Person::ask(ClientMsg request) {
  ServerMsg reply = world_.relay.handle(link, std::move(request), world_.now).value();
  EXPECT_LE(relay::write_server_msg(reply).size(), max_payload_size);
  return reply;
}

std::string Person::tell(ClientMsg request) {
  const ServerMsg reply = ask(std::move(request));
  const auto* refusal = std::get_if<server_msg::Error>(&reply);
  return refusal ? refusal->message : "ok";
}

std::string Person::query_id(const Person& peer) const {
  return to_hex(dm_group_id_v2(relay_pin, account, peer.account));
}

void Person::create(std::string_view name, bool is_public) {
  const client_msg::RegisterGroup request{channel_id(name), std::string(name), is_public};
  EXPECT_TRUE(ask<server_msg::GroupRegistered>(request).created);
  held.push_back(request.group_id);
}

std::string Person::commit(const std::string& group, std::string text) {
  return tell(client_msg::Fanout{group, std::move(text), "commit"});
}

std::string Person::welcome(const std::string& group, const Person& to, std::string text) {
  const std::string envelope = write_direct_envelope({.t = "welcome", .group_id = group, .welcome = std::move(text)});
  return tell(client_msg::Direct{to.account, to_base64(bytes_of(envelope)), "direct"});
}

// Both requests must get "ok" even from somebody who is not a member, as when carol parts from the
// query of alice and bob.
void Person::part(const std::string& group) {
  EXPECT_EQ(tell(client_msg::PartNotice{group}), "ok");
  EXPECT_EQ(tell(client_msg::Unsubscribe{group}), "ok");
  std::erase(held, group);
}

server_msg::Snapshot Person::fetch_everything() {
  tell(client_msg::ListInvites{});  // the end of the last beat, which comes after doing what that one brought
  server_msg::Snapshot all{.items = ask<server_msg::Mailbox>(client_msg::FetchMailbox{}).items};
  for (const std::string& group : held) {
    std::ranges::move(ask<server_msg::Mailbox>(client_msg::FetchGroup{group}).items, back_inserter(all.items));
  }
  // A knock ends the round: with two groups held and a knock at the first, neither the first one's
  // departures nor anything about the second is asked for.
  for (const std::string& group : held) {
    all.joins.push_back({group, ask<server_msg::JoinRequests>(client_msg::FetchJoinRequests{group}).accounts});
    if (!all.joins.back().accounts.empty()) break;  // a client would admit them before it asked for more
    all.parts.push_back({group, ask<server_msg::Parts>(client_msg::FetchParts{group}).accounts});
  }
  return all;
}

Texts Person::beat() {
  const auto snapshot = world_.policy.sync ? ask<server_msg::Snapshot>(client_msg::Sync{held}) : fetch_everything();
  Texts seen;
  std::ranges::transform(snapshot.items, back_inserter(seen), shown);
  for (const auto& [sign, lists] : {std::pair("+", snapshot.joins), std::pair("-", snapshot.parts)}) {
    for (const GroupAccounts& list : lists) {
      for (const std::string& other : list.accounts) seen.push_back(sign + world_.nicks.at(other));
    }
  }
  return seen;
}

Texts Person::online_in(const std::string& group) {
  Texts online = ask<server_msg::Presence>(client_msg::FetchPresence{group}).online;
  for (std::string& other : online) other = world_.nicks.at(other);
  std::ranges::sort(online);
  return online;
}

// Contains allows the member other unread news beside the knock. The newcomer reads the Welcome
// before holding the group, and the last two beats confirm what came before and prove that nothing
// is left.
void Person::admit(const std::string& group, Person& newcomer) {
  const std::string nick = newcomer.identity.nick;
  newcomer.knock(group);
  EXPECT_THAT(beat(), testing::Contains("+" + nick));
  commit(group, "add " + nick);
  welcome(group, newcomer, "welcome " + nick);
  EXPECT_EQ(newcomer.beat(), Texts{"welcome " + nick});
  newcomer.held.push_back(group);
  EXPECT_EQ(newcomer.beat(), Texts{});
  EXPECT_EQ(beat(), Texts{});
}

}  // namespace mirelan::test
