// Knocks, departures, invites, and whose turn it is.
#include "rules_fixture.hpp"

namespace mirelan::test {
namespace {

using namespace client_msg;
using namespace std::chrono_literals;

const std::string lobby = channel_id("#lobby");
const std::string inner = channel_id("#inner");

// alice founds the channel and bob is its second member; carol and dave are outside. In what
// beat() returns, "+carol" asks the member to admit carol and "-carol" to remove it; other texts
// are messages. Such work goes to one member at a time, which then has the turn.
struct Admission : InBothModes {
  Admission() {
    alice.create("#lobby");
    alice.admit(lobby, bob);
  }
};
INSTANTIATE_TEST_SUITE_P(, Admission, testing::Bool(), mode_name);

// The turn covers two knocks, so it takes two commits. Sending "add carol" twice counts once and
// reaches bob once; only "add dave" ends the turn and lets bob have erin's knock.
TEST_P(Admission, ATurnEndsWithItsLastCommit) {
  Person erin(world, "erin");
  carol.knock(lobby);
  dave.knock(lobby);
  EXPECT_EQ(alice.beat(), (Texts{"+carol", "+dave"}));
  erin.knock(lobby);
  EXPECT_EQ(bob.beat(), Texts{});
  alice.commit(lobby, "add carol");
  alice.commit(lobby, "add carol");
  EXPECT_EQ(bob.beat(), Texts{"add carol"});
  alice.commit(lobby, "add dave");
  EXPECT_EQ(bob.beat(), (Texts{"add dave", "+erin"}));
}

// alice's second beat ends the turn without a commit, and carol, being offline, does not knock
// again. bob is therefore offered dave alone.
TEST_P(Admission, ATurnEndsWithTheNextBeatWhichUsesUpItsKnocks) {
  carol.knock(lobby);
  carol.disconnect();
  EXPECT_EQ(alice.beat(), Texts{"+carol"});
  EXPECT_EQ(alice.beat(), Texts{});
  dave.knock(lobby);
  EXPECT_EQ(bob.beat(), Texts{"+dave"});
}

// A departure, unlike a knock, is offered until it is dealt with: again to alice on the next beat,
// and to bob once alice's turn has lapsed after 30 seconds.
TEST_P(Admission, ADutyOutlastsTheMemberThatItWasHandedTo) {
  alice.admit(lobby, carol);
  carol.part(lobby);
  EXPECT_EQ(alice.beat(), Texts{"-carol"});
  alice.connect();
  EXPECT_EQ(alice.beat(), Texts{"-carol"}) << "the reply may have been lost";
  alice.disconnect();

  world.now += 29s;
  EXPECT_EQ(bob.beat(), Texts{"add carol"});
  world.now += 1s;
  EXPECT_EQ(bob.beat(), Texts{"-carol"});
}

TEST_P(Admission, ATurnBeginsAgainWhenTheRelayDoes) {
  carol.knock(lobby);
  EXPECT_EQ(alice.beat(), Texts{"+carol"});
  world.now += 1h;
  // The knock survives the restart, but the turn's time counts from the restart and not from the
  // hour before, so bob waits the full 30 seconds.
  world.restart();
  bob.connect();
  EXPECT_EQ(bob.beat(), Texts{});
  world.now += 30s;
  EXPECT_EQ(bob.beat(), Texts{"+carol"});
}

TEST_P(Admission, AMemberWhoLeavesGivesUpItsTurn) {
  carol.knock(lobby);
  EXPECT_EQ(alice.beat(), Texts{"+carol"});
  alice.part(lobby);
  EXPECT_THAT(bob.beat(), testing::Contains("+carol"));
}

// bob's old membership must be removed before it can be added anew, so the knock is held back for
// the next turn. What was said before the departure no longer reaches it.
TEST_P(Admission, ADepartureComesATurnBeforeTheNewKnock) {
  alice.say(lobby, "unread");
  bob.part(lobby);
  bob.knock(lobby);
  EXPECT_EQ(alice.beat(), Texts{"-bob"});
  alice.commit(lobby, "remove bob");
  EXPECT_EQ(alice.beat(), Texts{"+bob"});
  alice.commit(lobby, "add bob again");
  alice.welcome(lobby, bob, "welcome again");
  EXPECT_EQ(bob.beat(), Texts{"welcome again"});
}

TEST_P(Admission, AWelcomeThatADepartureHasOvertakenIsDropped) {
  for (Person* knocker : {&carol, &dave}) {
    // carol's stale Welcome is sent before the removal and dave's after it. Both answer the first
    // knock, which the departure has made void, so neither may arrive.
    const bool removed_first = knocker == &dave;
    const std::string& nick = knocker->identity.nick;
    knocker->knock(lobby);
    EXPECT_THAT(alice.beat(), testing::Contains("+" + nick));
    knocker->part(lobby);
    knocker->knock(lobby);
    alice.commit(lobby, "add " + nick);

    if (!removed_first) alice.welcome(lobby, *knocker, "stale");
    EXPECT_THAT(bob.beat(), testing::Contains("-" + nick));
    bob.commit(lobby, "remove " + nick);
    if (removed_first) alice.welcome(lobby, *knocker, "stale");

    EXPECT_EQ(bob.beat(), Texts{"+" + nick});
    bob.commit(lobby, "add again " + nick);
    bob.welcome(lobby, *knocker, "fresh");
    EXPECT_EQ(knocker->beat(), Texts{"fresh"});
  }
}

TEST_P(Admission, AMembersKnockStartsAfreshUnlessItCrossedItsWelcome) {
  carol.knock(lobby);
  alice.beat();
  alice.commit(lobby, "add carol");
  alice.welcome(lobby, carol, "welcome");
  carol.knock(lobby);
  // While the Welcome still waits for carol, the knock has merely crossed it and is ignored. Once
  // carol has received it, a knock means a fresh start: first a removal, then an admission.
  EXPECT_EQ(alice.beat(), Texts{});

  EXPECT_EQ(carol.beat(), Texts{"welcome"});
  carol.knock(lobby);  // it could not use the Welcome
  EXPECT_EQ(alice.beat(), Texts{"-carol"});
  EXPECT_EQ(alice.beat(), Texts{"+carol"});
}

TEST_P(Admission, AnInviteOnlyChannelHearsOnlyThoseWhoWereInvited) {
  const auto invites = [](Person& person) { return person.ask<server_msg::Invites>(ListInvites{}).channels.size(); };
  alice.create("#inner", false);
  EXPECT_FALSE(bob.ask<server_msg::GroupRegistered>(RegisterGroup{inner, "#inner", true}).created);
  EXPECT_EQ(bob.tell(InviteChannel{inner, bob.account}), "only a member can invite");
  EXPECT_EQ(alice.tell(InviteChannel{inner, "nobody"}), "no such account");

  alice.tell(InviteChannel{inner, carol.account});
  EXPECT_EQ(invites(carol), 1);
  carol.tell(DeclineInvite{inner});
  EXPECT_EQ(invites(carol), 0);
  // Knocking uninvited is answered with "ok" as well; only alice's empty beat shows that neither
  // knock was passed on.
  EXPECT_EQ(carol.knock(inner), "ok");
  EXPECT_EQ(bob.knock(inner), "ok");
  EXPECT_EQ(alice.beat(), Texts{});

  alice.tell(InviteChannel{inner, dave.account});
  dave.knock(inner);
  dave.held = {inner};  // a claim, which gives it nothing
  dave.beat();
  EXPECT_EQ(dave.tell(FetchPresence{inner}), "not a member of that conversation");
  EXPECT_EQ(dave.tell(InviteChannel{inner, bob.account}), "only a member can invite");
  dave.held.clear();
  alice.admit(inner, dave);
  EXPECT_EQ(invites(dave), 0);

  dave.part(inner);
  // The admission used up the invite, yet a former member's knock is still heard.
  dave.knock(inner);
  EXPECT_EQ(alice.beat(), Texts{"-dave"});
  EXPECT_EQ(alice.beat(), Texts{"+dave"});
}

TEST_P(Admission, AChannelEndsWithItsLastMember) {
  const auto exists = [&] { return carol.ask<server_msg::GroupStatus>(GroupStatus{lobby}).exists; };
  // A waiting knock does not keep the channel alive: it ends when bob, the last member, leaves.
  carol.knock(lobby);
  alice.part(lobby);
  EXPECT_TRUE(exists());
  bob.part(lobby);
  EXPECT_FALSE(exists());
  carol.create("#lobby");
}

// A newcomer who finds nobody online makes a group of its own under the channel's id.
struct OpeningAnew : InBothModes {
  OpeningAnew() { alice.create("#lobby"); }

