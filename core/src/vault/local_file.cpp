/*
 * Seals content under the file key and opens it again, either into a new buffer or within the one
 * that holds it. Both forms of sealing share one helper, and both forms of opening first work out
 * the content's size and then decrypt, so the layout is the same whichever is used.
 */
#include "vault/local_file.hpp"

#include "crypto/aes_gcm.hpp"
#include "crypto/random.hpp"

namespace mirelan {
namespace {

static_assert(files_key_size == crypto::aes256_key_size && local_file_head_size == crypto::gcm_nonce_size &&
              local_file_tail_size == crypto::gcm_tag_size);

// 12 + 16 = 28 bytes, so 100 bytes of content make a file of 128.
constexpr size_t overhead = local_file_head_size + local_file_tail_size;

Result<> seal_into(std::span<uint8_t> file, const Secret& key, ByteView content) {
  if (key.size() != files_key_size) return fail("bad local file key");
  const std::span<uint8_t> nonce = file.first(local_file_head_size);
  crypto::fill_random(nonce);
  crypto::aes_gcm_seal_into(file.subspan(local_file_head_size), key, nonce, content);
  return ok();
}

// Has to come before open_into, which cuts off the head without a test. Below 28 bytes the
// subtraction would wrap round; exactly 28 is a file with empty content.
Result<size_t> content_size(const Secret& key, ByteView file) {
  if (key.size() != files_key_size || file.size() < overhead) return fail("bad local file");
  return file.size() - overhead;
}

Result<> open_into(std::span<uint8_t> content, const Secret& key, ByteView file) {
  if (crypto::aes_gcm_open_into(content, key, file.first(local_file_head_size), file.subspan(local_file_head_size))) {
    return ok();
  }
  return fail("local file decrypt failed");
}

}  // namespace

Result<Bytes> seal_local_file(const Secret& key, ByteView content) {
  Bytes file(content.size() + overhead);
  TRY(seal_into(file, key, content));
  return file;
}

// `file` must have at least 28 bytes. Of 128, the content is bytes 12 to 111, and its ciphertext
// is written over it at the same place.
Result<> seal_local_file_in_place(const Secret& key, std::span<uint8_t> file) {
  return seal_into(file, key, file.subspan(local_file_head_size, file.size() - overhead));
}

Result<Secret> open_local_file(const Secret& key, ByteView sealed) {
  TRY_ASSIGN(const size_t size, content_size(key, sealed));
  Secret content;
  content.resize_for_overwrite(size);
  TRY(open_into(content.writable(), key, sealed));
  return content;
}

Result<ByteView> open_local_file_in_place(const Secret& key, std::span<uint8_t> file) {
  TRY_ASSIGN(const size_t size, content_size(key, file));
  const std::span<uint8_t> content = file.subspan(local_file_head_size, size);
  TRY(open_into(content, key, file));
  return content;
}

}  // namespace mirelan
