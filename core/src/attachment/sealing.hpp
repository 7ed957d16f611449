// End-to-end sealing of attachments, each under a key of its own. The relay sees only the sealed bytes and the id.
#pragma once

#include <string_view>

#include "attachment/file_meta.hpp"
#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "error.hpp"

namespace mirelan {

inline constexpr size_t max_attachment_size = 8 * 1024 * 1024;

struct SealedAttachment {
  FileMeta meta;
  Bytes sealed;  // ciphertext and tag; the nonce is in the description
};

Result<SealedAttachment> seal_attachment(std::string_view name, std::string_view declared_mime, ByteView content);

// The content, once it has proved to be the file that `meta` describes.
Result<Secret> open_attachment(const FileMeta& meta, ByteView sealed);
// Whether the content has the size and the SHA-512 that `meta` gives.
Result<> check_attachment_content(const FileMeta& meta, ByteView content);

// An id that passes is safe to use as a file name: it has neither separators nor dots.
Result<> check_attachment_id(std::string_view id);

}  // namespace mirelan
