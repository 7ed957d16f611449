/*
 * Keeps one fingerprint per nick and decides whether a key offered under that nick agrees with it.
 * A key that was seen enters through `trust`, which never replaces a record, while `verify`
 * overwrites the record and marks the nick as verified. `unconfirmed_` holds the nicks whose
 * record no seen key has matched yet.
 */
#include "client/trust_records.hpp"

#include "base/hex.hpp"
#include "base/text.hpp"

namespace mirelan {

bool is_fingerprint(std::string_view text) { return is_hex(text, 128); }

// An older vault holds no record of any relay: one that has been open since they were kept holds one at least, with
// the own nick in it.
TrustRecords::TrustRecords(VaultPlain& vault)
    : records_(std::exchange(vault.tofu, {})),
      verified_(vault.verified.begin(), vault.verified.end()),
      unconfirmed_(vault.unconfirmed.begin(), vault.unconfirmed.end()) {
  if (vault.relays.empty() && unconfirmed_.empty()) older_ = verified_;
  vault.verified.clear();
  vault.unconfirmed.clear();
}

void TrustRecords::settle_older_records(const std::function<bool(std::string_view fingerprint)>& at_hand) {
  // The exchange empties `older_`, so a second call settles nothing.
  for (const std::string& nick : std::exchange(older_, {})) {
    const std::string* record = trusted_key(nick);
    if (!record || !at_hand(ascii_lower(*record))) unconfirmed_.insert(nick);
  }
}

const std::string* TrustRecords::trusted_key(std::string_view nick) const {
  const auto record = records_.find(nick);
  return record == records_.end() ? nullptr : &record->second;
}

bool TrustRecords::contradicts(std::string_view nick, std::string_view known_digits) const {
  const std::string* record = trusted_key(nick);
  // A prefix test, so a 32-digit account id can be held against a 128-digit record. Only the
  // record is lowered: `known_digits` has to come in lower case.
  return record && !ascii_lower(*record).starts_with(known_digits);
}

bool TrustRecords::names_account(std::string_view nick, std::string_view account) const {
  const std::string* record = trusted_key(nick);
  // Every string starts with an empty one, so without the check an empty account would match any
  // record.
  return record && !account.empty() && ascii_lower(*record).starts_with(account);
}

bool TrustRecords::trust(const std::string& nick, const std::string& fingerprint) {
  const auto [record, added] = records_.emplace(nick, fingerprint);
  // `emplace` leaves an existing record alone. Another key answers false, and the same key answers
  // true only when it takes the nick out of `unconfirmed_`.
  return added || (record->second == fingerprint && unconfirmed_.erase(nick) != 0);
}

void TrustRecords::verify(const std::string& nick, const std::string& fingerprint) {
  const auto record = records_.find(nick);
  // Worked out before the record is overwritten: a key already confirmed stays so, while a new one
  // waits for `trust`.
  const bool seen_before = record != records_.end() && record->second == fingerprint && !is_unconfirmed(nick);
  if (!seen_before) unconfirmed_.insert(nick);
  records_[nick] = fingerprint;
  refused_.erase(nick);
  verified_.insert(nick);
}

void TrustRecords::refuse(const std::string& nick, const std::string& fingerprint) { refused_[nick] = fingerprint; }

bool TrustRecords::was_refused(const std::string& nick, std::string_view fingerprint) const {
  const auto refused = refused_.find(nick);
  return refused != refused_.end() && refused->second == fingerprint;
}

}  // namespace mirelan
