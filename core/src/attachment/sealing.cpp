/*
 * Seals a file with AES-256-GCM and writes the description needed to open it again. Opening takes
 * the reverse path: it checks the id, decodes the key and nonce, decrypts, and compares the
 * plaintext with the description. The last step stands alone too, so that a copy already stored
 * can be held against a description.
 */
#include "attachment/sealing.hpp"

#include "attachment/file_name.hpp"
#include "attachment/mime.hpp"
#include "base/hex.hpp"
#include "crypto/aes_gcm.hpp"
#include "crypto/hash.hpp"
#include "crypto/random.hpp"

namespace mirelan {
namespace {

// In bytes; as hex the id has 64 digits.
constexpr size_t id_size = 32;

}  // namespace

Result<SealedAttachment> seal_attachment(std::string_view name, std::string_view declared_mime, ByteView content) {
  if (content.empty()) return fail("empty file");
  if (content.size() > max_attachment_size) return fail("file is larger than 8 MiB");
  TRY_ASSIGN(std::string clean_name, sanitize_file_name(name));

  // Both are drawn anew for each file, since GCM breaks down when a nonce repeats under one key.
  const Secret key = crypto::random_secret(crypto::aes256_key_size);
  const Bytes nonce = crypto::random_bytes(crypto::gcm_nonce_size);
  FileMeta meta{
      .id = to_hex(crypto::random_bytes(id_size)),
      .name = std::move(clean_name),
      .mime = normalize_mime(declared_mime),
      .size = content.size(),
      .sha512 = to_hex(crypto::sha512(content)),
      .key = to_secret_hex(key),
      .nonce = to_hex(nonce),
  };
  return SealedAttachment{std::move(meta), crypto::aes_gcm_seal(key, nonce, content)};
}

Result<Secret> open_attachment(const FileMeta& meta, ByteView sealed) {
  TRY(check_attachment_id(meta.id));
  const std::optional<Secret> key = from_secret_hex(meta.key);
  if (!key) return fail("bad file key");
  const std::optional<Bytes> nonce = from_hex(meta.nonce);
  if (!nonce) return fail("bad file nonce");
  if (key->size() != crypto::aes256_key_size || nonce->size() != crypto::gcm_nonce_size) return fail("bad file key");

  std::optional<Secret> content = crypto::aes_gcm_open(*key, *nonce, sealed);
  if (!content) return fail("file decrypt failed");
  // Decryption proves only that the bytes were sealed under this key. Whoever holds the key could
  // still describe them wrongly, so size and hash are compared as well.
  TRY(check_attachment_content(meta, *content));
  return *std::move(content);
}

Result<> check_attachment_content(const FileMeta& meta, ByteView content) {
  // The cheap comparison goes first and spares hashing content of the wrong length.
  if (content.size() != meta.size) return fail("file size mismatch");
  if (to_hex(crypto::sha512(content)) != meta.sha512) return fail("file hash mismatch");
  return ok();
}

Result<> check_attachment_id(std::string_view id) {
  if (!is_hex(id, 2 * id_size)) return fail("invalid attachment id");
  return ok();
}

}  // namespace mirelan
