// The plaintext of every application message: a line, an action, a topic, or the announcement of an attachment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "attachment/file_meta.hpp"
#include "base/secret.hpp"
#include "error.hpp"
#include "json/record.hpp"

namespace mirelan {

struct ChatPayload {
  std::string kind;  // "msg", "me", "topic" or "file"; a receiver takes any other for "msg"
  std::string nick;
  std::string text;
  uint64_t ts = 0;
  std::optional<FileMeta> file;

  static constexpr std::string_view defaults_from = "file";
  static constexpr bool omits_absent = true;
};
BOOST_DESCRIBE_STRUCT(ChatPayload, (), (kind, nick, text, ts, file))

// A secret, since it may carry an attachment's key.
Secret write_chat_payload(const ChatPayload& payload);
Result<ChatPayload> read_chat_payload(ByteView plaintext);

}  // namespace mirelan
