/*
 * Checks the vault file's format from both sides. A separate implementation opens what seal_vault
 * wrote, and open_vault reads envelopes built from that implementation's ciphertext. The later
 * tests separate two failures that callers can tell apart: a file that is not an envelope, and a
 * well-formed one that does not authenticate.
 */
#include "vault/envelope.hpp"

#include <regex>

#include <fmt/ranges.h>

#include "base/hex.hpp"
#include "other_program.hpp"
#include "support/results.hpp"

namespace mirelan::test {
namespace {

// Neither trimmed nor normalised: its accent is a character of its own.
const SecretText passphrase(" correct cafe\u0301 ");

// The envelope's hex members, already decoded to bytes.
struct Members {
  Bytes salt, nonce, ct;
};

// Accepts only the exact layout that seal_vault writes, down to line breaks and indentation, so
// any change of that layout fails the tests. The digit counts fix the salt at 16 bytes and the
// nonce at 12.
Members members_of(const Bytes& envelope) {
  static const std::regex exact_form(
      R"re(\{\n  "v": 1,\n  "salt": "([0-9a-f]{32})",\n  "nonce": "([0-9a-f]{24})",\n  "ct": "([0-9a-f]+)"\n\})re");
  // The matches point into this string, so it must live until the last of them has been decoded.
  const std::string text(text_of(envelope));
  std::smatch found;
  if (!std::regex_match(text, found, exact_form)) throw std::runtime_error("not the envelope's form: " + text);
  return {*from_hex(found.str(1)), *from_hex(found.str(2)), *from_hex(found.str(3))};
}

TEST(Envelope, AnotherProgramOpensOurs) {
  for (const std::string_view plaintext : {"what the vault holds", ""}) {
    // The key is derived again from the passphrase and the salt found in the file. An empty vault
    // is also sealed, and its ciphertext is still not empty.
    const auto [salt, nonce, ct] = members_of(must(seal_vault(passphrase, bytes_of(plaintext))));
    EXPECT_EQ(other::open(other::vault_key(passphrase.view(), salt), nonce, ct), plaintext);
  }
}

TEST(Envelope, OpensAnotherProgramsInEveryAcceptedForm) {
  // Bytes whose hex digits are letters, so that the upper-case and the lower-case form below
  // really differ.
  const Bytes salt(16, 0xab);
  const Bytes nonce(12, 0xcd);
  const Bytes ct = other::seal(other::vault_key(passphrase.view(), salt), nonce, "theirs");
  // The first form is an object with its members in another order, an unknown member, capital
  // digits and spaces around it. The second is an array, where position alone tells version, salt,
  // nonce and ciphertext apart. Doubled braces are fmt's way to write one.
  for (const std::string_view form : {
           R"( {{"ct":"{2:02X}","extra":[{{}}],"nonce":"{1:02X}","salt":"{0:02X}","v":1}} )",
           R"([1,"{0:02x}","{1:02x}","{2:02x}"])",
       }) {
    const std::string envelope =
        fmt::format(fmt::runtime(form), fmt::join(salt, ""), fmt::join(nonce, ""), fmt::join(ct, ""));
    EXPECT_EQ(text_of(must(open_vault(passphrase, bytes_of(envelope)))), "theirs") << envelope;
  }
}

TEST(Envelope, EverySealingDrawsANewSaltAndNonce) {
  const Members first = members_of(must(seal_vault(passphrase, {})));
  const Members second = members_of(must(seal_vault(passphrase, {})));
  EXPECT_NE(first.salt, second.salt);
  EXPECT_NE(first.nonce, second.nonce);
}

TEST(Envelope, APassphraseNeedsEightBytes) {
  EXPECT_EQ(error_of(seal_vault(SecretText("1234567"), {})), "passphrase must be at least 8 characters");
  // Four characters of two bytes each make the eight bytes that are needed.
  EXPECT_EQ(error_of(seal_vault(SecretText("éééé"), {})), "ok");
}

TEST(Envelope, AWrongPassphraseOrAnAlteredFileFailsAuthentication) {
  Bytes envelope = must(seal_vault(passphrase, bytes_of("secret")));
  // The first is the right passphrase without its outer spaces, so trimming it anywhere would
  // show. An empty one gets no message about its length when opening; it fails like any other
  // wrong one.
  for (const std::string_view wrong : {"correct cafe\u0301", ""}) {
    EXPECT_EQ(error_of(open_vault(SecretText(wrong), envelope)), "vault authentication failed");
  }
  // The file ends with the last ciphertext digit, a quote, a line break and a brace, which puts
  // that digit fourth from the end.
  uint8_t& last_digit = envelope.end()[-4];
  // Another valid digit, so that the file stays well-formed and only the authentication can fail.
  last_digit = last_digit == '0' ? '1' : '0';
  EXPECT_EQ(error_of(open_vault(passphrase, envelope)), "vault authentication failed");
}

TEST(Envelope, TellsAMalformedFileFromAFailedAuthentication) {
  const auto error_for = [](std::string_view form) {
    const std::string envelope = fmt::format(fmt::runtime(form), fmt::arg("salt", std::string(32, 'a')),
                                             fmt::arg("nonce", std::string(24, 'b')));
    return error_of(open_vault(passphrase, bytes_of(envelope)));
  };
  // The undamaged form comes first: it gets as far as authentication, so each refusal below is due
  // to what that row changes.
  EXPECT_EQ(error_for(R"([1,"{salt}","{nonce}","00"])"), "vault authentication failed");
  // 257 would pass for version 1 if it were cut to eight bits. A repeated member is refused even
  // when both values agree, and so is anything after the closing bracket.
  for (const std::string_view form : {
           "",
           R"([2,"{salt}","{nonce}","00"])",
           R"([257,"{salt}","{nonce}","00"])",
           R"([1,"{salt}00","{nonce}","00"])",
           R"([1,"{salt}0","{nonce}","00"])",
           R"([1,"{salt}","{nonce}00","00"])",
           R"([1,"{salt}","{nonce}","0g"])",
           R"([1,"{salt}","{nonce}"])",
           R"([1,"{salt}","{nonce}","00"]x)",
           R"({{"salt":"{salt}","nonce":"{nonce}","ct":"00"}})",
           R"({{"v":1,"salt":"{salt}","salt":"{salt}","nonce":"{nonce}","ct":"00"}})",
       }) {
    EXPECT_EQ(error_for(form), "invalid vault format") << form;
  }
}

}  // namespace
}  // namespace mirelan::test
