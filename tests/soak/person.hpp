// Somebody who talks, comes and goes, and has bad luck, all as a seed dictates.
#pragma once

#include <array>
#include <random>
#include <string>
#include <vector>

#include "desk.hpp"

namespace mirelan::soak {

inline constexpr std::array<const char*, 5> nicks{"ada", "ben", "cyd", "dov", "eve"};
// Each is founded by the person with the same number, who stays so that the channel does.
inline constexpr std::array<const char*, 3> channels{"#mirelan", "#harbour", "#summit"};

// How much is to happen.
struct Workload {
  size_t messages = 10'000;  // one in thirty is a file
  size_t moves = 1'000;      // into or out of a channel or query
  size_t cuts = 500;
  size_t kills = 200;
};

// What a file of this name holds: from a few bytes to three chunks.
Bytes file_content(const std::string& name);

class Person {
 public:
  Person(size_t number, uint64_t seed, Desk& desk);

  // Does this person's share of the work, and is connected and safe from faults afterwards.
  void live(const Workload& work, const std::stop_token& stop);
  // Sends a text that was never sent before to the conversation in view, and answers it.
  std::string say_something();

 private:
  enum class Step { talk, beat, move, cut, kill };

  std::vector<Step> shuffled_steps(const Workload& work);
  void take(Step step);
  void recover();
  bool try_to_talk();
  void move();
  std::string pick_target();
  size_t below(size_t limit) { return random_() % limit; }

  size_t number_;
  std::mt19937_64 random_;
  Desk& desk_;
  size_t serial_ = 0;
};

}  // namespace mirelan::soak
