// The one error type of the chat core and the desktop program. Its text is what the user reads.
#pragma once

#include <string>

#include <fmt/core.h>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "json/error.hpp"

namespace mirelan {

class AppError {
 public:
  enum class Kind { Message, VaultAuth, VaultFormat, Mls, Io, Json };

  static AppError msg(std::string text) { return {Kind::Message, std::move(text)}; }
  static AppError vault_auth() { return {Kind::VaultAuth, {}}; }
  static AppError vault_format() { return {Kind::VaultFormat, {}}; }
  static AppError mls(std::string detail) { return {Kind::Mls, std::move(detail)}; }

  // Implicit, so that TRY passes the general layers' failures up.
  AppError(IoError error) : AppError(Kind::Io, std::move(error.text)) {}
  AppError(json::Error error) : AppError(Kind::Json, std::move(error.text)) {}

  Kind kind() const { return kind_; }
  std::string text() const;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

template <class T = void>
using Result = ResultOf<T, AppError>;

// `return fail("nobody is using the nickname {}", nick);`
template <class... Args>
std::unexpected<AppError> fail(fmt::format_string<Args...> format, Args&&... args) {
  return failure(AppError::msg(fmt::format(format, std::forward<Args>(args)...)));
}

// Whether an error means that the link to the relay is broken.
bool is_connection_error(const AppError& error);

}  // namespace mirelan
