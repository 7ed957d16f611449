/*
 * Hands both the parsing and the printing of relay messages to the JSON codec.
 */
#include "wire/server_msg.hpp"

#include "json/codec.hpp"

namespace mirelan {

std::string ServerMsg::debug_text() const { return json::debug_text(*this); }

Result<ServerMsg> parse_server_msg(ByteView payload) { return json::read<ServerMsg>(text_of(payload)); }

}  // namespace mirelan
