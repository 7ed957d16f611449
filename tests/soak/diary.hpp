// Every line that one person's client has written. The client keeps only the latest, and the diary all.
#pragma once

#include <string>
#include <vector>

#include "vault/records.hpp"
#include "witness.hpp"

namespace mirelan::soak {

using Lines = std::vector<HistoryLine>;

// A point at which the client had nothing left to do on a relay: it has shown what it received there, and sent or
// reported what it queued. Of another relay's, some lines may still wait for that relay to answer a question.
struct Checkpoint {
  size_t lines = 0;
  Moment moment = 0;
  size_t relay = 0;
};

struct Diary {
  static constexpr size_t history_size = 2'000;

  Lines lines;
  std::vector<Moment> shown_by;  // for each line, a moment by which the client had written it
  Lines kept;                    // what the client's vault held when it was last opened
  size_t kept_until = 0;         // the lines of the diary that it had seen by then
  std::vector<Checkpoint> checkpoints;

  // Takes in the lines that a client saved and died before handing out. False when the saved history is not what
  // trimming leaves of the diary, followed by those: the history keeps the newest lines of each conversation of each
  // relay, as many as its bound allows, in the order in which they were shown.
  bool catch_up(const Lines& saved, Moment now);
  void add(HistoryLine line, Moment now);
  // What the vault held for a relay's target, with the lines shown since.
  Lines expected_history(std::string_view pin, std::string_view target) const;
  // Whether a relay's target's history is that, less the oldest lines that those shown since may have pushed out.
  bool bears_out_history(std::string_view pin, std::string_view target, const Lines& history) const;
  // Whether these lines of one target of one relay stand in the diary too, with none of that target between them.
  bool bears_out(const Lines& history) const;
};

// The line that stands for a message that did not leave.
inline bool is_report(const HistoryLine& line) {
  return line.kind == "fail" && line.text == "message was not delivered";
}

// For a person to read, in a failure or the trace.
std::string describe(const HistoryLine& line);

}  // namespace mirelan::soak
