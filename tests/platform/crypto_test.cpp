/*
 * Tests the hashes and AES-GCM against fixed results, and checks that opening fails once the
 * sealed bytes or the associated data differ.
 */
#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "crypto/aes_gcm.hpp"
#include "crypto/hash.hpp"

namespace mirelan::test {
namespace {

TEST(Hash, MatchesTheExamplesOfFips180) {
  EXPECT_TRUE(to_hex(crypto::sha256(bytes_of("abc"))).starts_with("ba7816bf8f01cfea414140de5dae2223"));
  EXPECT_TRUE(to_hex(crypto::sha512(bytes_of("abc"))).starts_with("ddaf35a193617abacc417349ae204131"));
}

TEST(AesGcm, OpensOnlyWhatItSealed) {
  const Bytes key(32), nonce(12), plain(16);
  // The 16 bytes of plaintext become 32: the ciphertext, then a 16-byte tag. The 15 bytes tried
  // below are thus shorter than a tag alone, and the loop alters both parts.
  const Bytes sealed = crypto::aes_gcm_seal(key, nonce, plain);
  EXPECT_EQ(to_hex(sealed), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  EXPECT_EQ(crypto::aes_gcm_open(key, nonce, sealed), Secret(plain));

  EXPECT_FALSE(crypto::aes_gcm_open(key, nonce, sealed, bytes_of("other associated data")));
  EXPECT_FALSE(crypto::aes_gcm_open(key, nonce, ByteView(sealed).first(15)));
  for (size_t i = 0; i < sealed.size(); ++i) {
    Bytes altered = sealed;
    altered[i] ^= 1;
    EXPECT_FALSE(crypto::aes_gcm_open(key, nonce, altered)) << i;
  }
}

}  // namespace
}  // namespace mirelan::test
