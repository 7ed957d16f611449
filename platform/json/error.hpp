#pragma once

#include <string>

#include "base/result.hpp"

namespace mirelan::json {

// Why a text could not be read, and where. It quotes no field's value, since that may be a secret.
struct Error {
  std::string text;
};

template <class T = void>
using Result = ResultOf<T, Error>;

}  // namespace mirelan::json
