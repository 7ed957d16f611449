// Trust on first use: a nick stays tied to the first key that was seen for it, until the user verifies another.
#include <algorithm>

#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
// A key that its holder only names may be refused by the record, and is never recorded.
Result<> Client::check_identity_key(const std::string& nick, const std::string& known_digits, KeySeen seen) {
  if (trust_.contradicts(nick, known_digits)) {
    if (is_fingerprint(known_digits)) trust_.refuse(nick, known_digits);
    push_system_line(LineKind::warn, status_target,
                     fmt::format("IDENTITY KEY CHANGED for {}. verify out of band before trusting.", nick));
    return fail("identity key changed for {}; refusing until /verify", nick);
  }
  if (seen == KeySeen::checked && is_fingerprint(known_digits) && trust_.trust(nick, known_digits)) dirty_ = true;
  return ok();
}

// A record is replaced by a key that was refused under the nick, or by one whose opening of a query was refused under
// it and is set aside, or, when no key seen has ever matched the record, by a key that the client holds for the account
// that this relay names for the nick: a typo is put right, while an impostor's key, which the relay may name, the user
// has to type out first. A refused opening whose key becomes the record is taken in.
Result<> Client::verify_fingerprint(std::string_view argument) {
  const auto [typed_nick, digits] = split_once(argument, ' ');
  const std::string nick(typed_nick);
  std::string fingerprint = ascii_lower(digits);
  std::erase(fingerprint, ' ');
  if (nick.empty() || !is_fingerprint(fingerprint)) return fail("usage: /verify <nick> <sha-512 fingerprint>");

  const std::string account(account_of(fingerprint));
  // The query whose opening was refused under the nick, with this key in its group, set aside.
  std::optional<ConversationGroup> refused;
  if (here().queries.was_refused(account, nick)) {
    TRY_ASSIGN(refused, scope_.session.load_set_aside(identity_, fingerprint));
  }
  const bool key_at_hand = scope_.session.holds_key(fingerprint) || refused;
  const bool held = here().names.was_named(nick, account) && key_at_hand;
  const bool corrects_typo = trust_.is_unconfirmed(nick) && held;
  if (!trust_.trusted_key(nick) || trust_.was_refused(nick, fingerprint) ||
      ((corrects_typo || refused) && trust_.contradicts(nick, fingerprint))) {
    const std::string* replaced = trust_.trusted_key(nick);
    // The lines kept under the nick are the old key's: on every relay that keeps any, saved or not, they go under its
    // account id, as those of a query that gives way do, so that the new key's query finds none of them.
    if (replaced && !trust_.is_unconfirmed(nick) && !trust_.names_account(nick, account)) {
      history_.rename_everywhere(nick, std::string(account_of(*replaced)));
    }
    trust_.verify(nick, fingerprint);
    push_system_line(LineKind::sys, status_target, nick + " fingerprint recorded");
  } else if (trust_.contradicts(nick, fingerprint)) {
    push_system_line(LineKind::warn, status_target, nick + " fingerprint DOES NOT match");
    return ok();
  } else {
    trust_.verify(nick, fingerprint);
    push_system_line(LineKind::sys, status_target, nick + " fingerprint matches");
  }
  if (held) trust_.trust(nick, fingerprint);  // a key seen under the nick matches the record
  // A fingerprint that no key at hand has may be a typo, and takes no account's place in what the relay said.
  if (key_at_hand) here().names.vouch(nick, account);
  dirty_ = true;
  name_queries();
  return take_in_refused_openings();
}

// The openings that the relay in scope brought and the record refused, whose key the user has verified since: each is
// held as the query that it opened, and the next step lists it.
Result<> Client::take_in_refused_openings() {
  for (const auto& [account, nick] : TextMap<std::string>(here().queries.refused())) {
    const std::string* record = trust_.trusted_key(nick);
    if (!record || !trust_.is_verified(nick) || !trust_.names_account(nick, account)) continue;
    TRY_ASSIGN(std::optional<ConversationGroup> refused,
               scope_.session.load_set_aside(identity_, ascii_lower(*record)));
    if (!refused) continue;
    const std::string name = scope_.take_in_refused(*std::move(refused), nick, account, trust_);
    show_if_idle(name);
    push_system_line(LineKind::sys, name, "joined");
    push_system_line(LineKind::sys, name, "query opened");
  }
  return ok();
}

}  // namespace mirelan
