// Ownership of an open file: a descriptor on POSIX, a HANDLE on Windows.
#pragma once

#include <cstdint>
#include <utility>

namespace mirelan::os {

class Handle {
 public:
  explicit Handle(intptr_t value) : value_(value) {}
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, none)) {}
  Handle& operator=(Handle other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Handle() {
    if (valid()) close();
  }

  bool valid() const { return value_ != none; }
  intptr_t value() const { return value_; }

 private:
  static constexpr intptr_t none = -1;  // how both systems answer an open that failed

  void close();

  intptr_t value_;
};

}  // namespace mirelan::os
