// The calls that the product's page made and the answers that it had, one record a line, as the floor of the window's
// memory replays them.
#pragma once

#include <cstddef>
#include <string>

#include "json/record.hpp"

namespace mirelan::bench {

struct RecordedCall {
  std::string command;
  std::string arguments;  // the JSON text, as the page sent it
  size_t turn = 0;        // how often the page had made this call, with the same arguments, before this one
  bool succeeded = false;
  std::string answer;  // the JSON text of the answer, or else the text of the failure
};
BOOST_DESCRIBE_STRUCT(RecordedCall, (), (command, arguments, turn, succeeded, answer))

}  // namespace mirelan::bench
