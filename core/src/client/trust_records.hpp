// Trust on first use: by nick, the fingerprint of the key first seen under it, or that the user has verified. These
// are the user's own decisions, and so hold on every relay.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vault/vault_plain.hpp"

namespace mirelan {

class TrustRecords {
 public:
  // Takes the records out of the vault.
  explicit TrustRecords(VaultPlain& vault);

  // Saving writes them from where they are: they stay in the vault only while `write` runs.
  template <class Write>
  auto lend(VaultPlain& vault, Write&& write) {
    vault.tofu = std::move(records_);
    vault.verified.assign(verified_.begin(), verified_.end());
    vault.unconfirmed.assign(unconfirmed_.begin(), unconfirmed_.end());
    auto written = std::forward<Write>(write)();
    records_ = std::exchange(vault.tofu, {});
    vault.verified.clear();
    vault.unconfirmed.clear();
    return written;
  }

  const std::string* trusted_key(std::string_view nick) const;
  // `known_digits` is a fingerprint or, where the key is not at hand, the account id that a fingerprint begins with.
  bool contradicts(std::string_view nick, std::string_view known_digits) const;
  // Whether the record under the nick is the key of this account: the account id is the start of the fingerprint.
  bool names_account(std::string_view nick, std::string_view account) const;

  // Whether a query with this account may go by the nick, and so show the lines kept under it. The relay decides who
  // holds a nick, but not whose key is on record under it: a query that took the nick of one whose key is another's
  // would show that one's lines as its own.
  bool may_name_query(std::string_view nick, std::string_view account, bool lines_kept) const {
    return trusted_key(nick) ? names_account(nick, account) : !lines_kept;
  }

  // A key seen and checked under the nick: recorded when the nick has no record yet, and otherwise confirming a record
  // that it matches. Answers whether anything changed.
  bool trust(const std::string& nick, const std::string& fingerprint);
  // The user has checked the key out of band, and it takes the place of whatever was on record.
  void verify(const std::string& nick, const std::string& fingerprint);
  bool is_verified(std::string_view nick) const { return verified_.contains(nick); }

  // The last key refused under a nick, which "/verify" may put in place of the record.
  void refuse(const std::string& nick, const std::string& fingerprint);
  bool was_refused(const std::string& nick, std::string_view fingerprint) const;
  // Whether the record was typed with "/verify" before any key was seen under the nick, and no key checked since has
  // matched it: it may be a typo.
  bool is_unconfirmed(std::string_view nick) const { return unconfirmed_.contains(nick); }
  // An older vault did not note that. Its verified records that no key at hand matches count as typed so.
  void settle_older_records(const std::function<bool(std::string_view fingerprint)>& at_hand);

 private:
  TextMap<std::string> records_;                    // by nick
  std::set<std::string, std::less<>> verified_;     // nicks
  std::set<std::string, std::less<>> unconfirmed_;  // verified nicks that no key seen under them has matched
  TextMap<std::string> refused_;                    // by nick
  std::set<std::string, std::less<>> older_;        // verified nicks of an older vault, until they are settled
};

// A fingerprint: 128 hex digits.
bool is_fingerprint(std::string_view text);
// The account whose key a fingerprint is: its id is the fingerprint's start.
inline std::string_view account_of(std::string_view fingerprint) { return fingerprint.substr(0, 32); }

}  // namespace mirelan
