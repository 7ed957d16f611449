#pragma once

#include <string>

#include "base/result.hpp"

namespace mirelan::shell {

// Why the shell could not start, or the text that a failed call answers.
struct Error {
  std::string text;
};

template <class T = void>
using Result = ResultOf<T, Error>;

}  // namespace mirelan::shell
