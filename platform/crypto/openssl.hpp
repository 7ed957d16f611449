// Private to this layer: ownership of OpenSSL's objects, and the check for calls that have no reason to fail.
#pragma once

#include <memory>
#include <source_location>

namespace mirelan::crypto {

template <auto release>
struct Releaser {
  void operator()(auto* object) const { release(object); }
};

template <class T, auto release>
using Owned = std::unique_ptr<T, Releaser<release>>;

// For calls that fail only when memory or the library itself is broken. Going on without a digest or without
// random bytes would be worse than stopping.
void require(bool succeeded, std::source_location where = std::source_location::current());

}  // namespace mirelan::crypto
