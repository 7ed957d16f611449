// Who goes by which nick on one relay. The nick that an account gives itself is only a hint for display. It becomes
// the account's name there once that relay names the account for it, or the user has verified the key that is on
// record for it. A key that was only first seen under the nick names nobody: where it and the relay disagree, neither
// account goes by the nick. What one relay says names nobody on another.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/trust_records.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

// Accounts in the order in which they came, so that the oldest can be forgotten first.
class Arrivals {
 public:
  void add(const std::string& account);  // as the newest, unless it is there already
  void remove(std::string_view account);
  const std::string& oldest() const { return accounts_.begin()->second; }  // while it holds any
  std::vector<std::string> oldest_first() const;

 private:
  TextMap<uint64_t> places_;
  std::map<uint64_t, std::string> accounts_;  // by place
  uint64_t next_place_ = 0;
};

class RelayNames {
 public:
  // The accounts that the conversations held on the relay have as members.
  using Members = std::function<std::set<std::string, std::less<>>()>;

  // Accounts are cheap for a stranger, so the claims, the vouched nicks and the questions asked each have a bound on
  // their accounts, past which the oldest are forgotten: the vouched nicks of accounts that no held conversation has
  // as a member before any other. A vouched nick forgotten costs a question when it is claimed again.
  static constexpr size_t max_accounts = 4096;

  RelayNames() = default;
  explicit RelayNames(TextMap<std::string> vouched);

  const TextMap<std::string>& vouched() const { return nick_by_account_; }

  // The user's own nick is the user's: nobody is asked about it, and no answer or claim moves it.
  void own(const std::string& nick, const std::string& account);

  // The relay, or the user, says that the account holds the nick. Whatever else the account claimed is dropped.
  void vouch(const std::string& nick, const std::string& account);
  // The account says so itself.
  void claim(const std::string& nick, const std::string& account, const TrustRecords& trust);
  // Neither what the account claimed nor what the relay said of its nick stays, and the relay may be asked about that
  // nick again. The question takes no more of the account's few.
  void forget(std::string_view account);
  bool is_vouched(std::string_view nick, std::string_view account, const TrustRecords& trust) const;
  // Whether the account shows under the nick alone: it is vouched for, and no key first seen under the nick is
  // another's.
  bool goes_by(std::string_view nick, std::string_view account, const TrustRecords& trust) const;

  // Whether the relay has still to be asked who holds a nick that the account claims. It is asked once for each pair,
  // and about a few nicks of each account, whatever it answers: each question takes a heartbeat's one request, and a
  // member could take a fresh nick at the relay for every line. An answer forgotten is asked for again. Past a bound on
  // the accounts, the oldest are forgotten and may be asked about again.
  bool needs_asking(std::string_view nick, std::string_view account, const TrustRecords& trust) const;
  // The same question, as what waits for an answer asks it.
  std::function<bool(const std::string& nick, const std::string& account)> asker(const TrustRecords& trust) const {
    return [this, &trust](const std::string& nick, const std::string& account) {
      return needs_asking(nick, account, trust);
    };
  }
  // Answers false when the relay names another account for a nick whose key the user has verified. That answer moves
  // nothing, but is kept, so that "/verify" can tell a typo from an impostor.
  bool answered(const std::string& nick, const std::string& account, const std::optional<std::string>& holder,
                const TrustRecords& trust, const Members& members);
  // Whether the relay named this account for the nick, vouched for or not.
  bool was_named(std::string_view nick, std::string_view account) const;

  // The name of a query with an account that claims this nick. Until the nick is vouched for, it is the account id:
  // under somebody else's nick, the query would get what is typed for them.
  std::string query_name(std::string_view nick, const std::string& account, const TrustRecords& trust) const;

  std::optional<std::string> nick_of(std::string_view account) const;  // vouched for
  size_t duplicate_nick_count(std::string_view nick) const;
  // A nick that is not vouched for carries the first digits of the account id, so it cannot pass for its holder.
  std::string display_name(const std::string& account, const TrustRecords& trust) const;

  size_t accounts_asked_about() const { return asked_.size(); }

 private:
  void note_question(const std::string& nick, const std::string& account);
  void drop_claim(std::string_view account);
  void forget_vouched_beyond_bound(const Members& members);

  TextMap<std::string> nick_by_account_;  // vouched for
  Arrivals vouched_order_;
  TextMap<std::string> claims_;  // by account: a nick that nobody has vouched for
  Arrivals claims_order_;
  struct Questions {
    std::vector<std::string> nicks;  // that the relay was asked about
    std::string forgotten;           // the nick that the relay vouched for, until it is asked about again
  };
  TextMap<Questions> asked_;             // by account
  std::deque<std::string> asked_order_;  // the accounts of `asked_`, oldest first
  TextMap<std::string> disputed_;        // by verified nick: the account that the relay named for it instead
  std::string own_nick_;
  std::string own_account_;
};

}  // namespace mirelan
