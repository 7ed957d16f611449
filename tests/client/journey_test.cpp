// What people do with the program, from end to end, with nothing going wrong but the weather.
#include "scene.hpp"

namespace mirelan::test {
namespace {

using Journey = SceneInMode;
// A TEST_P body runs once for each parameter of its suite, so an expectation that fits one mode
// alone fails in the other.
RUN_IN_BOTH_MODES(Journey);

TEST_P(Journey, ThreePeopleMeetInTheDefaultChannel) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  // Settled before carol arrives, so alice's log has the line, and carol's goes straight from
  // joining to "hello".
  alice.type("before carol");
  settle();
  Person& carol = arrive("carol");
  carol.type("hello");
  settle();
  bob.type("/me waves");
  settle();

  EXPECT_THAT(alice.log("#mirelan"),
              ElementsAre("sys: created public channel", "<alice> before carol", "<carol> hello", "* bob waves"));
  EXPECT_THAT(carol.log("#mirelan"), ElementsAre(waiting_line, "sys: joined", "<carol> hello", "* bob waves"));
  EXPECT_THAT(bob.status().names, ElementsAre("alice", "bob", "carol"));
  for (Person& someone : People{alice, bob, carol}) {
    // Two joins after the creation make epoch 2; the three lines of talk add nothing to it.
    EXPECT_EQ(someone.status().epoch, 2);
    EXPECT_THAT(someone.troubles(), IsEmpty());
  }
}

TEST_P(Journey, ACrowdArrivingAtOnceEndsInOneGroup) {
  People all{arrive("alice"), arrive("bob")};
  for (const char* nick : {"carol", "dave", "erin"}) {
    // No settle between the connects, so the three newcomers are let in while the others' arrivals
    // are still being worked out.
    all.emplace_back(person(nick)).get().connect(relay);
  }
  all[1].get().beat();
  settle();

  EXPECT_TRUE(can_talk("#mirelan", all));
  for (Person& someone : all) EXPECT_THAT(someone.troubles(), IsEmpty());
}

TEST_P(Journey, AGuestIsInvitedJoinsLeavesAndComesBack) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  alice.type("/create ops");
  // This request stays open, so the first invite brings him straight in. The second comes after
  // /part, with no request open, and only shows among his invites until he types /join again.
  bob.type("/join #ops");
  settle();
  EXPECT_TRUE(bob.status().waiting_for_key) << "nobody has invited him";

  alice.type("/invite bob");
  settle();
  alice.type("welcome");
  settle();
  bob.type("/part");
  settle();
  EXPECT_THAT(bob.status().channels, ElementsAre("#mirelan"));
  // Sent between /part and his return, so it may stand in alice's log alone.
  alice.type("behind his back");
  alice.type("/invite bob");
  settle();
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));

  bob.type("/join #ops");
  settle();
  bob.type("back again");
  settle();
  EXPECT_THAT(alice.log("#ops"), ElementsAre("sys: created invite-only channel", "sys: invited bob", "<alice> welcome",
                                             "sys: member removed; epoch rotated", "<alice> behind his back",
                                             "sys: invited bob", "<bob> back again"));
  EXPECT_THAT(bob.log("#ops"), ElementsAre(waiting_line, "sys: joined", "<alice> welcome", "sys: left", waiting_line,
                                           "sys: joined", "<bob> back again"));
  EXPECT_THAT(bob.status().invites, IsEmpty());
}

TEST_P(Journey, TwoPeopleTalkInAQuery) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  alice.type("/msg bob psst");
  settle();
  bob.type("/msg alice what?");
  settle();

  EXPECT_THAT(alice.log("bob"), ElementsAre("sys: query opened", "<alice> psst", "<bob> what?"));
  // bob typed nothing to open this: alice's message makes the query on his side, named after her,
  // and he joins it before it opens.
  EXPECT_THAT(bob.log("alice"), ElementsAre("sys: joined", "sys: query opened", "<alice> psst", "<bob> what?"));
  EXPECT_THAT(bob.status().queries, ElementsAre("alice"));
  EXPECT_THAT(bob.status().query_accounts, ElementsAre(alice.account()));
  EXPECT_THAT(bob.troubles(), IsEmpty());
}

