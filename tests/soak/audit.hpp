// Holds what the people saw of a relay against what passed through it, and accounts for every message.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "diary.hpp"
#include "witness.hpp"

namespace mirelan::soak {

struct Participant {
  std::string nick;
  std::string account;
  size_t relay = 0;
  std::string pin;                         // of the relay
  std::map<std::string, Bytes> group_ids;  // by target, for every conversation that there could be on the relay
  const Diary& diary;                      // of all relays
};

struct Tally {
  // What became of the messages that were written. The first is the sum of the next four.
  size_t written = 0;
  size_t shown = 0;        // to every member who stayed to read it
  size_t crossed = 0;      // a Commit, and was "decrypt failed" for one member or more
  size_t unheard = 0;      // all the others left before reading it, or before their client could show it
  size_t undelivered = 0;  // and reported

  size_t files = 0;            // among those written
  size_t lines_shown = 0;      // to receivers
  size_t lines_failed = 0;     // likewise
  size_t dropped = 0;          // that a receiver's client held back as it left, the sender's nick unconfirmed
  size_t reported_anyway = 0;  // the relay had taken it, but its reply was lost
  size_t commits = 0;
};

// For when everything has come to rest. Throws at the first broken promise. A line of the relay that its testimony does
// not account for breaks one, whichever relay it came from.
Tally audit(const std::vector<Participant>& people, const Testimony& testimony);

}  // namespace mirelan::soak
