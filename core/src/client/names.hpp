// Who goes by which nick, and which key is trusted under it. The nick that an account gives itself is only a hint for
// display. It becomes the account's name once the relay names that account for it, or the user has verified the key
// that is recorded for it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vault/vault_plain.hpp"

namespace mirelan {

class Names {
 public:
  // Takes the trust records and the vouched nicks out of the vault.
  explicit Names(VaultPlain& vault);

  // Saving writes them from where they are: they stay in the vault only while `write` runs.
  template <class Write>
  auto lend(VaultPlain& vault, Write&& write) {
    vault.tofu = std::move(trust_);
    vault.nick_by_account = std::move(nick_by_account_);
    auto written = std::forward<Write>(write)();
    trust_ = std::exchange(vault.tofu, {});
    nick_by_account_ = std::exchange(vault.nick_by_account, {});
    return written;
  }

  // Trust records: by nick, the fingerprint of the key first seen under it, or that the user has verified.
  const std::string* trusted_key(std::string_view nick) const;
  // `known_digits` is a fingerprint or, where the key is not at hand, the account id that a fingerprint begins with.
  bool contradicts_trust(std::string_view nick, std::string_view known_digits) const;
  // Answers whether the record is new.
  bool trust(const std::string& nick, const std::string& fingerprint);
  void replace_trust(const std::string& nick, const std::string& fingerprint);
  // The last key refused under a nick: the one that "/verify" may put in place of the record.
  void refuse(const std::string& nick, const std::string& fingerprint);
  bool was_refused(const std::string& nick, std::string_view fingerprint) const;

  // The relay, or the user, says that the account holds the nick.
  void vouch(const std::string& nick, const std::string& account);
  // The account says so itself.
  void claim(const std::string& nick, const std::string& account);
  bool is_vouched(std::string_view nick, std::string_view account) const;
  // Whether the relay has still to be asked who holds a nick that the account claims. It is asked once for each pair,
  // and no more for an account whose claims it has denied a few times: each question costs a save and a round trip.
  bool needs_asking(std::string_view nick, std::string_view account) const;
  void answered(const std::string& nick, const std::string& account, const std::optional<std::string>& holder);

  // The name of a query with an account that claims this nick. Until the nick is vouched for, it is the account id:
  // under somebody else's nick, the query would get what is typed for them.
  std::string query_name(std::string_view nick, const std::string& account) const;

  std::optional<std::string> nick_of(std::string_view account) const;  // vouched for
  size_t duplicate_nick_count(std::string_view nick) const;
  // A nick that is not vouched for carries the first digits of the account id, so it cannot pass for its holder.
  std::string display_name(const std::string& account) const;

 private:
  TextMap<std::string> trust_;                           // by nick
  TextMap<std::string> nick_by_account_;                 // vouched for
  TextMap<std::string> claims_;                          // by account: a nick that nobody has vouched for
  std::set<std::pair<std::string, std::string>> asked_;  // nick and account
  TextMap<size_t> denied_;                               // by account: claims that the relay did not confirm
  TextMap<std::string> refused_;                         // by nick
};

}  // namespace mirelan
