// Who belongs to a channel, and whose turn it is to change that.
//
// The relay cannot see into a channel's MLS group, so it follows the Commits and Welcomes that pass through it. Two
// members who commit at once split the group; knocks and departures therefore go to one member at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "relay/rules/mailbox.hpp"

namespace mirelan::relay {

using Time = std::chrono::steady_clock::time_point;
using LinkId = uint64_t;  // never 0

inline constexpr std::chrono::seconds turn_length{30};
inline constexpr size_t max_duties_per_turn = 16;

// From the farthest to the closest, so that standings can be compared.
enum class Standing {
  stranger,
  invited,
  away,     // has left, and may knock again
  waiting,  // has knocked
  alone,    // found nobody online to admit it to a public channel, and holds a group of its own until somebody does
  member,
};
BOOST_DESCRIBE_ENUM(Standing, stranger, invited, away, waiting, alone, member)

struct Seat {
  Standing standing = Standing::stranger;
  uint64_t committed = 0;  // the step of its last Commit
  uint64_t removed = 0;    // the step at which a member had dealt with its last departure
  // What was said since its last Commit, kept while a Welcome may follow: the newcomer needs all of it.
  std::optional<Mailbox> backlog;
};
BOOST_DESCRIBE_STRUCT(Seat, (), (standing, committed, removed, backlog))

enum class Errand { knock, departure };
BOOST_DESCRIBE_ENUM(Errand, knock, departure)

// What a member is asked to commit.
struct Duty {
  Errand errand = Errand::knock;
  std::string account;
  uint64_t step = 0;
};
BOOST_DESCRIBE_STRUCT(Duty, (), (errand, account, step))

// It outlasts its link, since a Commit that was cut off comes again on the next one.
struct Turn {
  std::string account;
  std::vector<Duty> duties;
  size_t commits = 0;
  LinkId link = 0;  // these two mean nothing after a restart, and are not stored
  Time expires;

  static constexpr size_t unlisted_fields = 2;
};
BOOST_DESCRIBE_STRUCT(Turn, (), (account, duties, commits))

struct Channel {
  std::string name;
  bool public_ = false;
  std::map<std::string, Seat> seats;
  std::vector<Duty> duties;  // oldest first
  std::optional<Turn> turn;
  uint64_t last_step = 0;  // counts what happens here, to tell which of two things came first

  Standing standing_of(const std::string& account) const;
  bool is_knocker(const std::string& account) const;  // waiting, or alone
  std::vector<std::string> members() const;
  // Those who hold a group under this id, and so could admit somebody: the members, and whoever is alone.
  std::vector<std::string> holders() const;

  void invite(const std::string& account);
  void decline(const std::string& account);
  // Does nothing unless the channel is public or the account has been invited.
  void knock(const std::string& account);
  // The account's client says that it holds the group.
  void note_held_by(const std::string& account);
  void leave(const std::string& account);

  // The duties that the account may do now, if any. A turn that hands out nothing is not taken.
  std::vector<Duty> take_turn(const std::string& account, LinkId link, std::optional<Errand> only, Time now);
  // The account asks for more, so it has sent every Commit and Welcome that it is going to send.
  void end_turn(const std::string& account, LinkId link);

  // False when the account has no right to commit.
  bool note_commit(const std::string& account);
  // Adds a message to every backlog, and gives up those that it would take beyond `limit`.
  void remember(const Letter& letter, size_t limit);
  // Whether the account has left since the Commit that the admitter's Welcome belongs to.
  bool is_stale_welcome(const std::string& admitter, const std::string& account) const;
  // Makes a knocker a member. Answers what it has missed.
  std::vector<Letter> admit(const std::string& admitter, const std::string& account);

 private:
  bool has_duty(Errand errand, const std::string& account) const;
  void add_duty(Errand errand, const std::string& account);
  void drop_knock(const std::string& account);
  void complete_turn();
  void hand_over_to(const std::string& account);
};
BOOST_DESCRIBE_STRUCT(Channel, (), (name, public_, seats, duties, turn, last_step))

}  // namespace mirelan::relay
