// Somebody who talks, comes and goes, and has bad luck, all as a seed dictates.
#pragma once

#include <array>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "desk.hpp"

namespace mirelan::soak {

inline constexpr std::array<const char*, 5> nicks{"ada", "ben", "cyd", "dov", "eve"};

// A channel of one relay, beside the default one that every relay has. Its founder stays so that the channel does.
struct Founding {
  const char* channel;
  size_t founder;  // a person's number
};
// By relay. "#summit" is on both, and is two conversations, founded by two people.
inline constexpr std::array<std::array<Founding, 2>, relay_names.size()> foundings{
    {{{{"#harbour", 1}, {"#summit", 2}}}, {{{"#summit", 3}, {"#lagoon", 1}}}}};

// The default channel first.
std::vector<std::string> channels_of(size_t relay);
bool founds(size_t person, size_t relay, std::string_view channel);

// How much is to happen.
struct Workload {
  size_t messages = 10'000;  // one in thirty is a file
  size_t moves = 1'000;      // into or out of a channel or query
  size_t visits = 300;       // to the other relay
  size_t cuts = 500;
  size_t kills = 200;
};

// What a file of this name holds: from a few bytes to three chunks.
Bytes file_content(const std::string& name);

class Person {
 public:
  // Everybody's desk shows where they are.
  Person(size_t number, uint64_t seed, std::deque<Desk>& everybody);

  // Does this person's share of the work, and is connected and safe from faults afterwards.
  void live(const Workload& work, const std::stop_token& stop);
  // Sends a text that was never sent before to the conversation in view, and answers it.
  std::string say_something();

 private:
  enum class Step { talk, beat, move, visit, cut, kill };

  std::vector<Step> shuffled_steps(const Workload& work);
  void take(Step step);
  void recover();
  bool try_to_talk();
  void move();
  void visit();
  bool has_company() const;
  std::string pick_target();
  size_t below(size_t limit) { return random_() % limit; }

  size_t number_;
  std::mt19937_64 random_;
  const std::deque<Desk>& everybody_;
  Desk& desk_;
  size_t serial_ = 0;
};

}  // namespace mirelan::soak
