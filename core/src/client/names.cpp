#include "client/names.hpp"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

#include "base/text.hpp"
#include "client/targets.hpp"
#include "identity.hpp"

namespace mirelan {
namespace {

// An honest member changes nick now and then, and may race the relay once or twice. Past these, its claims show with
// the digits of its account until the program is started again.
constexpr size_t max_questions_per_account = 4;
// Accounts are cheap for a stranger, so the record of questions has a bound of its own.
constexpr size_t max_accounts_asked_about = 4096;

// An account id is the start of the fingerprint of its key.
constexpr size_t account_id_length = 32;

}  // namespace

Names::Names(VaultPlain& vault)
    : trust_(std::exchange(vault.tofu, {})),
      nick_by_account_(std::exchange(vault.nick_by_account, {})),
      verified_(vault.verified.begin(), vault.verified.end()) {
  vault.verified.clear();
}

const std::string* Names::trusted_key(std::string_view nick) const {
  const auto record = trust_.find(nick);
  return record == trust_.end() ? nullptr : &record->second;
}

bool Names::contradicts_trust(std::string_view nick, std::string_view known_digits) const {
  const std::string* record = trusted_key(nick);
  return record && !ascii_lower(*record).starts_with(known_digits);
}

bool Names::trust(const std::string& nick, const std::string& fingerprint) {
  return trust_.emplace(nick, fingerprint).second;
}

void Names::replace_trust(const std::string& nick, const std::string& fingerprint) {
  trust_[nick] = fingerprint;
  refused_.erase(nick);
}

void Names::verify(const std::string& nick, const std::string& fingerprint) {
  replace_trust(nick, fingerprint);
  verified_.insert(nick);
  if (fingerprint.size() >= account_id_length) vouch(nick, ascii_lower(fingerprint.substr(0, account_id_length)));
}

void Names::refuse(const std::string& nick, const std::string& fingerprint) { refused_[nick] = fingerprint; }

bool Names::was_refused(const std::string& nick, std::string_view fingerprint) const {
  const auto refused = refused_.find(nick);
  return refused != refused_.end() && refused->second == fingerprint;
}

// A nick has one holder at a time, so whoever had it before is known by it no longer.
void Names::vouch(const std::string& nick, const std::string& account) {
  std::erase_if(nick_by_account_, [&](const auto& known) { return known.second == nick && known.first != account; });
  nick_by_account_[account] = nick;
  claims_.erase(account);
}

void Names::claim(const std::string& nick, const std::string& account) {
  if (nick_of(account) == nick) {
    claims_.erase(account);
  } else if (is_vouched(nick, account)) {
    vouch(nick, account);
  } else {
    claims_[account] = nick;
  }
}

// The account id is the start of the fingerprint, so a verified key vouches for its account.
bool Names::is_vouched(std::string_view nick, std::string_view account) const {
  const auto known = nick_by_account_.find(account);
  if (known != nick_by_account_.end() && known->second == nick) return true;
  const std::string* record = trusted_key(nick);
  return record && !account.empty() && ascii_lower(*record).starts_with(account);
}

bool Names::needs_asking(std::string_view nick, std::string_view account) const {
  if (!check_nick(nick) || is_vouched(nick, account)) return false;
  const auto asked = asked_.find(account);
  if (asked == asked_.end()) return asked_.size() < max_accounts_asked_about;
  return asked->second.size() < max_questions_per_account &&
         std::ranges::find(asked->second, nick) == asked->second.end();
}

bool Names::answered(const std::string& nick, const std::string& account, const std::optional<std::string>& holder) {
  std::vector<std::string>& asked = asked_[account];
  if (asked.size() < max_questions_per_account && std::ranges::find(asked, nick) == asked.end()) asked.push_back(nick);
  if (!holder) return true;
  if (is_verified(nick) && !is_vouched(nick, *holder)) return false;
  vouch(nick, *holder);
  return true;
}

std::string Names::query_name(std::string_view nick, const std::string& account) const {
  std::string name = query_name_for(nick, account);
  return is_vouched(name, account) ? name : account;
}

std::optional<std::string> Names::nick_of(std::string_view account) const {
  const auto known = nick_by_account_.find(account);
  if (known == nick_by_account_.end()) return std::nullopt;
  return known->second;
}

size_t Names::duplicate_nick_count(std::string_view nick) const {
  return std::ranges::count(std::views::values(nick_by_account_), nick);
}

std::string Names::display_name(const std::string& account) const {
  const auto claimed = claims_.find(account);
  const std::optional<std::string> vouched = nick_of(account);
  if (claimed == claims_.end() && !vouched) return account;
  if (claimed == claims_.end() && duplicate_nick_count(*vouched) < 2) return *vouched;
  const std::string& nick = claimed != claims_.end() ? claimed->second : *vouched;
  if (account.size() < 4) return nick;
  return fmt::format("{} · {}", nick, account.substr(0, 4));
}

}  // namespace mirelan