TEST_P(Journey, WhatWasSentToSomeoneOfflineArrivesInOrder) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  bob.type("/quit");
  alice.type("one");
  settle();
  // carol joins while bob is away, so he has to catch up on a change of members between "one" and
  // "two", not on lines alone.
  Person& carol = arrive("carol");
  carol.type("two");
  alice.type("/msg bob three");
  settle();

  bob.restart();
  bob.connect(relay);
  bob.beat();  // carol's line waited for the answer about her nick
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> one", "<carol> two"));
  EXPECT_THAT(bob.chat("alice"), ElementsAre("<alice> three"));
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob, carol}));
  EXPECT_THAT(bob.troubles(), IsEmpty());
}

TEST_P(Journey, ConversationsOutlastARestartOfEveryone) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  gather("#ops", alice, {bob});
  alice.type("/msg bob remember this");
  settle();

  for (Person& someone : People{alice, bob}) {
    someone.restart();
    // Checked before connecting, so the list comes from what was saved and owes nothing to the
    // relay.
    EXPECT_THAT(someone.status().channels, ElementsAre("#mirelan", "#ops"));
    // No relay is named: the client has to remember where it was connected.
    EXPECT_TRUE(must(someone.finish(someone->connect_default())));
  }
  EXPECT_THAT(bob.chat("alice"), ElementsAre("<alice> remember this"));
  EXPECT_TRUE(can_talk("#ops", {alice, bob}));
  EXPECT_TRUE(can_talk(alice, bob));
  EXPECT_THAT(bob.troubles(), IsEmpty());
}

TEST_P(Journey, ACutLinkComesBackWithItsQueueAndItsView) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  gather("#ops", alice, {bob});
  alice.type("written before the cut");
  // No settle after typing, so the line may still be queued when the link goes. ElementsAre below
  // fails if it is lost, and also if it arrives twice.
  relay.cut_links();
  settle();

  EXPECT_THAT(alice.log("status"), ElementsAre("warn: connection lost, reconnecting", "sys: reconnected"));
  EXPECT_THAT(bob.chat("#ops"), ElementsAre("<alice> written before the cut"));
  EXPECT_EQ(alice.status().active, "#ops");
}

TEST_P(Journey, WhoArrivesWhileTheFirstIsOfflineJoinsHerWhenSheReturns) {
  Person& alice = arrive("alice");
  alice.type("/quit");
  Person& bob = arrive("bob");
  // With the only member offline nobody can let bob in, so after waiting he opens the channel
  // himself. alice's return then has to bring her #mirelan and his together.
  EXPECT_THAT(bob.log("#mirelan"), ElementsAre(waiting_line, "sys: opened channel"));

  alice.connect(relay);
  settle();
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
  EXPECT_THAT(alice.troubles(), IsEmpty());
  EXPECT_THAT(bob.troubles(), IsEmpty());
}

TEST_P(Journey, PeopleSeeWhoIsOnlineAndWhoIsTyping) {
  const auto [alice, bob] = arrive_in_order("alice", "bob");
  bob.type("hi");
  settle();
  bob->set_typing(true);
  // alice types too, yet her status lists bob alone: nobody is shown their own typing.
  alice->set_typing(true);
  settle();
  EXPECT_THAT(alice.status().online, ElementsAre(alice.account(), bob.account()));
  EXPECT_THAT(alice.status().typing, ElementsAre("bob"));

  // No set_typing(false) here: the message itself has to clear the flag on alice's side.
  bob.type("sending ends it");
  settle();
  EXPECT_THAT(alice.status().typing, IsEmpty());
  bob.type("/quit");
  settle();
  EXPECT_THAT(alice.status().online, ElementsAre(alice.account()));
}

}  // namespace
}  // namespace mirelan::test
