// Hex is written in lower case and read in either. An odd length or any other character is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/secret.hpp"

namespace mirelan {

std::string to_hex(ByteView bytes);
std::optional<Bytes> from_hex(std::string_view text);

SecretText to_secret_hex(ByteView bytes);
std::optional<Secret> from_secret_hex(const SecretText& text);

// Whether `text` is exactly `digits` hex digits.
bool is_hex(std::string_view text, size_t digits);

}  // namespace mirelan
