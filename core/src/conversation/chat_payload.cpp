#include "conversation/chat_payload.hpp"

#include "attachment/file_name.hpp"
#include "json/codec.hpp"

namespace mirelan {
namespace {

// Arrays and objects, the outermost included: a payload may nest one level deeper than a relay message or a record.
constexpr size_t max_payload_depth = 128;

}  // namespace

Secret write_chat_payload(const ChatPayload& payload) { return json::write_secret(payload); }

Result<ChatPayload> read_chat_payload(ByteView plaintext) {
  TRY_ASSIGN(ChatPayload payload, json::read<ChatPayload>(text_of(plaintext), max_payload_depth));
  // It is kept as no name at all until its file's turn comes, which cleaning then refuses.
  if (payload.file && payload.file->name.size() > max_received_name_size) payload.file->name.clear();
  return payload;
}

}  // namespace mirelan
