// The failure of a file, socket or stream operation.
#pragma once

#include <string>
#include <system_error>

#include "base/result.hpp"

namespace mirelan {

struct IoError {
  explicit IoError(std::error_code cause) : code(cause), text(cause.message()) {}
  IoError(std::errc cause, std::string description) : code(make_error_code(cause)), text(std::move(description)) {}

  std::error_code code;
  std::string text;
};

template <class T = void>
using IoResult = ResultOf<T, IoError>;

}  // namespace mirelan
