#include "conversation/chat_payload.hpp"

#include "json/codec.hpp"

namespace mirelan {

Secret write_chat_payload(const ChatPayload& payload) { return json::write_secret(payload); }

Result<ChatPayload> read_chat_payload(ByteView plaintext) {
  TRY_ASSIGN(ChatPayload payload, json::read<ChatPayload>(text_of(plaintext)));
  return payload;
}

}  // namespace mirelan
