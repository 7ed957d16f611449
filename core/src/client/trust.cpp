// Trust on first use: a nick stays tied to the first key that was seen for it, until the user verifies another.
#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

bool is_fingerprint(std::string_view text) { return is_hex(text, 128); }

}  // namespace

// `known_digits` is a fingerprint or, where the key is not at hand, the account id that a fingerprint begins with.
bool Client::contradicts_trust(const std::string& nick, std::string_view known_digits) const {
  const auto record = vault_.tofu.find(nick);
  return record != vault_.tofu.end() && !ascii_lower(record->second).starts_with(known_digits);
}

Result<> Client::check_identity_key(const std::string& nick, const std::string& known_digits) {
  if (contradicts_trust(nick, known_digits)) {
    if (is_fingerprint(known_digits)) refused_fingerprints_[nick] = known_digits;
    push_system_line(LineKind::warn, status_target,
                     fmt::format("IDENTITY KEY CHANGED for {}. verify out of band before trusting.", nick));
    return fail("identity key changed for {}; refusing until /verify", nick);
  }
  if (is_fingerprint(known_digits) && vault_.tofu.emplace(nick, known_digits).second) dirty_ = true;
  return ok();
}

Result<> Client::verify_fingerprint(std::string_view argument) {
  const auto [typed_nick, digits] = split_once(argument, ' ');
  const std::string nick(typed_nick);
  std::string fingerprint = ascii_lower(digits);
  std::erase(fingerprint, ' ');
  if (nick.empty() || !is_fingerprint(fingerprint)) return fail("usage: /verify <nick> <sha-512 fingerprint>");

  const auto refused = refused_fingerprints_.find(nick);
  const bool accepts_change = refused != refused_fingerprints_.end() && refused->second == fingerprint;
  if (accepts_change || !vault_.tofu.contains(nick)) {
    vault_.tofu[nick] = fingerprint;
    refused_fingerprints_.erase(nick);
    push_system_line(LineKind::sys, status_target, nick + " fingerprint recorded");
  } else if (contradicts_trust(nick, fingerprint)) {
    push_system_line(LineKind::warn, status_target, nick + " fingerprint DOES NOT match");
  } else {
    push_system_line(LineKind::sys, status_target, nick + " fingerprint matches");
  }
  return ok();
}

}  // namespace mirelan
