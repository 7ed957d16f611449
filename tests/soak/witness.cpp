/*
 * Serves the relays' links and turns their traffic into testimony. For each request the visit
 * makes its answer, `observe` then gives the exchange a moment and records it, and only after that
 * does the reply go out. What a reply carries stays unconfirmed until the next request on the same
 * link shows that it arrived. Postings are known by their index in a vector that only grows, and
 * the digest of a blob leads from a mailbox item back to its posting. The record may be read while
 * links are being served, so a mutex guards it.
 */
#include "witness.hpp"

#include <algorithm>
#include <ranges>

#include "base/base64.hpp"
#include "crypto/ml_dsa.hpp"
#include "identity.hpp"
#include "json/reflect.hpp"
#include "mls/messages.hpp"
#include "support/results.hpp"
#include "wire/direct_envelope.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan::soak {
namespace {

using test::must;
using Kind = Posting::Kind;

Task<Result<>> send(Link& link, const ServerMsg& message) {
  CO_TRY_ASSIGN(const Bytes body, pad_frame(bytes_of(relay::write_server_msg(message))));
  co_return co_await write_frame(link, body);
}

// The lambda is a template because the tag belongs to the alternative's type, not to its value.
std::string_view tag_of(const auto& message) {
  return std::visit([]<class Each>(const Each&) { return json::detail::tag_of<Each>; }, message);
}

// Taken from the blob's text as sent, not decoded, so a posting is recognised when it comes back
// character for character.
std::string digest_of(std::string_view blob) { return short_digest_hex(bytes_of(blob)); }

// Throws unless the blob decodes to a private MLS message. That holds for Commits too, since the
// epoch is read from its header.
Posting describe(const client_msg::Fanout& fanout) {
  const mls::Message decoded = must(mls::decode_message(from_base64(fanout.blob).value()));
  const auto& message = std::get<mls::PrivateMessage>(decoded.value);
  // The ciphertext has to be more than 256 bytes longer than a signature to count as a message. At
  // exactly 256 over, it is still a farewell.
  const bool has_text = message.ciphertext.size() > crypto::ml_dsa_signature_size + Witness::min_text_size;
  const Kind of_chat = has_text ? Kind::message : Kind::farewell;
  return {.kind = fanout.kind == "commit" ? Kind::commit : of_chat,
          .group = fanout.group_id,
          .epoch = message.header.epoch};
}

// The posting that a request holds, if any, and the digest of its bytes.
std::optional<std::pair<Posting, std::string>> posting_in(const ClientMsg& request) {
  if (const auto* fanout = std::get_if<client_msg::Fanout>(&request)) {
    return std::pair(describe(*fanout), digest_of(fanout->blob));
  }
  const auto* direct = std::get_if<client_msg::Direct>(&request);
  if (!direct) return std::nullopt;
  const DirectEnvelope envelope = must(parse_direct_envelope(from_base64(direct->blob).value()));
  // Envelopes of other types are no postings, so `observe` passes over them when they turn up in a
  // mailbox.
  if (envelope.t != "welcome") return std::nullopt;
  return std::pair(Posting{.kind = Kind::welcome, .group = envelope.group_id.value(), .to = direct->to},
                   digest_of(direct->blob));
}

// The span points into the reply, which has to outlive it.
std::span<const MailboxItem> items_in(const ServerMsg& reply) {
  if (const auto* snapshot = std::get_if<server_msg::Snapshot>(&reply)) return snapshot->items;
  if (const auto* mailbox = std::get_if<server_msg::Mailbox>(&reply)) return mailbox->items;
  return {};
}

std::optional<std::string> group_left_by(const ClientMsg& request) {
  if (const auto* notice = std::get_if<client_msg::PartNotice>(&request)) return notice->group_id;
  if (const auto* unsubscribe = std::get_if<client_msg::Unsubscribe>(&request)) return unsubscribe->group_id;
  return std::nullopt;
}

}  // namespace

// `never` is the largest moment, so an account that has not shown receipt sorts after those that
// have.
Moment Posting::received(const std::string& account) const {
  const auto found = received_by.find(account);
  return found == received_by.end() ? never : found->second;
}

// The relay's clock stands still, so that a busy machine cannot make a member's turn run out before it is back.
Witness::Witness(std::string name, const std::filesystem::path& data_dir, bool sync, std::atomic<Moment>& clock,
                 Trace& trace)
    : name_(std::move(name)),
      clock_(clock),
      trace_(trace),
      server_(must(relay::Server::start({.data_dir = data_dir,
                                         .listen = "127.0.0.1:0",
                                         .sync = sync,
                                         .clock = [] { return relay::Time(); },
                                         .conversation = std::bind_front(&Witness::converse, this)}))) {}

Moment Witness::last_news() const {
  const std::scoped_lock lock(mutex_);
  return last_news_;
}

// Moments start at 1, so the 0 for an account that has sent no cover yet lies before all of them.
Moment Witness::last_idle(const std::string& account) const {
  const std::scoped_lock lock(mutex_);
  const auto found = last_idle_.find(account);
  return found == last_idle_.end() ? 0 : found->second;
}

Testimony Witness::testimony() const {
  const std::scoped_lock lock(mutex_);
  return testimony_;
}

Task<Result<>> Witness::converse(Link& link, relay::Visit& visit) {
  CO_TRY(co_await send(link, visit.challenge()));
  // There is one `open` for each link. It starts empty, so the first request confirms nothing, and
  // it goes with the link, so a reply that is followed by a cut stays unconfirmed. The loop ends
  // when a step fails.
  for (Unconfirmed open;;) {
    CO_TRY_ASSIGN(const ClientMsg request, co_await relay::receive_request(link));
    CO_TRY_ASSIGN(const ServerMsg reply, visit.answer(request));
    // Recorded before the reply leaves, so that whatever a client does on account of it, at either
    // relay, gets a later moment.
    observe(visit.account(), request, reply, open);
    CO_TRY(co_await send(link, reply));
  }
}

