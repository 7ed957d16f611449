/*
 * Tests the conversions between bytes and text, the handling of Unicode and the secret types.
 * Fixed pairs pin exact results, and round trips check that a decoder undoes its encoder. Refused
 * base64 and hex show as an empty optional, not as an exception.
 */
#include <cctype>

#include <gmock/gmock.h>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "crypto/random.hpp"

namespace mirelan::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(Base64, MatchesTheVectorsOfRfc4648) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"fooba", "Zm9vYmE="}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(to_base64(bytes_of(plain)), encoded);
    EXPECT_EQ(from_base64(encoded), to_bytes(plain));
  }
  const Bytes large = crypto::random_bytes(10'001);
  EXPECT_EQ(from_base64(to_base64(large)), large);
}

// Zh== differs from Zg== only in spare bits: h is 33 (100001), g is 32 (100000), and the last four
// bits belong to no byte. They must be zero, or one value would have several encodings.
TEST(Base64, AcceptsOnlyTheOneEncoding) {
  for (const std::string_view text :
       {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Z=g=", "Zm9v\n", " m9vZm9v", "-_-_", "Zm9\xff"}) {
    EXPECT_EQ(from_base64(text), std::nullopt) << text;
  }
}

TEST(Hex, KnowsEveryDigitAndNothingElse) {
  for (int c = 0; c < 256; ++c) {
    const std::string text{'0', static_cast<char>(c)};
    const auto expected = std::isxdigit(c) ? std::optional(Bytes(1, std::stoi(text, nullptr, 16) & 0xf)) : std::nullopt;
    EXPECT_EQ(from_hex(text), expected) << c;
  }
  EXPECT_EQ(to_hex(Bytes{0x09, 0xa0, 0xff}), "09a0ff");
  EXPECT_EQ(from_hex("abc"), std::nullopt);
  EXPECT_EQ(from_secret_hex(to_secret_hex(Bytes{0x9a})), Secret(Bytes{0x9a}));
}

// A sequence that breaks off after a valid start becomes one replacement, as f0 9f 98 does before
// the exclamation mark. Where the second byte already cannot follow the first, as in e0 9f, every
// byte gets one of its own.
TEST(Utf8, ReplacesEachBadSequenceOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"aé€😀\U0010ffff", "aé€😀\U0010ffff"},
      {"\xc0\xaf", "��"},            // overlong
      {"\xe0\x9f\xbf", "���"},       // overlong
      {"\xed\xa0\x80", "���"},       // a surrogate
      {"\xf4\x90\x80\x80", "����"},  // past the last code point
      {"\xf0\x9f\x98!", "�!"},
  };
  for (const auto& [text, repaired] : cases) EXPECT_EQ(utf8_lossy(text), repaired);
  EXPECT_EQ(first_char("\xe2\x82").status, Utf8Char::Status::cut_off);
  EXPECT_EQ(first_char("\xe2\x28").status, Utf8Char::Status::invalid);
}

TEST(Text, TrimsAndSplitsAtUnicodeWhiteSpace) {
  // The last byte of à is 0xa0, so trimming must go by characters and not take it for the no-break
  // space U+00A0.
  EXPECT_EQ(trim("\u3000\t a\u00a0à \u2028\r\n"), "a\u00a0à");
  EXPECT_EQ(trim(" \u0085 "), "");
  EXPECT_EQ(trim("\u200ba"), "\u200ba");
  EXPECT_THAT(split_words(" a\u2003bc  d"), ElementsAre("a", "bc", "d"));
}

TEST(Secret, ComparesByContentAndDoesNotPrint) {
  EXPECT_EQ(SecretText("hush"), SecretText("hush"));
  EXPECT_NE(SecretText("hush"), SecretText("husk"));
  EXPECT_NE(SecretText("hush"), SecretText("hus"));
  EXPECT_THAT(testing::PrintToString(Secret(bytes_of("hush"))), HasSubstr("-byte object"));
}

}  // namespace
}  // namespace mirelan::test
