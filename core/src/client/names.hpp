// Who goes by which nick, and which key is trusted under it. The nick that an account gives itself is only a hint for
// display. It becomes the account's name once the relay names that account for it, or the user has verified the key
// that is recorded for it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    vault.verified.assign(verified_.begin(), verified_.end());
    auto written = std::forward<Write>(write)();
    trust_ = std::exchange(vault.tofu, {});
    nick_by_account_ = std::exchange(vault.nick_by_account, {});
    vault.verified.clear();
    return written;
  }

  // Trust records: by nick, the fingerprint of the key first seen under it, or that the user has verified.
  const std::string* trusted_key(std::string_view nick) const;
  // `known_digits` is a fingerprint or, where the key is not at hand, the account id that a fingerprint begins with.
  bool contradicts_trust(std::string_view nick, std::string_view known_digits) const;
  // Answers whether the record is new.
  bool trust(const std::string& nick, const std::string& fingerprint);
  void replace_trust(const std::string& nick, const std::string& fingerprint);
  // The user has checked the key out of band: the relay cannot name another account for the nick, and the account
  // that the key belongs to is vouched for under it.
  void verify(const std::string& nick, const std::string& fingerprint);
  bool is_verified(std::string_view nick) const { return verified_.contains(nick); }
  // The last key refused under a nick: the one that "/verify" may put in place of the record.
  void refuse(const std::string& nick, const std::string& fingerprint);
  bool was_refused(const std::string& nick, std::string_view fingerprint) const;

  // The relay, or the user, says that the account holds the nick. Whatever else the account claimed is dropped.
  void vouch(const std::string& nick, const std::string& account);
  // The account says so itself.
  void claim(const std::string& nick, const std::string& account);
  bool is_vouched(std::string_view nick, std::string_view account) const;
  // Whether the relay has still to be asked who holds a nick that the account claims. It is asked once for each pair,
  // and about a few nicks of each account until the program ends, whatever it answers: each question takes a
  // heartbeat's one request, and a member could take a fresh nick at the relay for every line.
  bool needs_asking(std::string_view nick, std::string_view account) const;
  // Answers false when the relay names another account for a nick whose key the user has verified. That answer moves
  // nothing.
  bool answered(const std::string& nick, const std::string& account, const std::optional<std::string>& holder);

  // The name of a query with an account that claims this nick. Until the nick is vouched for, it is the account id:
  // under somebody else's nick, the query would get what is typed for them.
  std::string query_name(std::string_view nick, const std::string& account) const;

  std::optional<std::string> nick_of(std::string_view account) const;  // vouched for
  size_t duplicate_nick_count(std::string_view nick) const;
  // A nick that is not vouched for carries the first digits of the account id, so it cannot pass for its holder.
  std::string display_name(const std::string& account) const;

 private:
  TextMap<std::string> trust_;                   // by nick
  TextMap<std::string> nick_by_account_;         // vouched for
  std::set<std::string, std::less<>> verified_;  // nicks
  TextMap<std::string> claims_;                  // by account: a nick that nobody has vouched for
  TextMap<std::vector<std::string>> asked_;      // by account: the nicks that the relay was asked about
  TextMap<std::string> refused_;                 // by nick
};

}  // namespace mirelan
