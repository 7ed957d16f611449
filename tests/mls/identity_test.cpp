/*
 * Pins down the rules for nicks and channel names, the digests that make up group ids and
 * fingerprints, and the trip of an identity through its stored form and back. Failures are
 * compared by their text, and error_of gives "ok" for a success, so one kind of check covers both
 * outcomes. The digests are compared with fixed values because a changed id would separate clients
 * that should meet in one group. The storage tests restore from the exported pairs and then sign,
 * which proves that the private key came along.
 */
#include "identity.hpp"

#include "base/hex.hpp"
#include "crypto/ml_dsa.hpp"
#include "support/results.hpp"

namespace mirelan::test {
namespace {

constexpr auto nick_rule = "nick must be 2-24 chars, start with a letter, and use letters, digits, _ or -";
constexpr auto channel_rule = "channel must look like #lobby using lowercase letters, digits, _ or -";

TEST(Identity, NamesFollowTheirRules) {
  using Names = std::vector<std::string>;
  // The lengths 2 and 24 are the two ends of the allowed range; the next list has 1 and 25.
  for (const auto& nick : Names{"Al", "a_B-9", std::string(24, 'a')}) EXPECT_EQ(error_of(check_nick(nick)), "ok");
  for (const auto& nick : Names{"", "a", "9a", "_a", "a b", "zoë", std::string(25, 'a')}) {
    EXPECT_EQ(error_of(check_nick(nick)), nick_rule) << nick;
  }
  // The limit counts the #: 1 + 31 = 32 characters pass, while 1 + 32 = 33 are refused below.
  for (const auto& name : Names{"#a", "#0_-", "#" + std::string(31, 'a')})
    EXPECT_EQ(error_of(check_channel(name)), "ok");
  for (const auto& name : Names{"", "#", "lobby", "#Lobby", "#a.b", "##a", "#" + std::string(32, 'a')}) {
    EXPECT_EQ(error_of(check_channel(name)), channel_rule) << name;
  }
  EXPECT_EQ(error_of(create_identity("a")), nick_rule);
}

// Every client has to derive the same. The expected values are sha512sum's.
TEST(Identity, IdentifiersAreFixedDigests) {
  EXPECT_EQ(to_hex(channel_group_id_v1("#lobby")), "506b172dacb96187d5784c8d53e2a3fe");
  EXPECT_EQ(to_hex(channel_group_id_v2("pin", "#lobby")), "7df3a9c5db9553c15bc852e52c65578b");
  // Both orders must give one id, or the two ends of a conversation would compute different
  // groups. One name is a prefix of the other, so the ordering has to settle that case too.
  for (const auto& [one, other] : {std::pair("ab", "abc"), std::pair("abc", "ab")}) {
    EXPECT_EQ(to_hex(dm_group_id_v1(one, other)), "01fd7df05fd87926c1405b6e2818a083");
    EXPECT_EQ(to_hex(dm_group_id_v2("pin", one, other)), "0a4fbe8ae63b1c87f5f370a5f8e64aec");
  }
  EXPECT_EQ(short_digest_hex(bytes_of("abc")), "ddaf35a193617abacc417349ae204131");
  // 2 + 28 + 2 = 32 groups of four digits make 128 hex digits, the whole 64-byte SHA-512 digest.
  EXPECT_THAT(fingerprint_text(bytes_of("abc")), testing::MatchesRegex("ddaf 35a1 (.{4} ){28}a54c a49f"));
}

TEST(Identity, ComesBackFromItsStoredForm) {
  Identity original = must(create_identity("alice"));
  original.provider.key_store.put(bytes_of("key"), Secret(bytes_of("old")));
  StoragePairs pairs = export_key_store(original);
  // The export already holds this key with "old", so the list now has it twice and the later pair
  // must win.
  pairs.emplace_back(to_bytes("key"), Secret(bytes_of("new")));

  const Identity restored = must(restore_identity(stored_identity(original), pairs));
  EXPECT_EQ(restored.nick, "alice");
  EXPECT_EQ(text_of(*restored.provider.key_store.get(bytes_of("key"))), "new");
  const Bytes signature = must(identity_sign(restored, bytes_of("challenge")));
  EXPECT_TRUE(crypto::ml_dsa_verify(original.keys.public_, bytes_of("challenge"), signature));
  EXPECT_FALSE(crypto::ml_dsa_verify(original.keys.public_, bytes_of("another"), signature));
  EXPECT_FALSE(crypto::ml_dsa_verify({}, bytes_of("challenge"), signature));
}

TEST(Identity, RefusesAStoredFormThatItCannotUse) {
  // Nick and scheme are both unacceptable here, and the nick's error is the one expected, so the
  // nick has to be checked first.
  EXPECT_EQ(error_of(restore_identity({"a", {.signature_scheme = SignatureScheme::ED448}}, {})), nick_rule);
  EXPECT_EQ(error_of(restore_identity({"al", {.signature_scheme = SignatureScheme::ED448}}, {})),
            "identity is not ML-DSA-87");
  // An ML-DSA seed has 32 bytes. One of 31 still restores, and the failure comes out as an error
  // when signing.
  const Identity short_seed = must(restore_identity({"al", {.private_ = Secret(31)}}, {}));
  EXPECT_THAT(error_of(identity_sign(short_seed, {})), testing::StartsWith("mls: sign: "));
}

}  // namespace
}  // namespace mirelan::test
