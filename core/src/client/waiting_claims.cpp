#include "client/waiting_claims.hpp"

#include <algorithm>
#include <numeric>
#include <ranges>

#include "json/codec.hpp"

namespace mirelan {
namespace {

// A relay that cuts the link over every question about a nick holds up no line for longer.
constexpr uint32_t max_links_lost_per_claim = 5;

// Questions go one a heartbeat, and anybody can make claims faster than that. What waits is saved, at several times
// its size, with every save of the state.
constexpr size_t max_waiting_claims = 64;
constexpr size_t max_waiting_bytes = 1 << 20;

// Within a conversation, a line keeps its place among what its own account sends: one that waits for a question holds
// up that account's later lines and notices, and nobody else's, since the relay promises no order between senders.
// Directs keep their order within what one account sends, and messages theirs within their group, behind a waiting
// Welcome that may bring or replace it: a query's group has the same id each time it is made anew, and its new
// messages cannot be read in the old state. Nothing else waits, so that strangers' openings hold up no conversation.
bool waits_behind(const AwaitedClaim& later, const AwaitedClaim& earlier) {
  if (later.delivery) {
    const std::string& group_id = later.delivery->group_id;
    return earlier.welcome_group == group_id || (earlier.delivery && earlier.delivery->group_id == group_id);
  }
  if (later.direct) return earlier.direct && earlier.account == later.account;
  return !earlier.direct && !earlier.delivery && earlier.conversation == later.conversation &&
         earlier.account == later.account;
}

bool awaits_answer(const AwaitedClaim& claim, const NeedsAsking& needs_asking) {
  return claim.links_lost < max_links_lost_per_claim && needs_asking(claim.nick, claim.account);
}

// Everything that a claim keeps, as the journal writes it.
size_t stored_size(const AwaitedClaim& claim) { return json::write_secret(claim).size(); }

}  // namespace

std::vector<AwaitedClaim>::const_iterator WaitingClaims::insert(std::vector<AwaitedClaim>::const_iterator where,
                                                                AwaitedClaim claim) {
  const auto offset = where - claims_.begin();
  weights_.insert(weights_.begin() + offset, stored_size(claim));
  return claims_.insert(where, std::move(claim));
}

bool WaitingClaims::must_wait(const AwaitedClaim& claim, const NeedsAsking& needs_asking) const {
  return awaits_answer(claim, needs_asking) || holds_up(claim);
}

bool WaitingClaims::holds_up(const AwaitedClaim& later) const {
  return std::ranges::any_of(claims_, [&](const AwaitedClaim& earlier) { return waits_behind(later, earlier); });
}

AwaitedClaim WaitingClaims::take(size_t index) {
  AwaitedClaim claim = std::move(claims_[index]);
  claims_.erase(claims_.begin() + static_cast<ptrdiff_t>(index));
  weights_.erase(weights_.begin() + static_cast<ptrdiff_t>(index));
  return claim;
}

// Past its bounds, the oldest claim is let through unanswered, and so shows as a claim that nobody vouched for. It
// waits behind nothing, being the oldest.
std::optional<size_t> WaitingClaims::overflowing() const {
  const size_t bytes = std::accumulate(weights_.begin(), weights_.end(), size_t{0});
  if (claims_.size() > max_waiting_claims || bytes > max_waiting_bytes) return 0;
  return std::nullopt;
}

// The first claim that needs no answer and waits behind no other.
std::optional<size_t> WaitingClaims::next_ready(const NeedsAsking& needs_asking) const {
  for (size_t index = 0; index < claims_.size(); ++index) {
    const AwaitedClaim& claim = claims_[index];
    if (awaits_answer(claim, needs_asking)) continue;
    const auto earlier = claims_ | std::views::take(index);
    const bool blocked =
        std::ranges::any_of(earlier, [&](const AwaitedClaim& other) { return waits_behind(claim, other); });
    if (!blocked) return index;
  }
  return std::nullopt;
}

// Lines of conversations before the directs of strangers.
std::optional<size_t> WaitingClaims::next_question(const NeedsAsking& needs_asking) const {
  std::optional<size_t> direct;
  for (size_t index = 0; index < claims_.size(); ++index) {
    const AwaitedClaim& claim = claims_[index];
    if (!awaits_answer(claim, needs_asking)) continue;
    if (!claim.direct) return index;
    if (!direct) direct = index;
  }
  return direct;
}

void WaitingClaims::rename(const std::string& from, const std::string& to) {
  for (size_t index = 0; index < claims_.size(); ++index) {
    AwaitedClaim& claim = claims_[index];
    if (claim.conversation != from) continue;
    claim.conversation = to;
    weights_[index] = stored_size(claim);
  }
}

void WaitingClaims::forget(const std::string& conversation) {
  for (size_t index = claims_.size(); index-- > 0;) {
    if (claims_[index].conversation == conversation) take(index);
  }
}

void WaitingClaims::forget_account(std::string_view account) {
  for (size_t index = claims_.size(); index-- > 0;) {
    if (claims_[index].account == account) take(index);
  }
}

}  // namespace mirelan
