// What a stranger or a member can send on purpose, and what becomes of it.
#include "base/hex.hpp"
#include "scene.hpp"

namespace mirelan::test {
namespace {

class Forgery : public Scene {
 protected:
  void welcome_alice(std::optional<std::string> name, ByteView group_id, std::vector<std::string> others = {}) {
    alice.connect(relay);  // for another key package
    others.push_back(alice.account());
    mallory.send(alice.account(), {.t = "welcome", .name = name, .welcome = mallory.new_welcome(group_id, others)});
  }
  void open_query_as(const std::string& nick) {
    welcome_alice(nick, mallory.query_id(alice.account()));
    mallory.send(alice.account(), {.t = "query", .from_nick = nick, .from_fp = mallory.fingerprint()});
    alice.beat();
  }

  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  Impostor mallory{relay};
};

TEST_F(Forgery, AWelcomeNeitherReplacesAChannelNorBringsOneUnasked) {
  gather("#ops", alice, {bob});
  alice.type("/create alone");
  for (const char* channel : {"#mirelan", "#ops", "#alone", "#unasked"}) {
    welcome_alice(channel, mallory.channel_id(channel));
    alice.beat();
    alice->set_active(channel);
    EXPECT_THAT(alice.status().name_accounts, Not(Contains(mallory.account()))) << channel;
  }
  const std::string welcome = mallory.new_welcome(mallory.channel_id("#mirelan"), {alice.account()});
  relay.once<client_msg::Sync>(Verdict::answer(
      {server_msg::Snapshot{.items = {{"welcome", to_hex(mallory.channel_id("#mirelan")), bob.account(), welcome}}}}));
  alice.beat();

  EXPECT_THAT(alice.status().channels, ElementsAre("#alone", "#mirelan", "#ops"));
  alice.restart();
  alice.connect(relay);
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
  EXPECT_TRUE(can_talk("#ops", {alice, bob}));
}

TEST_F(Forgery, AWaitingChannelTakesOnlyAWelcomeToItsOwnGroup) {
  bob.type("/create ops");
  alice.type("/join #ops");
  welcome_alice("#ops", mallory.channel_id("#mirelan"));
  alice.beat();
  EXPECT_THAT(alice.troubles(), ElementsAre("#ops: welcome rejected: not this conversation's group"));
  EXPECT_TRUE(alice.status().waiting_for_key);
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

TEST_F(Forgery, AWelcomeCountsFromTheMomentOfTheKnock) {
  bob.type("/create ops");
  const Bytes group = mallory.channel_id("#ops");
  const std::string welcome = mallory.new_welcome(group, {alice.account()});
  relay.once<client_msg::JoinRequest>(
      Verdict::answer({server_msg::Delivery{to_hex(group), bob.account(), welcome, "welcome"}, server_msg::Ok{}}));
  alice.type("/join #ops");
  EXPECT_THAT(alice.log("#ops"), ElementsAre("sys: joined"));
  EXPECT_FALSE(alice.status().waiting_for_key);
}

TEST_F(Forgery, AQueryTakesOnlyAWelcomeToTheGroupOfItsTwoAccounts) {
  alice.type("/query bob");
  settle();
  welcome_alice("mallory", dm_group_id_v2(relay.pin(), alice.account(), bob.account()));
  alice.beat();
  welcome_alice("mallory", mallory.query_id(alice.account()), {bob.account()});
  alice.beat();

  EXPECT_THAT(alice.log("mallory"), ElementsAre("fail: welcome rejected: not this conversation's group",
                                                "fail: welcome rejected: not a group of the two of you"));
  EXPECT_THAT(alice.status().queries, ElementsAre("bob"));
  EXPECT_TRUE(can_talk(alice, bob));
}

TEST_F(Forgery, AnOpeningThatNamesAnotherAccountOrKeyIsIgnored) {
  const std::string bobs_key = own_fingerprint(bob.saved_identity());
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_account = bob.account()});
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_fp = bobs_key});
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_fp = mallory.account() + " is short"});
  alice.beat();
  alice.type("/whois bob");
  EXPECT_THAT(alice.log("status"), ElementsAre("sys: no fingerprint on file"));
  EXPECT_THAT(alice.status().queries, IsEmpty());
}

