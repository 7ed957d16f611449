/*
 * Checks that errors give the expected text and that is_connection_error() picks out those that
 * mean a broken link.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace mirelan::test {
namespace {

TEST(AppError, HasATextAndTellsABrokenLink) {
  const std::tuple<AppError, std::string_view, bool> cases[] = {
      {IoError(std::errc::io_error, "early eof"), "io: early eof", true},
      {AppError::msg("not connected"), "not connected", true},
      {AppError::msg("timed out reading frame"), "timed out reading frame", true},
      {AppError::mls("connection"), "mls: connection", true},
      {AppError::msg("Connection"), "Connection", false},
      {json::Error{"trailing characters"}, "json: trailing characters", false},
      {AppError::vault_auth(), "vault authentication failed", false},
      {AppError::vault_format(), "invalid vault format", false},
  };
  // The words decide, not only the kind: of the errors made by msg(), "not connected" is a broken
  // link and "Connection" is not. Rewording a message can thus change how it is classed.
  for (const auto& [error, text, broken_link] : cases) {
    EXPECT_EQ(error.text(), text);
    EXPECT_EQ(is_connection_error(error), broken_link) << text;
  }
}

}  // namespace
}  // namespace mirelan::test
