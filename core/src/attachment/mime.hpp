// What a file really is, judged by its bytes before its sender's word, and how it can be previewed.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "json/record.hpp"

namespace mirelan {

enum class PreviewKind { image, audio, video, pdf, text, file, none };
BOOST_DESCRIBE_ENUM(PreviewKind, image, audio, video, pdf, text, file, none)

// The declared type counts only for content that is neither of a known format nor text.
std::string sniff_mime(ByteView content, std::string_view declared);

// A declared type in lower case, or "application/octet-stream" in place of one that is malformed.
std::string normalize_mime(std::string_view declared);

// `none` for a type that has no preview.
PreviewKind attachment_kind(std::string_view mime);

// Whether the whole content is text of at most 256 KiB.
bool is_sniffable_text(ByteView content);

// Whether the content begins with text: only its first 64 KiB are looked at.
bool looks_like_text(ByteView content);

// The first `count` characters. A sequence that is not UTF-8 counts as the one U+FFFD that would replace it.
std::string_view take_chars(std::string_view text, size_t count);

}  // namespace mirelan