  // Every member of the channel must be offline, or the list is not empty. The newcomer counts as
  // online only after a later beat, which tells the relay what it holds.
  static void open_anew(Person& newcomer) {
    newcomer.knock(lobby);
    EXPECT_EQ(newcomer.online_in(lobby), Texts{});
    newcomer.held = {lobby};
  }
};
INSTANTIATE_TEST_SUITE_P(, OpeningAnew, testing::Bool(), mode_name);

TEST_P(OpeningAnew, OnlyThoseWhoCanAdmitCountAsOnline) {
  EXPECT_EQ(bob.tell(FetchPresence{lobby}), "not a member of that conversation");
  bob.knock(lobby);
  carol.knock(lobby);
  EXPECT_EQ(carol.online_in(lobby), Texts{"alice"});
  alice.disconnect();
  open_anew(bob);
  bob.beat();
  EXPECT_EQ(carol.online_in(lobby), Texts{"bob"});
}

TEST_P(OpeningAnew, HealsWhenTheFirstMemberComesBack) {
  alice.disconnect();
  open_anew(bob);
  EXPECT_EQ(bob.beat(), Texts{});
  EXPECT_EQ(bob.say(lobby, "nobody has the keys to this"), "ok");

  alice.connect();
  carol.knock(lobby);
  EXPECT_EQ(bob.beat(), Texts{}) << "a member is online";
  EXPECT_EQ(bob.commit(lobby, "out of turn"), "not a member of that conversation");
  EXPECT_EQ(alice.beat(), (Texts{"+bob", "+carol"}));
  alice.beat();  // admitting failed this once, and bob knocks no more
  // This beat still claims bob's own group, and that is enough for bob to be offered to alice
  // again.
  bob.beat();
  EXPECT_EQ(alice.beat(), Texts{"+bob"});
  alice.commit(lobby, "add bob");
  alice.welcome(lobby, bob, "welcome");

  carol.knock(lobby);
  EXPECT_EQ(bob.beat().front(), "welcome");
  bob.say(lobby, "together");
  EXPECT_THAT(alice.beat(), testing::Contains("together"));
}

TEST_P(OpeningAnew, TwoWhoOpenAtOnceMeetAndALoneFirstMemberFollows) {
  alice.disconnect();
  open_anew(bob);
  open_anew(carol);
  // Only one of the two is asked to admit the other; otherwise each could pull the other into its
  // own group. alice, back but alone in the old group, is then offered to carol for admission to
  // theirs.
  EXPECT_EQ(bob.beat(), Texts{"+carol"});
  EXPECT_EQ(carol.beat(), Texts{});
  EXPECT_EQ(bob.commit(lobby, "add carol"), "ok");
  bob.welcome(lobby, carol, "welcome");
  EXPECT_EQ(carol.beat(), Texts{"welcome"});

  alice.connect();
  EXPECT_EQ(alice.beat(), Texts{});
  EXPECT_EQ(carol.beat(), Texts{"+alice"});
}

TEST_P(OpeningAnew, SeveralFormerMembersAreToldAndCanStartAfresh) {
  alice.admit(lobby, bob);
  alice.disconnect();
  bob.disconnect();
  open_anew(carol);
  carol.admit(lobby, dave);

  // Here the old group had two members, and carol's new one has taken over the channel. alice is
  // refused until it parts and is admitted like any newcomer.
  alice.connect();
  EXPECT_EQ(alice.beat(), Texts{});
  EXPECT_EQ(alice.say(lobby, "in the old group"), "not a member of that conversation");
  alice.part(lobby);
  dave.admit(lobby, alice);
}

TEST_P(OpeningAnew, OneWhoIsAloneLeavesDeparturesToTheMembers) {
  alice.admit(lobby, bob);
  alice.disconnect();
  bob.part(lobby);
  // bob was never in the group that carol opened, so carol is not asked to remove it; both
  // departures wait for alice.
  open_anew(carol);
  EXPECT_EQ(carol.beat(), Texts{});
  carol.part(lobby);
  alice.connect();
  EXPECT_EQ(alice.beat(), (Texts{"-bob", "-carol"}));
}

}  // namespace
}  // namespace mirelan::test
