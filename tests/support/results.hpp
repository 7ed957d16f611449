// Looking at a Result from a test, whichever layer's error it carries.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>

namespace mirelan::test {

// The text of the failure, or "ok".
std::string error_of(const auto& result) {
  if (result) return "ok";
  if constexpr (requires { result.error().text(); }) {
    return result.error().text();
  } else {
    return result.error().text;
  }
}

// The value of a step that has to succeed. Otherwise the test ends here, also from inside a helper.
template <class Result>
typename Result::value_type must(Result result, std::source_location where = std::source_location::current()) {
  if (!result) {
    throw std::runtime_error(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": " +
                             error_of(result));
  }
  if constexpr (!std::is_void_v<typename Result::value_type>) return *std::move(result);
}

}  // namespace mirelan::test
