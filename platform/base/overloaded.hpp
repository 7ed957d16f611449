// Joins lambdas into one visitor for std::visit.
#pragma once

namespace mirelan {

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace mirelan
