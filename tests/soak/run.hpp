// One run, from five new vaults to the last check.
#pragma once

#include "audit.hpp"
#include "person.hpp"
#include "trace.hpp"

namespace mirelan::soak {

struct Options {
  Workload work;
  uint64_t seed = 0;
  bool sync = true;
};

struct Figures {
  std::vector<Tally> tallies;           // by relay
  size_t visits = 0;                    // that came through
  size_t links_at_other_addresses = 0;  // than a relay's first
  size_t cuts = 0;
  size_t kills = 0;
  size_t kills_during_saves = 0;  // those that left a draft behind
};

// Throws at the first broken promise.
Figures run(const Options& options, Trace& trace);

}  // namespace mirelan::soak
