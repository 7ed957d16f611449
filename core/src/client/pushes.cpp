// What others send arrives as pushes, which are applied one at a time in the order in which they came.
#include <algorithm>
#include <ranges>

#include "base/base64.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

bool is_wrong_epoch(std::string_view error_text) { return error_text.contains("WrongEpoch"); }

// A relay that cuts the link over every question about a nick holds up no line for longer.
constexpr uint32_t max_links_lost_per_claim = 5;

// Questions go one a heartbeat, and anybody can make claims faster than that. What waits is saved, at several times
// its size, with every save of the state.
constexpr size_t max_waiting_claims = 64;
constexpr size_t max_waiting_bytes = 1 << 20;

size_t waiting_size(const AwaitedClaim& claim) {
  size_t size = claim.nick.size() + claim.text.size();
  if (claim.direct) size += claim.direct->blob.size();
  if (claim.delivery) size += claim.delivery->blob.size();
  return size;
}

// Lines keep their order within a conversation, directs within what one account sends, and messages within their
// group, behind a waiting Welcome that may bring or replace it: a query's group has the same id each time it is made
// anew, and its new messages cannot be read in the old state. Nothing else waits, so that strangers' openings hold up
// no conversation.
bool waits_behind(const AwaitedClaim& later, const AwaitedClaim& earlier) {
  if (earlier.pin != later.pin) return false;
  if (later.delivery) {
    const std::string& group_id = later.delivery->group_id;
    return earlier.welcome_group == group_id || (earlier.delivery && earlier.delivery->group_id == group_id);
  }
  if (later.direct) return earlier.direct && earlier.account == later.account;
  return !earlier.direct && !earlier.delivery && earlier.conversation == later.conversation;
}

}  // namespace

// Anybody can send a push that fails, so that is only a line. A lost link leaves the rest for the next one. The
// requests that applying itself makes only add to the queue. A file whose line is due goes first, and what waited for
// the relay's word on a claim, and may now be shown, last.
Task<Result<>> Client::apply_queued_pushes() {
  if (std::exchange(applying_pushes_, true)) co_return ok();
  bool applied_any = false;
  for (; link_.connected(); applied_any = true) {
    const auto file = std::ranges::find(journal_.awaited_files, session_.pin, &AwaitedFile::pin);
    if (file != journal_.awaited_files.end()) {
      co_await receive_file(file - journal_.awaited_files.begin());
      continue;
    }
    if (const std::optional<size_t> oldest = overflowing_claim()) {
      co_await release_claim(*oldest);
      continue;
    }
    if (!session_.pushes.empty()) {
      Push push = std::move(session_.pushes.front());
      session_.pushes.pop_front();
      const Result<> applied = co_await apply_push(std::move(push));
      if (!applied && link_.connected()) push_system_line(LineKind::fail, status_target, applied.error().text());
      continue;
    }
    // A relay without snapshots is asked everything at once, before what waits is let through, so that it all takes
    // one save.
    if (const std::optional<size_t> question = link_.relay_sync ? std::nullopt : next_question()) {
      if (!co_await ask_who_holds(*question)) break;
      continue;
    }
    const std::optional<size_t> ready = next_ready_claim();
    if (!ready) break;
    co_await release_claim(*ready);
  }
  applying_pushes_ = false;
  name_queries();  // also after an answer that let nothing through yet
  co_return applied_any ? save_if_dirty() : ok();
}

Task<Result<>> Client::apply_push(Push push) {
  if (auto* direct = std::get_if<server_msg::Direct>(&push)) return apply_direct(std::move(*direct));
  return apply_delivery(std::get<server_msg::Delivery>(std::move(push)));
}

