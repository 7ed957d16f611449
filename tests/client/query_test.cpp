// Opening, leaving and reopening queries. Which side has the lower account id decides who yields.
#include "scene.hpp"

namespace mirelan::test {
namespace {

class Query : public SceneInMode {
 protected:
  // Runs the steps twice, with the roles swapped.
  void from_either_side(const auto& steps) {
    for (const auto& [one, other] : {both, std::pair<Person&, Person&>(high, low)}) {
      SCOPED_TRACE(one.nick());
      steps(one, other);
      one.type("/part " + other.nick());
      other.type("/part " + one.nick());
      settle();
    }
  }

  std::pair<Person&, Person&> both = arrive_in_order("low", "high");
  Person& low = both.first;
  Person& high = both.second;
};
RUN_IN_BOTH_MODES(Query);

TEST_P(Query, TwoThatCrossEndInOneGroup) {
  from_either_side([&](Person& first, Person& second) {
    first.type("/query " + second.nick());
    second.type("/query " + first.nick());
    high.type("queued for the group that loses");
    settle();
    EXPECT_EQ(low.last_line("high"), "<high> queued for the group that loses");
    EXPECT_TRUE(can_talk(first, second));
  });
  EXPECT_THAT(low.log("high"), Not(Contains("sys: joined")));
  EXPECT_THAT(low.troubles(), IsEmpty());
  EXPECT_THAT(high.troubles(), IsEmpty());
}

TEST_P(Query, WhoLeavesAndReopensBeforeThePeerNoticesStaysIn) {
  from_either_side([&](Person& opener, Person& leaver) {
    opener.type("/query " + leaver.nick());
    settle();
    leaver.type("/part " + opener.nick());
    EXPECT_THAT(leaver.status().queries, IsEmpty());
    leaver.type("/query " + opener.nick());
    settle();
    EXPECT_TRUE(can_talk(opener, leaver));
    EXPECT_THAT(opener.troubles(), IsEmpty());
  });
}

// A relay may hand out a departure in the same step as the Welcome that came after it.
TEST_P(Query, ADepartureDoesNotCountAgainstTheGroupThatReplacedItsOwn) {
  low.type("/part #mirelan");
  high.type("/part #mirelan");
  from_either_side([&](Person& opener, Person& leaver) {
    opener.type("/query " + leaver.nick());
    settle();
    relay.once<client_msg::PartNotice>(Verdict::answer({server_msg::Ok{}}));
    relay.once<client_msg::Unsubscribe>(Verdict::answer({server_msg::Ok{}}));
    leaver.type("/part " + opener.nick());
    leaver.type("/query " + opener.nick());
    feign_departure(opener, query_id(opener, leaver), leaver);
    opener.beat();
    EXPECT_TRUE(can_talk(opener, leaver));
  });
}

TEST_P(Query, APeerWhoLeftCameBackAndLeftAgainIsSeenToBeGone) {
  from_either_side([&](Person& stayer, Person& leaver) {
    stayer.type("/query " + leaver.nick());
    settle();
    for (const char* command : {"/part ", "/query ", "/part "}) leaver.type(command + stayer.nick());
    settle();
    EXPECT_THAT(stayer.status().name_accounts, ElementsAre(stayer.account()));
  });
}

TEST_P(Query, APeerWhoLeftWhileWeWereAwayIsSeenToBeGone) {
  low.type("/query high");
  settle();
  low.type("/quit");
  high.type("/part low");
  low.connect(relay);
  settle();
  EXPECT_THAT(low.log("high"), Contains("sys: member removed; epoch rotated"));
}

TEST_P(Query, APeerWhoseOpeningCrossedOursAndWhoThenLeftIsSeenToBeGone) {
  high.type("/query low");
  low.type("/query high");
  low.type("/part high");
  settle();
  EXPECT_THAT(high.status().name_accounts, ElementsAre(high.account()));
}

TEST_P(Query, WritingToAPeerWhoLeftOpensItAnew) {
  from_either_side([&](Person& stayer, Person& leaver) {
    stayer.type("/query " + leaver.nick());
    settle();
    leaver.type("/part " + stayer.nick());
    settle();
    EXPECT_THAT(stayer.status().name_accounts, ElementsAre(stayer.account()));
    stayer.type("/query " + leaver.nick());
    EXPECT_TRUE(can_talk(stayer, leaver));
  });
}

TEST_P(Query, WhenBothHaveLeftEitherCanReopen) {
  const auto reopen = [&](Person& one, Person& other) {
    one.type("/query " + other.nick());
    EXPECT_TRUE(can_talk(one, other));
  };
  from_either_side(reopen);
  from_either_side(reopen);
  EXPECT_THAT(low.troubles(), IsEmpty());
  EXPECT_THAT(high.troubles(), IsEmpty());
}

TEST_P(Query, KeepsItsNameAndItsOneGroupWhenThePeerChangesNick) {
  low.type("/query high");
  settle();
  high.type("/nick tall");
  high.type("/msg low it is me");
  settle();
  low.type("/msg tall so it is");
  low.restart();
  low.connect(relay);
  low.type("/msg " + high.account() + " and again");
  settle();

  EXPECT_THAT(low.status().queries, ElementsAre("high"));
  EXPECT_THAT(low.chat("high"), ElementsAre("<tall> it is me", "<low> so it is", "<low> and again"));
  EXPECT_EQ(high.last_line("low"), "<low> and again");
  EXPECT_THAT(high.troubles(), IsEmpty());
}

TEST_P(Query, JoiningReplacesTheKeyPackageThatItUsedUp) {
  low.type("/query high");
  const size_t before = relay.sent<client_msg::PublishKeyPackage>().size();
  high.beat();
  EXPECT_EQ(relay.sent<client_msg::PublishKeyPackage>().size(), before + 1);
}

TEST_P(Query, AdmitsNobodyButItsPeerWhateverTheRelaySays) {
  low.type("/part #mirelan");
  low.type("/query high");
  settle();
  Impostor mallory(relay);
  mallory.ask(client_msg::PublishKeyPackage{mallory.new_key_package()});
  const std::string group = query_id(low, high);
  relay.once<client_msg::Sync>(Verdict::answer({server_msg::Snapshot{.joins = {{group, {mallory.account()}}}}}));
  relay.once<client_msg::FetchJoinRequests>(Verdict::answer({server_msg::JoinRequests{group, {mallory.account()}}}));
  low.beat();
  EXPECT_THAT(low.status().name_accounts, ElementsAre(low.account(), high.account()));
}

class Queries : public Scene {
 protected:
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
};

TEST_F(Queries, OneThatIsOpenOnlyComesIntoView) {
  alice.type("/query bob");
  alice->set_active("status");
  relay.forget_requests();
  alice.type("/query bob");
  EXPECT_THAT(relay.tags(), ElementsAre("lookup_account"));
  EXPECT_EQ(alice.status().active, "bob");
  EXPECT_THAT(alice.log("bob"), ElementsAre("sys: query opened"));
}

TEST_F(Queries, ATypedAccountIdCountsInEitherCase) {
  const auto shouted = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
  };
  EXPECT_EQ(alice.try_type("/query " + shouted(alice.account())), "cannot query yourself");
  alice.type("/msg " + shouted(bob.account()) + " hello");
  settle();
  EXPECT_THAT(alice.status().queries, ElementsAre(bob.account()));
  EXPECT_THAT(bob.chat("alice"), ElementsAre("<alice> hello"));
}

TEST_F(Queries, OpeningSaysWhyItFailsAndLeavesNothingBehind) {
  EXPECT_EQ(alice.try_type("/query alice"), "cannot query yourself");
  EXPECT_THAT(alice.try_type("/query " + bob.account().substr(1)), StartsWith("nick must be"));
  relay.once<client_msg::LookupNick>(Verdict::answer({server_msg::NickAccount{"bob", "#mirelan"}}));
  EXPECT_EQ(alice.try_type("/query bob"), "nobody is using the nickname bob");
  relay.once<client_msg::LookupAccount>(Verdict::answer({server_msg::Account{bob.account(), "00ff"}}));
  EXPECT_EQ(alice.try_type("/query bob"), "bad public key");
  relay.once<client_msg::FetchKeyPackage>(Verdict::refuse("none left"));
  EXPECT_EQ(alice.try_type("/msg bob into the void"), "none left");
  EXPECT_THAT(alice.status().queries, IsEmpty());
  EXPECT_EQ(alice.status().active, "#mirelan");

  alice.type("/query bob");
  EXPECT_TRUE(can_talk(alice, bob));
  alice.type("/quit");
  EXPECT_EQ(alice.try_type("/query carol"), "unknown nickname; wait until they speak or share an account id");
}

TEST_F(Queries, LeavingOneOnAnotherRelayKeepsTheOneOnThis) {
  alice.type("/query bob");
  settle();
  TestRelay other(RelayMode::sync);
  alice.connect(other);
  bob.connect(other);
  alice.type("/query bob");
  alice.type("/part");

  alice.connect(relay);
  bob.connect(relay);
  EXPECT_TRUE(can_talk(bob, alice));
}

}  // namespace
}  // namespace mirelan::test