void Witness::observe(const std::string& account, const ClientMsg& request, const ServerMsg& reply, Unconfirmed& open) {
  const std::scoped_lock lock(mutex_);
  // The relays share the clock, so the number is unique in the run. The methods called below stamp
  // their entries with it.
  now_ = ++clock_;
  // Has to come first, while `open` still holds what the previous reply carried. The next
  // statement replaces it.
  confirm(account, open);
  open = {.answered = note_posting(account, request, !std::holds_alternative<server_msg::Error>(reply))};
  std::vector<Moment> arrivals;
  for (const MailboxItem& item : items_in(reply)) {
    const auto known = posting_by_digest_.find(digest_of(item.blob));
    if (known == posting_by_digest_.end()) continue;  // the note that follows a query's Welcome
    open.handed.push_back(known->second);
    arrivals.push_back(testimony_.postings[known->second].arrived);
  }
  note_comings_and_goings(account, request, reply);

  if (open.answered || !open.handed.empty()) last_news_ = now_;
  // A typing notice goes before a question about a nick, which lines may still wait on. Cover goes only when nothing
  // is left to ask or send.
  if (std::holds_alternative<client_msg::Cover>(request)) last_idle_[account] = now_;
  trace_.note("@{} {} {:.4} {} -> {} {}", now_, name_, account, tag_of(request), tag_of(reply),
              fmt::join(arrivals, " "));
}

void Witness::confirm(const std::string& account, const Unconfirmed& open) {
  if (open.answered) testimony_.postings[*open.answered].answered = true;
  for (const size_t index : open.handed) {
    Posting& posting = testimony_.postings[index];
    // `emplace` keeps the first moment and succeeds once for an account, so a Welcome that is
    // handed out twice opens one stay here.
    if (posting.received_by.emplace(account, now_).second && posting.kind == Kind::welcome) {
      testimony_.stays.push_back({account, posting.group, commit_before(index)});
    }
  }
}

// Commits and Welcomes may come twice, and count once. A message that does is a second message.
std::optional<size_t> Witness::note_posting(const std::string& account, const ClientMsg& request, bool accepted) {
  auto found = posting_in(request);
  if (!found) return std::nullopt;
  auto& [posting, digest] = *found;
  const bool may_repeat = posting.kind == Kind::commit || posting.kind == Kind::welcome;
  // Giving back the earlier index lets the reply to a repeat confirm the first posting, which
  // keeps its moment of arrival.
  if (may_repeat && posting_by_digest_.contains(digest)) return posting_by_digest_[digest];

  posting.from = account;
  posting.arrived = now_;
  posting.accepted = accepted;
  trace_.note("@{} {} {:.4} posts kind {} to {:.4} {:.4} in epoch {}", now_, name_, account,
              std::to_underlying(posting.kind), posting.group, posting.to, posting.epoch);
  // In a query both parties' stays begin when the Welcome is accepted, without waiting for a sign
  // that it was received.
  if (accepted && posting.kind == Kind::welcome && !testimony_.channels.contains(posting.group)) {
    for (const std::string& party : {account, posting.to}) testimony_.stays.push_back({party, posting.group, now_});
  }
  testimony_.postings.push_back(std::move(posting));
  // After a repeated message the digest leads to the newer posting.
  return posting_by_digest_[digest] = testimony_.postings.size() - 1;
}

void Witness::note_comings_and_goings(const std::string& account, const ClientMsg& request, const ServerMsg& reply) {
  const auto* registered = std::get_if<server_msg::GroupRegistered>(&reply);
  // `created` keeps a repeated registration from opening a second stay. The reply is tested first
  // because `std::get` throws for a request of another kind.
  if (registered && registered->created && !std::get<client_msg::RegisterGroup>(request).name.empty()) {
    testimony_.channels.insert(registered->group_id);
    testimony_.stays.push_back({account, registered->group_id, now_});
  }
  if (const std::optional<std::string> group = group_left_by(request)) {
    trace_.note("@{} {} {:.4} leaves {:.4}", now_, name_, account, *group);
    testimony_.leaves.push_back({account, *group, now_});
    for (Stay& stay : testimony_.stays) {
      // `min` keeps an earlier end. A notice at 40 and an unsubscribe at 41 make two leaves, but
      // the stay ends at 40. If the account returns and leaves again, its old stay is likewise
      // unchanged.
      if (stay.account == account && stay.group == group) stay.until = std::min(stay.until, now_);
    }
  }
}

// A newcomer is a member from the Commit that added it, however long its Welcome takes.
Moment Witness::commit_before(size_t welcome) const {
  const std::vector<Posting>& postings = testimony_.postings;
  // Counts down without wrapping below zero: from a Welcome at index 3 it looks at 2, 1 and 0, and
  // from index 0 at nothing.
  for (size_t index = welcome; index-- != 0;) {
    if (postings[index].kind == Kind::commit && postings[index].from == postings[welcome].from) {
      return postings[index].arrived;
    }
  }
  return postings[welcome].arrived;
}

Relays::Relays(const std::filesystem::path& folder, bool sync, Trace& trace) {
  // Each server calls back into its witness by address, so a witness must not move. A deque leaves
  // its elements in place when it grows at the end.
  for (const char* name : relay_names) witnesses_.emplace_back(name, folder / name, sync, clock_, trace);
}

// Locks one witness after another, so this is no snapshot of a single instant.
Moment Relays::last_news() const { return std::ranges::max(witnesses_ | std::views::transform(&Witness::last_news)); }

}  // namespace mirelan::soak