// A message for a group that a waiting Welcome may bring or replace waits behind it.
Task<Result<>> Client::apply_delivery(server_msg::Delivery delivery, bool first_time) {
  std::optional<Bytes> message = from_base64(delivery.blob);
  if (!message) co_return fail("bad delivery encoding");
  if (first_time && edit_journal().is_repeat(delivery.blob)) co_return ok();
  if (first_time && delivery.kind != "welcome") {
    AwaitedClaim waiting{.pin = session_.pin, .delivery = std::move(delivery)};
    if (has_waiting(waiting)) {
      edit_journal().awaited_claims.push_back(std::move(waiting));
      co_return ok();
    }
    delivery = *std::move(waiting.delivery);
  }
  if (delivery.kind == "welcome") co_return co_await apply_welcome_delivery(delivery.group_id, *std::move(message));
  if (ConversationGroup* conversation = session_.find_conversation_by_id(delivery.group_id)) {
    apply_group_message(*conversation, delivery.kind, *message, !first_time);
  }
  co_return ok();
}

// A message that waited for its group's Welcome and cannot be read came before we joined: it was not for us, as it
// would not have been had nothing waited.
void Client::apply_group_message(ConversationGroup& conversation, std::string_view kind, ByteView message,
                                 bool waited) {
  const std::string name = conversation.name;
  Result<IncomingMls> incoming = mls_decode(conversation, identity_, message);
  if (!incoming) {
    if (waited) return;
    const std::string why = incoming.error().text();
    if (kind != "commit" || !is_wrong_epoch(why)) push_line_in_turn(LineKind::fail, name, "decrypt failed: " + why);
    return;
  }
  journal_.unheard_queries.erase(group_id_hex(conversation));
  if (auto* chat = std::get_if<incoming_mls::Chat>(&*incoming)) return apply_chat(name, std::move(*chat));

  // Members remove only those who left. So this is a departure that our return has overtaken, and we knock again.
  if (is_channel(name) && mls_was_removed(conversation)) {
    forget_conversation(name);
    session_.pending_joins.insert(name);
    push_waiting_line(name);
  }
}

// The nick in a payload is its sender's claim. A line under a nick that the relay has not been asked about waits for
// its answer, so that it shows bare only for the nick's holder, and the later lines of its conversation wait behind it.
void Client::apply_chat(const std::string& name, incoming_mls::Chat chat) {
  auto& [payload, sender] = chat;
  if (payload.kind == "topic") {
    RelayNames& names = here().names;
    if (!names.needs_asking(payload.nick, sender, trust_) && check_nick(payload.nick)) {
      names.claim(payload.nick, sender, trust_);
    }
    return push_line_in_turn(LineKind::sys, name, "topic: " + payload.text);
  }
  if (payload.kind == "file" && !payload.file) return;
  AwaitedClaim line{.pin = session_.pin,
                    .nick = std::move(payload.nick),
                    .account = sender,
                    .conversation = name,
                    .is_action = payload.kind == "me",
                    .text = std::move(payload.text),
                    .file = std::move(payload.file)};
  if (payload.kind == "file") line.text.clear();
  if (awaits_answer(line) || has_waiting(line)) return edit_journal().awaited_claims.push_back(std::move(line));
  show_line(line);
}

void Client::write_chat_line(const AwaitedClaim& line) {
  push_line(line.is_action ? LineKind::me : LineKind::msg, line.conversation, display_name(line.account), line.text);
}

// A line of what others sent keeps its place behind the lines of its conversation that wait, as theirs do.
void Client::push_line_in_turn(LineKind kind, const std::string& conversation, std::string text) {
  AwaitedClaim line{.pin = session_.pin, .conversation = conversation, .text = std::move(text), .notice = kind};
  if (has_waiting(line)) return edit_journal().awaited_claims.push_back(std::move(line));
  show_line(line);
}

// A file's line is written once its content is in.
void Client::show_line(const AwaitedClaim& line) {
  if (line.notice) return push_system_line(*line.notice, line.conversation, line.text);
  if (check_nick(line.nick)) here().names.claim(line.nick, line.account, trust_);
  if (line.file) {
    edit_journal().awaited_files.push_back({line.pin, line.conversation, line.account, *line.file});
  } else if (!line.conversation.empty()) {
    write_chat_line(line);
  }
}

