// Standard Base64 with padding (RFC 4648 §4). Reading is strict, so every byte string has exactly one encoding:
// no white space, no missing padding, no stray bits in the last character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace mirelan {

std::string to_base64(ByteView bytes);
std::optional<Bytes> from_base64(std::string_view text);

}  // namespace mirelan
