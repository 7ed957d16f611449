// Why this layer refused something. The texts are fixed ones: nothing that a peer sent ever shows in them.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mirelan::mls {

struct Error {
  std::string text;
};

template <class T = void>
using Result = ResultOf<T, Error>;

inline std::unexpected<Error> refuse(std::string_view reason) { return failure(Error{std::string(reason)}); }

}  // namespace mirelan::mls