bool Client::has_waiting(const AwaitedClaim& later) const {
  return std::ranges::any_of(journal_.awaited_claims,
                             [&](const AwaitedClaim& earlier) { return waits_behind(later, earlier); });
}

bool Client::awaits_answer(const AwaitedClaim& claim) const {
  return claim.links_lost < max_links_lost_per_claim && here().names.needs_asking(claim.nick, claim.account, trust_);
}

// Past its bounds, the oldest claim is let through unanswered, and so shows as a claim that nobody vouched for. It
// waits behind nothing, being the oldest.
std::optional<size_t> Client::overflowing_claim() const {
  std::optional<size_t> oldest;
  size_t count = 0;
  size_t bytes = 0;
  for (size_t index = 0; index < journal_.awaited_claims.size(); ++index) {
    const AwaitedClaim& claim = journal_.awaited_claims[index];
    if (claim.pin != session_.pin) continue;
    if (!oldest) oldest = index;
    ++count;
    bytes += waiting_size(claim);
  }
  if (count > max_waiting_claims || bytes > max_waiting_bytes) return oldest;
  return std::nullopt;
}

// The first waiting line that needs no answer and waits behind no other.
std::optional<size_t> Client::next_ready_claim() const {
  const std::vector<AwaitedClaim>& awaited = journal_.awaited_claims;
  for (size_t index = 0; index < awaited.size(); ++index) {
    const AwaitedClaim& claim = awaited[index];
    if (claim.pin != session_.pin || awaits_answer(claim)) continue;
    const auto earlier = awaited | std::views::take(index);
    const bool blocked =
        std::ranges::any_of(earlier, [&](const AwaitedClaim& other) { return waits_behind(claim, other); });
    if (!blocked) return index;
  }
  return std::nullopt;
}

Task<> Client::release_claim(size_t index) {
  std::vector<AwaitedClaim>& awaited = edit_journal().awaited_claims;
  AwaitedClaim claim = std::move(awaited[index]);
  awaited.erase(awaited.begin() + static_cast<ptrdiff_t>(index));
  Result<> applied = ok();
  if (claim.delivery) {
    applied = co_await apply_delivery(*std::move(claim.delivery), false);
  } else if (claim.direct) {
    applied = co_await apply_direct(*std::move(claim.direct), false);
  } else {
    co_return show_line(claim);
  }
  if (!applied && link_.connected()) push_system_line(LineKind::fail, status_target, applied.error().text());
}

// The claim that the next question is about: lines of conversations before the directs of strangers.
std::optional<size_t> Client::next_question() const {
  std::optional<size_t> direct;
  for (size_t index = 0; index < journal_.awaited_claims.size(); ++index) {
    const AwaitedClaim& claim = journal_.awaited_claims[index];
    if (claim.pin != session_.pin || !awaits_answer(claim)) continue;
    if (!claim.direct) return index;
    if (!direct) direct = index;
  }
  return direct;
}

// One question. What it lets through, and the queries that it names, follow when pushes are next applied.
Task<Result<>> Client::ask_who_holds(size_t index) {
  const std::string nick = journal_.awaited_claims[index].nick;
  const std::string claimant = journal_.awaited_claims[index].account;
  const Result<ServerMsg> reply = co_await round_trip(client_msg::LookupNick{nick});
  if (!reply && ends_operation(reply.error())) {
    if (!link_.stream) ++edit_journal().awaited_claims[index].links_lost;
    co_return failure(reply.error());
  }
  const std::optional<std::string> account = reply ? holder_named_in(*reply) : std::nullopt;
  if (!here().names.answered(nick, claimant, account, trust_)) {
    push_system_line(LineKind::warn, status_target,
                     fmt::format("the relay named another account for {}, whose key you have verified", nick));
  }
  co_return ok();
}

}  // namespace mirelan
