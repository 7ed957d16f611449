/*
 * Chooses one turn from what is due and how long the others have waited; next() updates those
 * waits, so call it once per request.
 */
#include "client/request_turns.hpp"

namespace mirelan {
namespace {

constexpr uint32_t max_turns_passed = 2;

Turn choose(const Due& due, uint32_t question_passed, bool typing_passed) {
  const bool typing_first = due.typing && typing_passed;
  if (due.question && (question_passed >= max_turns_passed || (!due.message && !typing_first))) return Turn::question;
  if (due.message) return Turn::message;
  if (due.typing) return Turn::typing;
  return Turn::cover;
}

}  // namespace

Turn RequestTurns::next(const Due& due) {
  const Turn turn = choose(due, question_passed_, typing_passed_);
  // With a message and a question due throughout, turns run message, message, question, then the
  // count restarts.
  question_passed_ = due.question && turn != Turn::question ? question_passed_ + 1 : 0;
  typing_passed_ = due.typing && turn != Turn::typing;
  return turn;
}

}  // namespace mirelan
