#include "client/relay_names.hpp"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

#include "client/targets.hpp"
#include "identity.hpp"

namespace mirelan {
namespace {

// An honest member changes nick now and then, and may race the relay once or twice. Past these, its claims show with
// the digits of its account until it is forgotten among the oldest.
constexpr size_t max_questions_per_account = 4;

}  // namespace

void Arrivals::add(const std::string& account) {
  const auto [place, is_new] = places_.try_emplace(account, next_place_);
  if (!is_new) return;
  accounts_.emplace(next_place_++, account);
}

void Arrivals::remove(std::string_view account) {
  const auto place = places_.find(account);
  if (place == places_.end()) return;
  accounts_.erase(place->second);
  places_.erase(place);
}

std::vector<std::string> Arrivals::oldest_first() const {
  const auto accounts = std::views::values(accounts_);
  return {accounts.begin(), accounts.end()};
}

RelayNames::RelayNames(TextMap<std::string> vouched) : nick_by_account_(std::move(vouched)) {
  for (const auto& [account, nick] : nick_by_account_) vouched_order_.add(account);
}

void RelayNames::own(const std::string& nick, const std::string& account) {
  if (own_nick_ == nick && own_account_ == account && nick_of(account) == nick) return;
  own_nick_.clear();
  own_account_.clear();
  vouch(nick, account);
  own_nick_ = nick;
  own_account_ = account;
}

// A nick has one holder at a time, so whoever had it before is known by it no longer.
void RelayNames::vouch(const std::string& nick, const std::string& account) {
  if (!own_account_.empty() && (nick == own_nick_) != (account == own_account_)) return;
  std::erase_if(nick_by_account_, [&](const auto& known) {
    const bool moves = known.second == nick && known.first != account;
    if (moves) vouched_order_.remove(known.first);
    return moves;
  });
  nick_by_account_[account] = nick;
  vouched_order_.add(account);
  drop_claim(account);
}

void RelayNames::claim(const std::string& nick, const std::string& account, const TrustRecords& trust) {
  if (nick_of(account) == nick) {
    drop_claim(account);
  } else if (is_vouched(nick, account, trust)) {
    vouch(nick, account);
  } else {
    claims_[account] = nick;
    claims_order_.add(account);
    if (claims_.size() > max_accounts) drop_claim(std::string(claims_order_.oldest()));
  }
}

void RelayNames::drop_claim(std::string_view account) {
  if (const auto claimed = claims_.find(account); claimed != claims_.end()) claims_.erase(claimed);
  claims_order_.remove(account);
}

// An account is vouched for one nick at a time, so each time that it is forgotten, one question at most opens again,
// about that nick. No fresh nick of the account gets a question past its few.
void RelayNames::forget(std::string_view account) {
  if (account == own_account_) return;
  drop_claim(account);
  if (const auto vouched = nick_by_account_.find(account); vouched != nick_by_account_.end()) {
    if (const auto asked = asked_.find(account); asked != asked_.end()) asked->second.forgotten = vouched->second;
    nick_by_account_.erase(vouched);
  }
  vouched_order_.remove(account);
}

// The own account is never forgotten, and is not counted.
void RelayNames::forget_vouched_beyond_bound(const Members& members) {
  const auto is_over = [&] {
    return nick_by_account_.size() - (nick_by_account_.contains(own_account_) ? 1 : 0) > max_accounts;
  };
  if (!is_over()) return;
  const std::set<std::string, std::less<>> held = members();
  const std::vector<std::string> accounts = vouched_order_.oldest_first();
  for (const bool spare_members : {true, false}) {
    for (const std::string& account : accounts) {
      if (!is_over()) return;
      if (!spare_members || !held.contains(account)) forget(account);
    }
  }
}

// The account id is the start of the fingerprint, so a verified key vouches for its account. A key only first seen
// under the nick, perhaps through another relay, vouches for nobody.
bool RelayNames::is_vouched(std::string_view nick, std::string_view account, const TrustRecords& trust) const {
  if (nick == own_nick_ && !own_account_.empty()) return account == own_account_;
  if (trust.is_verified(nick)) return trust.names_account(nick, account);
  return nick_of(account) == nick;
}

// A key first seen under the nick that is another's disagrees with the relay, which then names nobody for display.
bool RelayNames::goes_by(std::string_view nick, std::string_view account, const TrustRecords& trust) const {
  if (!is_vouched(nick, account, trust)) return false;
  return account == own_account_ || !trust.trusted_key(nick) || trust.names_account(nick, account);
}

bool RelayNames::needs_asking(std::string_view nick, std::string_view account, const TrustRecords& trust) const {
  if (!check_nick(nick) || nick == own_nick_ || is_vouched(nick, account, trust)) return false;
  const auto asked = asked_.find(account);
  if (asked == asked_.end()) return true;
  const Questions& questions = asked->second;
  if (questions.forgotten == nick) return true;
  return questions.nicks.size() < max_questions_per_account &&
         std::ranges::find(questions.nicks, nick) == questions.nicks.end();
}

bool RelayNames::answered(const std::string& nick, const std::string& account, const std::optional<std::string>& holder,
                          const TrustRecords& trust, const Members& members) {
  if (nick == own_nick_) return true;
  note_question(nick, account);
  if (!holder) return true;
  if (trust.is_verified(nick) && !is_vouched(nick, *holder, trust)) {
    disputed_[nick] = *holder;
    return false;
  }
  vouch(nick, *holder);
  forget_vouched_beyond_bound(members);
  return true;
}

void RelayNames::note_question(const std::string& nick, const std::string& account) {
  auto [asked, is_new] = asked_.try_emplace(account);
  if (is_new) {
    asked_order_.push_back(account);
    if (asked_order_.size() > max_accounts) {
      asked_.erase(asked_order_.front());
      asked_order_.pop_front();
    }
  }
  Questions& questions = asked_.at(account);
  if (questions.forgotten == nick) questions.forgotten.clear();
  std::vector<std::string>& nicks = questions.nicks;
  if (nicks.size() < max_questions_per_account && std::ranges::find(nicks, nick) == nicks.end()) nicks.push_back(nick);
}

bool RelayNames::was_named(std::string_view nick, std::string_view account) const {
  const auto disputed = disputed_.find(nick);
  return nick_of(account) == nick || (disputed != disputed_.end() && disputed->second == account);
}

std::string RelayNames::query_name(std::string_view nick, const std::string& account, const TrustRecords& trust) const {
  std::string name = query_name_for(nick, account);
  return is_vouched(name, account, trust) ? name : account;
}

std::optional<std::string> RelayNames::nick_of(std::string_view account) const {
  const auto known = nick_by_account_.find(account);
  if (known == nick_by_account_.end()) return std::nullopt;
  return known->second;
}

size_t RelayNames::duplicate_nick_count(std::string_view nick) const {
  return std::ranges::count(std::views::values(nick_by_account_), nick);
}

std::string RelayNames::display_name(const std::string& account, const TrustRecords& trust) const {
  const auto claimed = claims_.find(account);
  const std::optional<std::string> vouched = nick_of(account);
  if (claimed == claims_.end() && !vouched) return account;
  if (claimed == claims_.end() && duplicate_nick_count(*vouched) < 2 && goes_by(*vouched, account, trust)) {
    return *vouched;
  }
  const std::string& nick = claimed != claims_.end() ? claimed->second : *vouched;
  if (account.size() < 4) return nick;
  return fmt::format("{} · {}", nick, account.substr(0, 4));
}

}  // namespace mirelan
