/*
 * Fixes the JSON form of the vault's record and the tidying of a built-in server. One well-filled
 * record is compared with a literal text in both directions, then shorter, older and malformed
 * texts go through the same reader, which has to give an expected record or an error naming the
 * cause. The server test needs no JSON: it passes a name, an address and a pin, and expects either
 * a tidied server or none.
 */
#include "json/codec.hpp"
#include "support/results.hpp"
#include "vault/builtin_servers.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan::test {
namespace {

TEST(Records, HaveOneExactForm) {
  // The optional members of the first history line and home_pin are left unset, to show that they
  // are written as null and not dropped. The second line fills them all, with the largest
  // timestamp there is.
  const VaultPlain plain{
      .identity = StoredIdentity{"ada", {Secret(Bytes{1, 2}), {255}}},
      .storage = {{{7}, Secret(Bytes{0, 10})}, {{}, {}}},
      .conversations = {"#den", "bob"},
      .history = {{.target = "status", .nick = "*", .text = "é \"hi\"\n", .ts = 5, .kind = "sys"},
                  {"bob", "bob", "a.png", UINT64_MAX, "file", "0f", "a.png", 9, "image/png", "h:1", "p"}},
      .pins = {{"h:1", "p"}},
      .tofu = {{"bob", "f"}},
      .server = "h:1",
      .files_key = SecretText("00ff"),
      .query_account = {{"bob", "b0"}},
      .nick_by_account = {{"b0", "bob"}},
      .pending_joins = {"#next"},
      .servers = {{"home", "h:1", "p"}},
      .conversations_by_pin = {{"p", {"#den"}}},
      .took_part = {"bob"},
      .verified = {"bob"},
      .relays = {{"p",
                  {.nick_by_account = {{"c0", "cy"}},
                   .query_account = {{"cy", "c0"}},
                   .strangers = {"d0"},
                   .pending_joins = {"#lab"},
                   .replaced_groups = {"e0"},
                   .refused_openings = {{"f0", "cy"}}}}},
      .unconfirmed = {"bob"},
      .took_part_in = {{.target = "bob", .pin = "p"}, {.target = "status", .server = "h:1"}},
  };
  // Members stand in a fixed order. Storage is a list of pairs, since its keys are bytes and could
  // not name the members of an object. The timestamp 18446744073709551615 has to keep every digit;
  // passing through a double would turn it into 18446744073709551616.
  const std::string text =
      R"({"identity":{"nick":"ada","keys":{"private":[1,2],"public":[255],"signature_scheme":"MLDSA87"}},)"
      R"("storage":[[[7],[0,10]],[[],[]]],"conversations":["#den","bob"],"history":[)"
      R"({"target":"status","nick":"*","text":"é \"hi\"\n","ts":5,"kind":"sys",)"
      R"("file_id":null,"file_name":null,"file_size":null,"mime":null,"server":null,"pin":null},)"
      R"({"target":"bob","nick":"bob","text":"a.png","ts":18446744073709551615,"kind":"file",)"
      R"("file_id":"0f","file_name":"a.png","file_size":9,"mime":"image/png","server":"h:1","pin":"p"}],)"
      R"("pins":{"h:1":"p"},"tofu":{"bob":"f"},"server":"h:1","files_key":"00ff","query_account":{"bob":"b0"},)"
      R"("nick_by_account":{"b0":"bob"},"pending_joins":["#next"],"servers":[{"name":"home","addr":"h:1","pin":"p"}],)"
      R"("home_pin":null,"conversations_by_pin":{"p":["#den"]},"took_part":["bob"],"verified":["bob"],)"
      R"("relays":{"p":{"nick_by_account":{"c0":"cy"},"query_account":{"cy":"c0"},"strangers":["d0"],)"
      R"("pending_joins":["#lab"],"replaced_groups":["e0"],"refused_openings":{"f0":"cy"}}},)"
      R"("unconfirmed":["bob"],"took_part_in":[{"target":"bob","pin":"p","server":null},)"
      R"({"target":"status","pin":null,"server":"h:1"}]})";
  EXPECT_EQ(json::write(plain), text);
  EXPECT_TRUE(must(json::read<VaultPlain>(text)) == plain);
}

TEST(Records, AnOlderVaultMayLackTheLaterMembers) {
  // Members that the texts lack are expected at their defaults, and a kind that nobody knows is
  // kept as it stands.
  const VaultPlain expected{
      .history = {{.target = "#den", .nick = "bob", .text = "hi", .ts = 1, .kind = "unheard-of"}}};
  // The first text is an object without an identity and with an unknown member, which is skipped.
  // The second is an array, whose elements fill the members by position: six are enough for the
  // record, and five for a history line.
  for (const std::string_view text : {
           R"({"storage":[],"conversations":[],"pins":{},"tofu":{},"newer":[1],)"
           R"("history":[{"target":"#den","nick":"bob","text":"hi","ts":1,"kind":"unheard-of"}]})",
           R"([null,[],[],[["#den","bob","hi",1,"unheard-of"]],{},{}])",
       }) {
    EXPECT_TRUE(must(json::read<VaultPlain>(text)) == expected) << text;
  }
}

TEST(Records, RefuseWhatIsMissingOrMistyped) {
  // An array may end early, but not before the last required member: five elements stop short of
  // `tofu`, and four stop short of a history line's kind. A member that may be missing, such as
  // `servers`, still may not be null. In a byte list, 256 is the first number too large.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"storage":[],"conversations":[],"history":[],"pins":{}})", "missing field `tofu` at line 1 column "},
      {R"({"pins":{},"pins":{}})", "duplicate field `pins`"},
      {R"([null,[],[],[],{}])", "invalid length 5, expected struct VaultPlain with 19 elements"},
      {R"([["ada"]])", "invalid length 1, expected struct StoredIdentity with 2 elements"},
      {R"([null,[],[],[["a","b","c",1]]])", "invalid length 4, expected struct HistoryLine with 11 elements"},
      {R"({"servers":[{"name":"a","addr":"b"}]})", "missing field `pin`"},
      {R"({"servers":null})", "null"},
      {R"({"storage":[[[256],[]]]})", "expected 0 to 255"},
      {"7", "struct VaultPlain"},
  };
  for (const auto& [text, cause] : cases)
    EXPECT_THAT(error_of(json::read<VaultPlain>(text)), testing::HasSubstr(cause));
}

TEST(BuiltinServer, IsTidiedOrLeftOut) {
  const std::string pin(128, 'a');
  // The name keeps its spaces. The address loses the blanks around it, a no-break space included,
  // and the pin is trimmed and put in lower case.
  EXPECT_EQ(builtin_server(" Name ", "\u00a0host:1 ", " " + std::string(128, 'A') + "\n"),
            (SavedServer{" Name ", "host:1", pin}));
  EXPECT_FALSE(builtin_server("name", "  ", pin));
  // The lengths are 127, 129, 128 and 128 bytes: `é` takes two bytes, so 126 + 2 passes a check of
  // the size alone, and only a check of the digits refuses the last two.
  for (const std::string& bad : {pin.substr(1), pin + "a", pin.substr(1) + "g", pin.substr(2) + "é"}) {
    EXPECT_FALSE(builtin_server("name", "host:1", bad)) << bad;
  }
}

}  // namespace
}  // namespace mirelan::test