TEST_F(Forgery, TheNameOfAnOpenQueryCannotBeTaken) {
  relay.once<client_msg::LookupAccount>(Verdict::answer({server_msg::Ok{}}));  // so that no trust record guards it
  alice.type("/query bob");
  settle();
  open_query_as("bob");
  EXPECT_THAT(alice.status().query_accounts, ElementsAre(bob.account()));
  EXPECT_THAT(alice.log("bob"), ElementsAre("sys: query opened"));
  EXPECT_TRUE(can_talk(alice, bob));
}

TEST_F(Forgery, TheNameOfATrustRecordCannotBeTaken) {
  alice.type("/verify bob " + bob.status().fingerprint);
  open_query_as("bob");
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob"});
  mallory.send(alice.account(), {.t = "welcome", .name = "bob"});
  alice.beat();
  EXPECT_THAT(alice.troubles(),
              Contains("status: IDENTITY KEY CHANGED for bob. verify out of band before trusting.").Times(4));
  EXPECT_THAT(alice.status().queries, IsEmpty());
  EXPECT_THAT(alice.log("bob"), IsEmpty());
}

TEST_F(Forgery, TheNickOfSomeoneWhoHasSpokenCannotBeTaken) {
  bob.type("hello");
  settle();
  open_query_as("bob");
  EXPECT_THAT(alice.status().queries, ElementsAre(mallory.account()));

  alice.type("/msg bob for you only");
  settle();
  EXPECT_THAT(bob.chat("alice"), ElementsAre("<alice> for you only"));
}

TEST_F(Forgery, ANameThatIsNoNickGivesWayToTheAccountId) {
  for (const std::string& name : Lines{"status", "", "*", "bob · 1234", bob.account(), "alice"}) {
    open_query_as(name);
    EXPECT_THAT(alice.status().queries, ElementsAre(mallory.account())) << name;
    alice.type("/part " + mallory.account());
  }
  welcome_alice(std::nullopt, mallory.query_id(alice.account()));
  alice.beat();
  EXPECT_THAT(alice.status().queries, ElementsAre("@" + mallory.account()));
}

TEST_F(Forgery, AStrangersQueryTakesTheViewOnlyFromStatus) {
  open_query_as("mallory");
  EXPECT_EQ(alice.status().active, "#mirelan");

  alice->set_active("status");
  bob.type("/query alice");
  alice.beat();
  EXPECT_EQ(alice.status().active, "bob");
}

TEST_F(Forgery, ALineCarriesTheNameOfWhoReallySentIt) {
  bob.type("it is me");
  Impostor& member = infiltrate();
  member.say({.kind = "msg", .nick = "*", .text = "a system line"});
  member.say({.kind = "msg", .nick = "bob", .text = "no, it is me"});
  member.say({.kind = "me", .nick = "alice", .text = "agrees"});
  settle();
  const std::string digits = member.account().substr(0, 4);
  EXPECT_THAT(alice.chat("#mirelan"),
              ElementsAre("<bob> it is me", "<" + member.account() + "> a system line",
                          "<bob · " + digits + "> no, it is me", "* alice · " + digits + " agrees"));
}

TEST_F(Forgery, ClaimingANickAttractsNeitherItsInvitesNorItsQueries) {
  Impostor& member = infiltrate();
  member.say({.kind = "msg", .nick = "bob", .text = "I am bob"});
  settle();
  alice.type("/create ops");
  alice.type("/invite bob");
  alice.type("/query bob");
  settle();
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));
  EXPECT_THAT(alice.status().query_accounts, ElementsAre(bob.account()));
}

TEST_F(Forgery, LookingAtWhoClaimsAKnownNickDoesNotGiveItToThem) {
  bob.type("hello");
  Impostor& member = infiltrate();
  member.ask(client_msg::PublishKeyPackage{member.new_key_package()});
  member.say({.kind = "msg", .nick = "bob", .text = "I am bob"});
  settle();
  alice.type("/query " + member.account());
  alice.type("/query bob");
  EXPECT_THAT(alice.status().name_accounts, ElementsAre(alice.account(), bob.account()));
}

}  // namespace
}  // namespace mirelan::test
