/*
 * Puts the protocol version in front of a message, takes it off again, and finds extensions by
 * type.
 */
#include "mls/messages.hpp"

namespace mirelan::mls {

Bytes encode_message(const Message& message) { return encode(mls10, message); }

Result<Message> decode_message(ByteView encoded) {
  uint16_t version = 0;
  Message message;
  Reader reader(encoded);
  reader(version, message);
  // Reading errors come out here, so version and message are not relied on before this line.
  TRY(reader.finish());
  if (version != mls10) return refuse("the protocol version is not MLS 1.0");
  return message;
}

const Bytes* find_extension(const Extensions& extensions, ExtensionType type) {
  const auto found = std::ranges::find(extensions, type, &Extension::type);
  return found == extensions.end() ? nullptr : &found->data;
}

}  // namespace mirelan::mls
