// Whose turn it is to take the one request that a heartbeat sends beside its sync and what the sync's answer calls
// for. It keeps only how long each has waited, so a test can ask it without a link.
#pragma once

#include <cstdint>

namespace mirelan {

enum class Turn { message, typing, question, cover };

// What waits for the request.
struct Due {
  bool message = false;  // of the user's, in the queue
  bool typing = false;
  bool question = false;  // about a nick that a line waits on
};

class RequestTurns {
 public:
  // The user's own messages go first, but a question waits behind them for two turns at most, so that it goes within
  // three however much the user sends, and holds up a message by one turn. A typing notice waits for a question
  // unless it has already waited for one. With nothing due, cover goes, so that receiving looks like idling.
  Turn next(const Due& due);

 private:
  uint32_t question_passed_ = 0;  // turns in a row that a question was due and did not go
  bool typing_passed_ = false;
};

}  // namespace mirelan
