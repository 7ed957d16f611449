// One call from a page, and its one answer. Both travel in memory that is wiped: they carry passphrases and plaintext.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "json/codec.hpp"
#include "shell/error.hpp"

namespace mirelan::shell {

// A JSON text, or the text of a failure.
using Answer = Result<Secret>;

inline Answer answer(const auto& value) { return json::write_secret(value); }
inline Answer answer() { return answer(json::Raw{"null"}); }

class Call {
 public:
  std::string command;
  SecretText arguments;                           // a JSON object
  std::move_only_function<void(Answer)> respond;  // called once, on any thread

  template <class T>
  Result<T> argument(std::string_view key) const {
    TRY_ASSIGN(const std::string_view text, find_argument(key));
    json::Result<T> value = json::read<T>(text);
    if (!value) return failure(invalid_argument(key, value.error().text));
    return *std::move(value);
  }

 private:
  Result<std::string_view> find_argument(std::string_view key) const;
  Error invalid_argument(std::string_view key, std::string_view cause) const;
};

}  // namespace mirelan::shell
