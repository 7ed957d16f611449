/*
 * Settles a file's type from its leading bytes, then from whether it reads as UTF-8 text, and
 * falls back on the declared type last. A type found this way is in lower case, which the preview
 * table needs because its lookup compares exactly. Text has two tests: a strict one over the whole
 * content, used to name the type, and a looser one over its beginning, for callers whose type has
 * no entry in the table.
 */
#include "attachment/mime.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace mirelan {
namespace {

constexpr std::string_view unknown_type = "application/octet-stream";

constexpr std::pair<std::string_view, PreviewKind> previewed_types[] = {
    {"image/png", PreviewKind::image},       {"image/jpeg", PreviewKind::image},
    {"image/gif", PreviewKind::image},       {"image/webp", PreviewKind::image},
    {"audio/wav", PreviewKind::audio},       {"audio/ogg", PreviewKind::audio},
    {"audio/mpeg", PreviewKind::audio},      {"video/mp4", PreviewKind::video},
    {"application/pdf", PreviewKind::pdf},   {"text/plain", PreviewKind::text},
    {"text/csv", PreviewKind::text},         {"text/xml", PreviewKind::text},
    {"text/markdown", PreviewKind::text},    {"application/xml", PreviewKind::text},
    {"application/json", PreviewKind::text},
};

bool begins_with_mpeg_frame(ByteView content) {
  return content.size() >= 3 && content[0] == 0xff && content[1] >= 0xe0;
}

std::optional<std::string_view> type_by_signature(ByteView content) {
  const std::string_view head = text_of(content);
  // A tag is empty for content under 12 bytes, since `substr` throws for an offset past the end.
  // WAV and WebP both open with "RIFF", so only the tag at offset 8 tells them apart.
  const auto tag_at = [&](size_t offset) { return head.size() >= 12 ? head.substr(offset, 4) : std::string_view(); };

  if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (head.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
  if (tag_at(0) == "RIFF" && tag_at(8) == "WAVE") return "audio/wav";
  if (tag_at(0) == "RIFF" && tag_at(8) == "WEBP") return "image/webp";
  if (head.starts_with("OggS")) return "audio/ogg";
  if (head.starts_with("ID3") || begins_with_mpeg_frame(content)) return "audio/mpeg";
  if (tag_at(4) == "ftyp") return "video/mp4";
  if (head.starts_with("%PDF")) return "application/pdf";
  return std::nullopt;
}

bool is_mime_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || std::string_view("-./+").contains(c); }

}  // namespace

std::string sniff_mime(ByteView content, std::string_view declared) {
  if (const auto type = type_by_signature(content)) return std::string(*type);
  if (is_sniffable_text(content)) return "text/plain";
  declared = trim(declared);
  // Only trimmed and put in lower case, so `seal_attachment` still passes the result through
  // `normalize_mime`.
  return ascii_lower(declared.empty() ? unknown_type : declared);
}

std::string normalize_mime(std::string_view declared) {
  constexpr size_t max_size = 80;
  declared = trim(declared);
  // A type with parameters counts as malformed: "text/plain; charset=utf-8" fails on its
  // semicolon.
  const bool well_formed =
      !declared.empty() && declared.size() <= max_size && std::ranges::all_of(declared, is_mime_char);
  return ascii_lower(well_formed ? declared : unknown_type);
}

PreviewKind attachment_kind(std::string_view mime) {
  for (const auto& [type, kind] : previewed_types) {
    if (type == mime) return kind;
  }
  return PreviewKind::none;
}

bool is_sniffable_text(ByteView content) {
  constexpr size_t max_size = 256 * 1024;
  const std::string_view text = text_of(content);
  return !text.empty() && text.size() <= max_size && !text.contains('\0') && is_utf8(text);
}

bool looks_like_text(ByteView content) {
  constexpr size_t window_size = 64 * 1024;
  const std::string_view window = text_of(content).substr(0, window_size);
  if (window.empty() || window.contains('\0')) return false;
  const std::string_view rest = window.substr(valid_utf8_prefix(window));
  // The window may end inside a character. If a three-byte one starts at offset 65535, the window
  // holds just its first byte, and that cut-off rest must not make a long text look binary.
  return rest.empty() || first_char(rest).status == Utf8Char::Status::cut_off;
}

std::string_view take_chars(std::string_view text, size_t count) {
  size_t size = 0;
  // Sizes are in bytes: two characters of "aéb" take 1 + 2 = 3. The view points into the caller's
  // text and keeps malformed bytes as they are.
  for (; count > 0 && size < text.size(); --count) size += first_char(text.substr(size)).size;
  return text.substr(0, size);
}

}  // namespace mirelan
