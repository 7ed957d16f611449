// Taking messages in. A message reaches all its mailboxes in one step, which gives a group one order for everybody.
#include <algorithm>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "identity.hpp"
#include "relay/rules/relay.hpp"
#include "wire/direct_envelope.hpp"
#include "wire/padding.hpp"

namespace mirelan::relay {
namespace {

// Leaves room for the reply around it, so that whatever is accepted can be handed out.
constexpr size_t max_letter_size = max_payload_size - 128;
constexpr size_t max_receipts = 32;

Result<> check_size(const Letter& letter) {
  if (letter.size > max_letter_size) return fail("message too large");
  return ok();
}

// Runs `pass_on` unless it has succeeded for the same blob before.
Result<> once(Account& sender, std::string receipt, auto pass_on) {
  if (std::ranges::count(sender.receipts, receipt) != 0) return ok();
  TRY(pass_on());
  sender.receipts.push_back(std::move(receipt));
  if (sender.receipts.size() > max_receipts) sender.receipts.erase(sender.receipts.begin());
  return ok();
}

std::string receipt_for(std::string_view address, const Letter& letter) {
  return short_digest_hex(concat(bytes_of(address), bytes_of(letter.item.blob)));
}

// The group that a direct message says it is the Welcome of.
std::optional<std::string> welcomed_group(std::string_view blob) {
  const auto text = from_base64(blob);
  if (!text) return std::nullopt;
  const auto envelope = parse_direct_envelope(*text);
  return envelope && envelope->t == "welcome" ? envelope->group_id : std::nullopt;
}

bool is_query_id(std::string_view id, std::string_view pin, std::string_view account, std::string_view other) {
  return account != other &&
         (id == to_hex(dm_group_id_v2(pin, account, other)) || id == to_hex(dm_group_id_v1(account, other)));
}

}  // namespace

Relay::Reply Relay::on(Session& from, client_msg::Fanout& request) {
  const std::string& id = request.group_id;
  const bool is_commit = request.kind == "commit";
  if (!is_commit && request.kind != "app") return fail("unknown kind of message");
  const Letter letter = make_letter(Subject::message, id, {request.kind, id, from.account, std::move(request.blob)});
  TRY(check_size(letter));

  Channel* const channel = find_channel(id);
  if (channel && is_commit) {
    TRY(once(state_.accounts.at(from.account), receipt_for(id, letter), [&]() -> Result<> {
      if (!channel->note_commit(from.account)) return fail("not a member of that conversation");
      return post_to_channel(*channel, letter);
    }));
  } else if (channel) {
    // Behind a Commit that its writer has not seen, nobody could read it, and the writer would never know.
    if (mailbox_of(from.account).has_commit(id)) return fail("the conversation has moved on");
    TRY(post_to_channel(*channel, letter));
  } else if (!is_commit) {  // a query's Commits add or remove the peer, who needs neither
    TRY(post_to_query(letter));
  }
  return server_msg::Ok{};
}

Relay::Reply Relay::on(Session& from, client_msg::Direct& request) {
  TRY(find_account(request.to));
  Letter letter = make_letter(Subject::message, "", {"direct", std::nullopt, from.account, std::move(request.blob)});
  TRY(check_size(letter));

  const std::string id = welcomed_group(letter.item.blob).value_or("");
  const Channel* const channel = find_channel(id);
  const bool admits = channel ? channel->standing_of(from.account) == Standing::member
                              : is_query_id(id, policy_.pin, from.account, request.to);
  if (admits) {
    letter.subject = Subject::welcome;
    letter.group_id = id;
    TRY(once(state_.accounts.at(from.account), receipt_for(request.to, letter),
             [&] { return post_welcome(request.to, std::move(letter)); }));
  } else {
    // Whatever else it is, or claims to be, is for the receiver to judge.
    TRY(post(request.to, std::move(letter), policy_.limits.mailbox_size / 2));
  }
  return server_msg::Ok{};
}

Result<> Relay::post_to_channel(Channel& channel, const Letter& letter) {
  const std::string& sender = letter.item.from;
  if (channel.standing_of(sender) == Standing::alone) return ok();  // nobody else has its keys
  if (channel.standing_of(sender) != Standing::member) return fail("not a member of that conversation");

  channel.remember(letter, policy_.limits.mailbox_size);
  for (const std::string& member : channel.members()) {
    if (member != sender) deliver(channel, member, letter);
  }
  return ok();
}

Result<> Relay::post_to_query(Letter letter) {
  if (!is_party(letter.item.from, letter.group_id)) return fail("not a member of that conversation");
  for (const std::string& party : state_.queries.at(letter.group_id).parties) {
    if (party != letter.item.from) return post(party, std::move(letter), policy_.limits.mailbox_size / 2);
  }
  return fail("the other side has left");
}

Result<> Relay::post_welcome(const std::string& to, Letter letter) {
  const std::string admitter = letter.item.from;
  const std::string id = letter.group_id;
  Channel* const channel = find_channel(id);
  if (!channel) {
    const bool is_new = !is_party(to, id) || has_yet_to_hear_of(to, id);
    TRY(post(to, std::move(letter), policy_.limits.mailbox_size / 2));
    mailbox_of(admitter).drop_ended_openings(id);  // they would undo or replace the group that it has just made
    state_.queries[id] = {.parties = {admitter, to}, .newcomer = is_new ? to : ""};
    return ok();
  }

  // Were the account waiting again, it would join a group from which it is about to be removed.
  if (channel->is_stale_welcome(admitter, to)) return ok();
  // Nobody becomes a member, and gets a channel's traffic, without having asked to.
  if (!channel->is_knocker(to)) return post(to, std::move(letter), policy_.limits.mailbox_size / 2);
  TRY(post(to, std::move(letter), policy_.limits.mailbox_size));
  for (const Letter& missed : channel->admit(admitter, to)) deliver(*channel, to, missed);
  return ok();
}

Result<> Relay::post(const std::string& to, Letter letter, size_t limit) {
  Mailbox& mailbox = mailbox_of(to);
  if (!mailbox.has_room(letter, limit)) return fail("the recipient's mailbox is full");
  mailbox.post(std::move(letter));
  return ok();
}

// One abandoned account must not silence a channel, and no member may be left with a gap: it has to go.
void Relay::deliver(Channel& channel, const std::string& member, const Letter& letter) {
  if (channel.standing_of(member) != Standing::member) return;
  if (!post(member, letter, policy_.limits.mailbox_size)) channel.leave(member);
}

}  // namespace mirelan::relay
