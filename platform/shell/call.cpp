/*
 * Finds one argument in a call's JSON object and words the errors about it.
 */
#include "shell/call.hpp"

#include <fmt/core.h>

namespace mirelan::shell {

Result<std::string_view> Call::find_argument(std::string_view key) const {
  json::Reader reader(arguments.view(), json::default_max_depth);
  reader.begin_object();
  while (const auto member = reader.next_key()) {
    const bool found = *member == key;
    const std::string_view value = reader.skip();
    // The first of duplicate keys wins, and nothing after it is read.
    if (found && !reader.failed()) return value;
  }
  // Malformed JSON ends the loop just as a missing key does; finish tells them apart.
  if (const auto read = reader.finish(); !read) return failure(invalid_argument(key, read.error().text));
  return failure(invalid_argument(key, fmt::format("command {} missing required key {}", command, key)));
}

Error Call::invalid_argument(std::string_view key, std::string_view cause) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause)};
}

}  // namespace mirelan::shell
