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
// Accounts are cheap for a stranger, so the record of questions has a bound of its own.
constexpr size_t max_accounts_asked_about = 4096;

}  // namespace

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
  std::erase_if(nick_by_account_, [&](const auto& known) { return known.second == nick && known.first != account; });
  nick_by_account_[account] = nick;
  claims_.erase(account);
}

void RelayNames::claim(const std::string& nick, const std::string& account, const TrustRecords& trust) {
  if (nick_of(account) == nick) {
    claims_.erase(account);
  } else if (is_vouched(nick, account, trust)) {
    vouch(nick, account);
  } else {
    claims_[account] = nick;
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
  return asked->second.size() < max_questions_per_account &&
         std::ranges::find(asked->second, nick) == asked->second.end();
}

bool RelayNames::answered(const std::string& nick, const std::string& account, const std::optional<std::string>& holder,
                          const TrustRecords& trust) {
  if (nick == own_nick_) return true;
  note_question(nick, account);
  if (!holder) return true;
  if (trust.is_verified(nick) && !is_vouched(nick, *holder, trust)) {
    disputed_[nick] = *holder;
    return false;
  }
  vouch(nick, *holder);
  return true;
}

void RelayNames::note_question(const std::string& nick, const std::string& account) {
  auto [asked, is_new] = asked_.try_emplace(account);
  if (is_new) {
    asked_order_.push_back(account);
    if (asked_order_.size() > max_accounts_asked_about) {
      asked_.erase(asked_order_.front());
      asked_order_.pop_front();
    }
  }
  std::vector<std::string>& nicks = asked_.at(account);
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
