// Trust on first use: a nick stays tied to the first key that was seen for it, until the user verifies another.
#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

bool is_fingerprint(std::string_view text) { return is_hex(text, 128); }

}  // namespace

bool Client::contradicts_trust(const std::string& nick, std::string_view known_digits) const {
  return names_.contradicts_trust(nick, known_digits);
}

// For a key that its holder only names: it may be refused by it, and is never recorded.
Result<> Client::compare_identity_key(const std::string& nick, const std::string& known_digits) {
  if (!contradicts_trust(nick, known_digits)) return ok();
  if (is_fingerprint(known_digits)) names_.refuse(nick, known_digits);
  push_system_line(LineKind::warn, status_target,
                   fmt::format("IDENTITY KEY CHANGED for {}. verify out of band before trusting.", nick));
  return fail("identity key changed for {}; refusing until /verify", nick);
}

// For a key that we have seen and checked ourselves.
Result<> Client::check_identity_key(const std::string& nick, const std::string& known_digits) {
  TRY(compare_identity_key(nick, known_digits));
  if (is_fingerprint(known_digits) && names_.trust(nick, known_digits)) dirty_ = true;
  return ok();
}

Result<> Client::verify_fingerprint(std::string_view argument) {
  const auto [typed_nick, digits] = split_once(argument, ' ');
  const std::string nick(typed_nick);
  std::string fingerprint = ascii_lower(digits);
  std::erase(fingerprint, ' ');
  if (nick.empty() || !is_fingerprint(fingerprint)) return fail("usage: /verify <nick> <sha-512 fingerprint>");

  if (names_.was_refused(nick, fingerprint) || !names_.trusted_key(nick)) {
    names_.verify(nick, fingerprint);
    push_system_line(LineKind::sys, status_target, nick + " fingerprint recorded");
  } else if (contradicts_trust(nick, fingerprint)) {
    push_system_line(LineKind::warn, status_target, nick + " fingerprint DOES NOT match");
    return ok();
  } else {
    names_.verify(nick, fingerprint);
    push_system_line(LineKind::sys, status_target, nick + " fingerprint matches");
  }
  dirty_ = true;
  name_queries();
  return ok();
}

}  // namespace mirelan
