/*
 * Seals and opens messages with one OpenSSL context per call. start sets the cipher, key and nonce
 * and feeds the associated data, which GCM needs before any text; update then passes the text
 * through, and finish completes or checks the tag. The allocating functions size a buffer and
 * leave the work to the _into functions. Sealing twice with the same key and nonce breaks GCM, and
 * nothing here detects it.
 */
#include "crypto/aes_gcm.hpp"

#include <algorithm>

#include <openssl/evp.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::crypto {
namespace {

using Context = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// The values are what EVP_CipherInit_ex2 expects: 1 encrypts, 0 decrypts.
enum class Direction { open = 0, seal = 1 };

// With no `out`, the input is associated data.
void update(const Context& context, uint8_t* out, ByteView in) {
  // Steps of 1 GiB fit an int, so 2.5 GiB takes three calls; empty input takes none.
  constexpr size_t step = 1 << 30;  // OpenSSL counts in int
  for (size_t done = 0; done < in.size(); done += step) {
    const int size = static_cast<int>(std::min(step, in.size() - done));
    int written = 0;
    require(EVP_CipherUpdate(context.get(), out ? out + done : nullptr, &written, in.data() + done, size) == 1);
  }
}

Context start(Direction direction, ByteView key, ByteView nonce, ByteView associated) {
  init();
  require((key.size() == 16 || key.size() == aes256_key_size) && nonce.size() == gcm_nonce_size);
  const EVP_CIPHER* cipher = key.size() == aes256_key_size ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
  Context context(EVP_CIPHER_CTX_new());
  require(context && EVP_CipherInit_ex2(context.get(), cipher, key.data(), nonce.data(), static_cast<int>(direction),
                                        nullptr) == 1);
  update(context, nullptr, associated);
  return context;
}

// When opening, false means that the tag set beforehand does not match. GCM has no bytes left to
// write at this point, so the one-byte buffer is never filled.
bool finish(const Context& context) {
  uint8_t nothing = 0;
  int written = 0;
  return EVP_CipherFinal_ex(context.get(), &nothing, &written) == 1;
}

}  // namespace

Bytes aes_gcm_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associated) {
  Bytes sealed(plaintext.size() + gcm_tag_size);
  aes_gcm_seal_into(sealed, key, nonce, plaintext, associated);
  return sealed;
}

void aes_gcm_seal_into(std::span<uint8_t> sealed, ByteView key, ByteView nonce, ByteView plaintext,
                       ByteView associated) {
  require(sealed.size() == plaintext.size() + gcm_tag_size);
  const Context context = start(Direction::seal, key, nonce, associated);
  update(context, sealed.data(), plaintext);
  require(finish(context));
  // The tag can be read only after finish has run.
  uint8_t* tag = sealed.last(gcm_tag_size).data();
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, gcm_tag_size, tag) == 1);
}

std::optional<Secret> aes_gcm_open(ByteView key, ByteView nonce, ByteView sealed, ByteView associated) {
  // Without this check the subtraction below would wrap around to a huge size.
  if (sealed.size() < gcm_tag_size) return std::nullopt;
  Secret plaintext;
  plaintext.resize_for_overwrite(sealed.size() - gcm_tag_size);
  if (!aes_gcm_open_into(plaintext.writable(), key, nonce, sealed, associated)) return std::nullopt;
  return plaintext;
}

bool aes_gcm_open_into(std::span<uint8_t> plaintext, ByteView key, ByteView nonce, ByteView sealed,
                       ByteView associated) {
  require(sealed.size() == plaintext.size() + gcm_tag_size);
  const Context context = start(Direction::open, key, nonce, associated);
  update(context, plaintext.data(), sealed.first(plaintext.size()));
  // The cast is for OpenSSL's signature; setting a tag only reads it. When opening in place, the
  // decrypted text ends right before the tag, which is therefore still intact.
  auto* tag = const_cast<uint8_t*>(sealed.last(gcm_tag_size).data());
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, gcm_tag_size, tag) == 1);
  return finish(context);
}

}  // namespace mirelan::crypto
