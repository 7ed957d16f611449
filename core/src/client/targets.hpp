// A target is what a line belongs to: "status", a channel, or a query, which goes by its peer's nick.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace mirelan {

inline constexpr char status_target[] = "status";
inline constexpr char default_channel[] = "#mirelan";

inline bool is_channel(std::string_view target) { return target.starts_with('#'); }

// The name with "#" in front, unless it has that already.
std::string with_channel_prefix(std::string_view name);
// The same, held to the channel rule.
Result<std::string> normalize_channel(std::string_view typed);

// 32 hex digits in either case.
bool is_account_id(std::string_view text);

// The nick, unless it could pass for another kind of target or for anything but a nick: then the account id.
std::string query_name_for(std::string_view nick, std::string_view account);

}  // namespace mirelan
