// What waits for a relay to say who holds the nick that its sender claims, and what waits behind it in turn. Each
// relay's record keeps its own, and the journal stores them, so they last across a lost link and a restart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attachment/file_meta.hpp"
#include "client/views.hpp"
#include "wire/server_msg.hpp"

namespace mirelan {

// A decrypted line or file, which cannot be read again, a direct, or a message for a group that a waiting Welcome may
// bring.
struct AwaitedClaim {
  std::string pin;
  std::string nick;
  std::string account;
  std::string conversation;
  bool is_action = false;
  std::string text;
  std::optional<server_msg::Direct> direct;
  uint32_t links_lost = 0;
  std::optional<FileMeta> file;
  std::optional<server_msg::Delivery> delivery;
  std::optional<std::string> welcome_group;  // the group that a waiting Welcome brings or replaces
  std::optional<LineKind> notice;            // a system line of the conversation, with `text`, written in its turn

  static constexpr std::string_view defaults_from = "file";
};
BOOST_DESCRIBE_STRUCT(AwaitedClaim, (),
                      (pin, nick, account, conversation, is_action, text, direct, links_lost, file, delivery,
                       welcome_group, notice))

// Whether the relay has still to be asked who holds a nick that an account claims.
using NeedsAsking = std::function<bool(const std::string& nick, const std::string& account)>;

// The claims in the order in which they came. It is stored as that list, and read back through `insert`.
class WaitingClaims {
 public:
  using value_type = AwaitedClaim;

  auto begin() const { return claims_.begin(); }
  auto end() const { return claims_.end(); }
  size_t size() const { return claims_.size(); }
  const AwaitedClaim& operator[](size_t index) const { return claims_[index]; }
  std::vector<AwaitedClaim>::const_iterator insert(std::vector<AwaitedClaim>::const_iterator where, AwaitedClaim claim);

  // Whether a claim that has just come is to wait: for an answer, or behind one of the claims.
  bool must_wait(const AwaitedClaim& claim, const NeedsAsking& needs_asking) const;
  bool holds_up(const AwaitedClaim& later) const;
  void add(AwaitedClaim claim) { insert(end(), std::move(claim)); }
  AwaitedClaim take(size_t index);
  // The link was lost while the relay was asked about the claim.
  void count_lost_link(size_t index) { ++claims_[index].links_lost; }

  // The oldest claim once the claims are past their bounds, the first that may now be written, and the one that the
  // next question is about.
  std::optional<size_t> overflowing() const;
  std::optional<size_t> next_ready(const NeedsAsking& needs_asking) const;
  std::optional<size_t> next_question(const NeedsAsking& needs_asking) const;

  // A conversation takes another name, or goes with whatever waits to be written into it.
  void rename(const std::string& from, const std::string& to);
  void forget(const std::string& conversation);
  // What an account sent goes.
  void forget_account(std::string_view account);

 private:
  std::vector<AwaitedClaim> claims_;
  std::vector<size_t> weights_;  // of each claim, as it is stored
};

}  // namespace mirelan
