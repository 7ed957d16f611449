// Trust on first use, and "/verify".
#include "scene.hpp"

namespace mirelan::test {
namespace {

constexpr char key_warning[] = "status: IDENTITY KEY CHANGED for bob. verify out of band before trusting.";
constexpr char key_refusal[] = "identity key changed for bob; refusing until /verify";

using Verify = Scene;

TEST_F(Verify, RecordsThenComparesHexDigitsInEitherCase) {
  Person& alice = person("alice");
  const std::string lower(128, 'a'), upper(128, 'A'), other(128, 'b');
  for (const std::string& argument :
       Lines{"", "bob", "bob " + lower.substr(1), "bob a" + lower, "bob " + std::string(128, 'g')}) {
    EXPECT_EQ(alice.try_type("/verify " + argument), "usage: /verify <nick> <sha-512 fingerprint>") << argument;
  }
  alice.type("/verify bob " + upper);
  alice.type("/verify bob " + other);
  alice.restart();
  alice.type("/verify bob aaaa AAAA " + lower.substr(8));
  alice.type("/whois bob");
  EXPECT_THAT(alice.log("status"), ElementsAre("sys: bob fingerprint recorded", "warn: bob fingerprint DOES NOT match",
                                               "sys: bob fingerprint matches", StartsWith("sys: bob fp=aaaa aaaa ")));
}

// Alice has had a query with one "bob", and the nick has passed to another, whose account id is lower or higher.
class NewKey : public Scene, public testing::WithParamInterface<bool> {
 protected:
  NewKey() {
    Person& old_bob = arrive("bob");
    alice.type("/query bob");
    settle();
    old_bob.type("/nick robert");
    bob.type("/nick bob");
  }

  void verify() {
    alice.type("/verify bob " + bob.status().fingerprint);
    EXPECT_EQ(alice.last_line("status"), "sys: bob fingerprint recorded");
  }

  std::pair<Person&, Person&> both = GetParam() ? arrive_in_order("alice", "heir") : arrive_in_order("heir", "alice");
  Person& alice = GetParam() ? both.first : both.second;
  Person& bob = GetParam() ? both.second : both.first;
};
INSTANTIATE_TEST_SUITE_P(, NewKey, testing::Bool(), [](const auto& info) { return info.param ? "higher" : "lower"; });

TEST_P(NewKey, IsRefusedUntilExactlyThatKeyIsVerified) {
  alice.type("/part bob");
  alice.type("/verify bob " + bob.status().fingerprint);
  EXPECT_THAT(alice.troubles(), ElementsAre("status: bob fingerprint DOES NOT match")) << "it was not refused yet";

  EXPECT_EQ(alice.try_type("/msg bob a secret"), key_refusal);
  relay.once<client_msg::LookupAccount>(Verdict::answer({server_msg::Ok{}}));
  EXPECT_EQ(alice.try_type("/msg bob a secret"), key_refusal) << "the relay withholds the key";
  alice.type("/verify bob " + std::string(128, 'a'));
  EXPECT_THAT(alice.troubles(), ElementsAre(key_warning, key_warning, "status: bob fingerprint DOES NOT match"));

  verify();
  alice.type("/query bob");
  EXPECT_TRUE(can_talk(alice, bob));
}

TEST_P(NewKey, ThatOpenedTheQueryItselfIsHeardOnceVerified) {
  bob.type("/query alice");
  settle();
  EXPECT_THAT(alice.troubles(), Contains(key_warning));
  EXPECT_THAT(alice.status().query_accounts, Not(Contains(bob.account())));

  verify();
  alice.type("/query bob");
  EXPECT_THAT(alice.status().query_accounts, ElementsAre(bob.account()));
  EXPECT_TRUE(can_talk(bob, alice));
}

TEST_P(NewKey, IsNotInvitedUntilVerified) {
  alice.type("/create ops");
  EXPECT_EQ(alice.try_type("/invite bob"), key_refusal);
  settle();
  EXPECT_THAT(bob.status().invites, IsEmpty());

  verify();
  alice.type("/invite bob");
  settle();
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));
}

}  // namespace
}  // namespace mirelan::test
