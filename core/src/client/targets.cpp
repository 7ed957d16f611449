/*
 * Builds and checks the names that lines are filed under, each from its arguments alone.
 */
#include "client/targets.hpp"

#include "base/hex.hpp"
#include "identity.hpp"

namespace mirelan {

std::string with_channel_prefix(std::string_view name) { return (is_channel(name) ? "" : "#") + std::string(name); }

Result<std::string> normalize_channel(std::string_view typed) {
  // The prefix goes on before the check, so a typed `dev` is judged as `#dev`.
  std::string name = with_channel_prefix(typed);
  TRY(check_channel(name));
  return name;
}

bool is_account_id(std::string_view text) { return is_hex(text, 32); }

std::string query_name_for(std::string_view nick, std::string_view account) {
  return std::string(check_nick(nick) && nick != status_target ? nick : account);
}

}  // namespace mirelan
