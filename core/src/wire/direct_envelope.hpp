// What one client sends to one other account outside any group: a Welcome, or the opening of a query.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "error.hpp"
#include "json/record.hpp"

namespace mirelan {

// Anybody can send one, so every field is a claim until the receiver has checked it.
struct DirectEnvelope {
  std::string t;  // "welcome" or "query"

  // Of a welcome.
  std::optional<std::string> name;  // the channel's, or for a query the sender's nick
  std::optional<std::string> group_id;
  std::optional<std::string> welcome;  // Base64

  // Of a query.
  std::optional<std::string> from_nick;
  std::optional<std::string> from_account;
  std::optional<std::string> from_fp;
};
BOOST_DESCRIBE_STRUCT(DirectEnvelope, (), (t, name, group_id, welcome, from_nick, from_account, from_fp))

std::string write_direct_envelope(const DirectEnvelope& envelope);
Result<DirectEnvelope> parse_direct_envelope(ByteView text);

}  // namespace mirelan
