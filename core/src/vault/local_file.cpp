#include "vault/local_file.hpp"

#include "crypto/aes_gcm.hpp"
#include "crypto/random.hpp"

namespace mirelan {
namespace {

static_assert(files_key_size == crypto::aes256_key_size && local_file_head_size == crypto::gcm_nonce_size &&
              local_file_tail_size == crypto::gcm_tag_size);

constexpr size_t overhead = local_file_head_size + local_file_tail_size;

Result<> seal_into(std::span<uint8_t> file, const Secret& key, ByteView content) {
  if (key.size() != files_key_size) return fail("bad local file key");
  const std::span<uint8_t> nonce = file.first(local_file_head_size);
  crypto::fill_random(nonce);
  crypto::aes_gcm_seal_into(file.subspan(local_file_head_size), key, nonce, content);
  return ok();
}

}  // namespace

Result<Bytes> seal_local_file(const Secret& key, ByteView content) {
  Bytes file(content.size() + overhead);
  TRY(seal_into(file, key, content));
  return file;
}

Result<> seal_local_file_in_place(const Secret& key, std::span<uint8_t> file) {
  return seal_into(file, key, file.subspan(local_file_head_size, file.size() - overhead));
}

Result<Secret> open_local_file(const Secret& key, ByteView sealed) {
  if (key.size() != files_key_size || sealed.size() < overhead) return fail("bad local file");
  std::optional<Secret> content =
      crypto::aes_gcm_open(key, sealed.first(local_file_head_size), sealed.subspan(local_file_head_size));
  if (!content) return fail("local file decrypt failed");
  return *std::move(content);
}

}  // namespace mirelan
