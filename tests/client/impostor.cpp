/*
 * Drives a relay account by hand: nearly every request after the login goes through `ask`, which
 * turns an Error reply into an exception. The MLS state is the single `group_`, which
 * `new_welcome` and `accept_welcome` each replace. One of those two has to run before `say`,
 * `sealed_chat` or `remove`, which write to whichever group was set last.
 */
#include "impostor.hpp"

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "client/client.hpp"

namespace mirelan::test {

Impostor::Impostor(const TestRelay& relay) : pin_(relay.pin()) { must(raw_.connect(relay.address(), pin_)); }

// Only `raw_` is copied from the twin, and it then connects for itself. `group_` starts empty.
Impostor::Impostor(const TestRelay& relay, const Impostor& twin) : pin_(relay.pin()), raw_(twin.raw_) {
  must(raw_.connect(relay.address(), pin_));
}

ServerMsg Impostor::ask(const ClientMsg& request) {
  ServerMsg reply = must(raw_.request(request));
  // Other kinds of reply pass through. Callers that need a certain one unwrap it with `std::get`,
  // which throws on a mismatch.
  if (std::holds_alternative<server_msg::Error>(reply)) throw std::runtime_error(reply.debug_text());
  return reply;
}

void Impostor::send(const std::string& to, const DirectEnvelope& envelope) {
  ask(client_msg::Direct{to, to_base64(bytes_of(write_direct_envelope(envelope))), "direct"});
}

std::string Impostor::new_key_package() { return to_base64(must(build_key_package(raw_.identity, unix_now()))); }

std::string Impostor::new_welcome(ByteView group_id, const std::vector<std::string>& accounts) {
  group_.emplace(must(mls_create_group(raw_.identity, "", group_id, unix_now())));
  Bytes welcome;
  for (const std::string& account : accounts) {
    const auto answer = std::get<server_msg::KeyPackage>(ask(client_msg::FetchKeyPackage{account}));
    const StagedChange change =
        must(mls_add_member(*group_, raw_.identity, from_base64(answer.package).value(), unix_now()));
    // The next addition has to build on a group that already holds this member, so the change is
    // merged before the loop goes on.
    must(mls_merge(*group_, raw_.identity, change));
    // Overwritten on each pass: for {bob, alice}, bob is added first and alice's Welcome is
    // returned. With no accounts it stays empty.
    welcome = change.welcome;
  }
  return to_base64(welcome);
}

void Impostor::open_query(const std::string& peer, const std::optional<std::string>& nick) {
  const Bytes group_id = query_id(peer);
  send(peer, {.t = "welcome", .name = nick, .group_id = to_hex(group_id), .welcome = new_welcome(group_id, {peer})});
  send(peer, {.t = "query", .from_nick = nick, .from_fp = fingerprint()});
}

void Impostor::knock(std::string_view channel) { ask(client_msg::JoinRequest{to_hex(channel_id(channel))}); }

void Impostor::enter_default_channel(const std::function<void()>& admit) {
  // Published before the knock, since adding a member starts from a key package fetched from the
  // relay, as in `new_welcome`.
  ask(client_msg::PublishKeyPackage{new_key_package()});
  knock("#mirelan");
  admit();
  accept_welcome();
}

void Impostor::accept_welcome() {
  const auto mailbox = std::get<server_msg::Mailbox>(ask(client_msg::FetchMailbox{}));
  // Takes the first direct in the mailbox, so an earlier one without a Welcome makes `value()`
  // below throw.
  const auto item = std::ranges::find(mailbox.items, "direct", &MailboxItem::kind);
  if (item == mailbox.items.end()) throw std::runtime_error("no Welcome has come");
  const DirectEnvelope envelope = must(parse_direct_envelope(from_base64(item->blob).value()));
  StagedWelcome staged = must(mls_stage_welcome(raw_.identity, from_base64(envelope.welcome.value()).value()));
  group_.emplace(must(mls_join(raw_.identity, "", std::move(staged))));
}

void Impostor::catch_up() {
  const auto mailbox = std::get<server_msg::Mailbox>(ask(client_msg::FetchMailbox{}));
  for (const MailboxItem& item : mailbox.items) {
    // Applied in mailbox order; chat messages are skipped. `group_.value()` throws if a commit
    // comes before any group is set.
    if (item.kind == "commit") must(mls_decode(group_.value(), raw_.identity, from_base64(item.blob).value()));
  }
}

void Impostor::say(const ChatPayload& payload) {
  fan_out(must(mls_encrypt_chat(group_.value(), raw_.identity, payload)), "app");
}

MailboxItem Impostor::sealed_chat(const ChatPayload& payload) {
  // Encrypted for the current group but not sent; the caller delivers the item.
  const Bytes message = must(mls_encrypt_chat(group_.value(), raw_.identity, payload));
  return {"app", to_hex(mls_group_id(*group_)), account(), to_base64(message)};
}

void Impostor::remove(const std::string& member) {
  fan_out(must(mls_remove_member(group_.value(), raw_.identity, member)).commit, "commit");
}

// Dereferences `group_` unchecked, relying on `say` and `remove` having gone through
// `group_.value()` first.
void Impostor::fan_out(ByteView message, std::string kind) {
  ask(client_msg::Fanout{to_hex(mls_group_id(*group_)), to_base64(message), std::move(kind)});
}

}  // namespace mirelan::test
