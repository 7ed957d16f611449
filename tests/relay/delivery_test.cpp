// What reaches whom, in which order, and when the relay lets go of it.
#include "rules_fixture.hpp"
#include "wire/padding.hpp"

namespace mirelan::test {
namespace {

using namespace client_msg;
using namespace std::chrono_literals;

const std::string lobby = channel_id("#lobby");

struct Delivery : InBothModes {
  Delivery() {
    alice.create("#lobby");
    alice.admit(lobby, bob);
  }
};
INSTANTIATE_TEST_SUITE_P(, Delivery, testing::Bool(), mode_name);

// Dave subscribes and knocks without becoming a member, so he can neither write nor read. His
// PartNotice also takes back the knock: carol, the first to ask afterwards, sees "-dave" and no
// "+dave", and the later beats of alice and bob show neither.
TEST_P(Delivery, MembersGetOneOrderWithoutTheirOwnMessagesAlsoWhileOffline) {
  alice.admit(lobby, carol);
  carol.disconnect();
  dave.tell(Subscribe{lobby});
  dave.knock(lobby);
  EXPECT_EQ(dave.say(lobby, "let me in"), "not a member of that conversation");
  EXPECT_EQ(dave.commit(lobby, "add me"), "not a member of that conversation");
  EXPECT_EQ(dave.beat(), Texts{});
  dave.tell(PartNotice{lobby});

  // Bob has not yet fetched alice's Commit for carol, so he is an epoch behind. The fetch on the
  // next line hands him that one letter, after which his "two" is taken.
  EXPECT_EQ(bob.say(lobby, "in the old epoch"), "the conversation has moved on");
  EXPECT_EQ(bob.ask<server_msg::Mailbox>(FetchMailbox{}).items.size(), 1) << "the Commit that added carol";
  alice.say(lobby, "one");
  bob.say(lobby, "two");
  alice.say(lobby, "three");
  carol.connect();
  EXPECT_EQ(carol.beat(), (Texts{"one", "two", "three", "-dave"}));
  EXPECT_EQ(alice.beat(), Texts{"two"});
  EXPECT_EQ(bob.beat(), (Texts{"one", "three"}));
  EXPECT_EQ(dave.beat(), Texts{});
}

TEST_P(Delivery, LettersStayUntilAFurtherRequestOnTheSameLinkConfirmsThem) {
  const auto fetch = [&] { return bob.ask<server_msg::Mailbox>(FetchMailbox{}).items.size(); };
  alice.say(lobby, "one");
  EXPECT_EQ(fetch(), 1);
  // These four requests follow the fetch on its link and yet confirm nothing, and the Cover below
  // comes on a new link that has handed out no letter. The next fetch therefore finds "one" again.
  bob.tell(GetBlob{});
  bob.tell(Subscribe{lobby});
  bob.tell(PublishKeyPackage{});
  bob.ask(LookupNick{"nobody"});
  bob.connect();
  bob.tell(Cover{});
  EXPECT_EQ(fetch(), 1);

  alice.say(lobby, "two");
  // Confirms "one", which this link has handed out, but not "two", which it has not. The beat
  // after reconnecting shows "two" alone.
  bob.tell(Cover{});
  bob.connect();
  EXPECT_EQ(bob.beat(), Texts{"two"});
}

TEST_P(Delivery, ANewcomerGetsWhatWasSaidSinceItsCommitAfterALateWelcome) {
  carol.knock(lobby);
  bob.say(lobby, "before");
  EXPECT_EQ(alice.beat(), (Texts{"before", "+carol"}));
  alice.commit(lobby, "add carol");
  alice.disconnect();

  // Reading the Commit first brings bob into the new epoch. What he then says and commits is owed
  // to carol, although no Welcome has reached her yet, and it has to survive the restart.
  bob.beat();
  bob.say(lobby, "after");
  bob.admit(lobby, dave);
  EXPECT_EQ(carol.beat(), Texts{});

  world.restart();
  for (Person* person : {&alice, &carol, &dave}) person->connect();
  // The repeated Commit must not reach dave, nor the repeated Welcome show twice to carol. Her
  // list starts after the first Commit, so "before" is missing from it.
  alice.commit(lobby, "add carol");
  alice.welcome(lobby, carol, "welcome");
  alice.welcome(lobby, carol, "welcome");
  dave.say(lobby, "hello");
  EXPECT_EQ(carol.beat(), (Texts{"welcome", "after", "add dave", "hello"}));
  EXPECT_EQ(dave.beat(), Texts{}) << "the Commit came twice";
}

TEST_P(Delivery, AWelcomeMakesAMemberOnlyFromAMemberToAKnocker) {
  carol.knock(lobby);
  dave.welcome(lobby, carol, "forged");
  alice.welcome(lobby, dave, "unasked");
  alice.say(lobby, "secret");
  EXPECT_EQ(carol.beat(), Texts{"forged"});
  EXPECT_EQ(dave.beat(), Texts{"unasked"});
}

TEST_P(Delivery, ALargeBacklogComesInBatchesAndBeforeAnyDuty) {
  Texts sent;
  for (char letter = 'a'; letter < 'i'; ++letter) sent.emplace_back(200'000, letter);
  sent.emplace_back(150'000, '\1');  // six times as large in JSON
  sent.emplace_back(max_payload_size - 256, 'z');
  sent.emplace_back("last");
  for (const std::string& text : sent) EXPECT_EQ(alice.say(lobby, text), "ok");
  EXPECT_EQ(alice.say(lobby, std::string(max_payload_size - 100, 'z')), "message too large");
  carol.knock(lobby);

  Texts seen;
  // The loop stops once eleven entries are in, and "+carol" joins the expected list only
  // afterwards. The knock must hence arrive in the beat that brings "last", neither earlier nor
  // later.
  for (int beats = 0; beats < 10 && seen.size() < sent.size(); ++beats) {
    std::ranges::move(bob.beat(), back_inserter(seen));
  }
  sent.emplace_back("+carol");
  EXPECT_TRUE(seen == sent) << seen.size();
}

TEST_P(Delivery, TypingShowsToTheOthersUntilItEnds) {
  const auto typing = [](Person& seen_by) { return seen_by.ask<server_msg::Presence>(FetchPresence{lobby}).typing; };
  EXPECT_EQ(carol.tell(Typing{lobby, true}), "ok");
  alice.tell(Typing{lobby, true});
  EXPECT_EQ(typing(bob), Texts{alice.account});
  EXPECT_EQ(typing(alice), Texts{});
  alice.tell(Typing{lobby, false});
  EXPECT_EQ(typing(bob), Texts{});
  alice.tell(Typing{lobby, true});
  // No notice ends the typing this time; a minute on the world's clock does.
  world.now += 1min;
  EXPECT_EQ(typing(bob), Texts{});
}

TEST(Snapshot, CarriesInvitesAndPresenceUnlessALetterFillsTheFrame) {
  World world;
  Person alice(world, "alice");
  Person bob(world, "bob");
  alice.create("#lobby");
  alice.admit(lobby, bob);
  alice.create("#inner", false);
  alice.tell(InviteChannel{channel_id("#inner"), bob.account});
  EXPECT_EQ(alice.say(lobby, std::string(max_payload_size - 256, 'z')), "ok");
  alice.disconnect();

  // Presence comes back once, although the lobby is named twice and bob is in neither of the other
  // two. The second Sync confirms the large letter on the same link and so gets the rest.
  const Sync sync{{lobby, lobby, channel_id("#inner"), "unknown"}};
  EXPECT_EQ(bob.ask<server_msg::Snapshot>(sync).items.size(), 1);
  const server_msg::Snapshot rest{.invites = {{channel_id("#inner"), "#inner"}},
                                  .presence = {{lobby, {bob.account}, {}}}};
  EXPECT_EQ(bob.ask(sync).debug_text(), ServerMsg(rest).debug_text());
}

TEST(FullMailbox, RefusesStrangersFirstAndThenCostsItsOwnerTheChannel) {
  World world({.mailbox_size = 5'000});
  Person alice(world, "alice");
  Person bob(world, "bob");
  alice.create("#lobby");
  alice.admit(lobby, bob);

  // Two direct letters make 4,000 characters, below the limit of 5,000, and the second is still
  // refused, while a channel message of that size is taken. The next channel message would make
  // 6,000: it puts bob out of the channel, and he gets nothing that follows.
  const std::string text(2'000, 'x');
  EXPECT_EQ(alice.tell(Direct{bob.account, text, "direct"}), "ok");
  EXPECT_EQ(alice.tell(Direct{bob.account, text, "direct"}), "the recipient's mailbox is full");
  for (const std::string& said : {text, text, std::string("behind the gap")}) EXPECT_EQ(alice.say(lobby, said), "ok");
  EXPECT_EQ(alice.beat(), Texts{"-bob"});
  EXPECT_EQ(bob.beat(), (Texts{text, text}));
  EXPECT_EQ(bob.say(lobby, "hello?"), "not a member of that conversation");
  EXPECT_EQ(alice.tell(Direct{bob.account, text, "direct"}), "ok");
}

struct Queries : InBothModes {
  Queries() {
    open(alice, bob, "welcome");
    EXPECT_EQ(bob.beat(), Texts{"welcome"});
    bob.held = {query};
  }

  // Leaves the peer's held alone, so a test decides when the peer starts to ask about the group.
  void open(Person& opener, const Person& peer, const std::string& welcome) {
    EXPECT_EQ(opener.tell(RegisterGroup{query, "", false}), "ok");
    EXPECT_EQ(opener.commit(query, "add peer"), "ok");
    EXPECT_EQ(opener.welcome(query, peer, welcome), "ok");
    opener.held = {query};
  }

  // Initialised before the constructor's body, which uses it, and after the base's alice and bob,
  // from whom it is derived.
  const std::string query = alice.query_id(bob);
};
INSTANTIATE_TEST_SUITE_P(, Queries, testing::Bool(), mode_name);

TEST_P(Queries, BelongToTheTwoAccountsThatTheirIdNames) {
  // Each request in open gets "ok" for carol too, yet none makes her a member: bob receives her
  // Welcome as a mere letter, and alice's query goes on.
  open(carol, bob, "forged");
  carol.knock(query);
  EXPECT_EQ(carol.say(query, "me too"), "not a member of that conversation");
  EXPECT_EQ(carol.tell(FetchPresence{query}), "not a member of that conversation");
  EXPECT_EQ(carol.tell(RegisterGroup{query, "#squat", true}), "that is not the channel's group id");
  EXPECT_EQ(alice.tell(InviteChannel{query, carol.account}), "only a member can invite");
  carol.part(query);

  alice.say(query, "hello");
  EXPECT_EQ(bob.beat(), (Texts{"forged", "hello"}));
  EXPECT_EQ(carol.beat(), Texts{});
  EXPECT_EQ(bob.online_in(query), (Texts{"alice", "bob"}));
}

TEST_P(Queries, ADepartureComesBeforeTheWelcomeThatReopensAndOutlastsALink) {
  alice.say(query, "unread");
  bob.say(query, "bye");
  bob.part(query);
  EXPECT_EQ(alice.say(query, "wait"), "the other side has left");
  open(bob, alice, "welcome again");
  bob.say(query, "back");

  // The new Welcome waits behind the departure. Cover confirms "bye" but not "-bob", which returns
  // on the next link; the Commit that removes bob releases the Welcome and "back".
  EXPECT_EQ(alice.beat(), (Texts{"bye", "-bob"}));
  alice.tell(Cover{});
  alice.connect();
  EXPECT_EQ(alice.beat(), Texts{"-bob"});
  alice.commit(query, "remove bob");
  EXPECT_EQ(alice.beat(), (Texts{"welcome again", "back"}));
  EXPECT_EQ(bob.beat(), Texts{});
}

TEST_P(Queries, ADepartureIsKeptApartFromTheWelcomeBeforeIt) {
  bob.part(query);
  alice.part(query);
  EXPECT_FALSE(alice.ask<server_msg::GroupStatus>(GroupStatus{query}).exists);
  open(bob, alice, "brief welcome");
  bob.part(query);
  EXPECT_EQ(alice.beat(), Texts{"brief welcome"});
  alice.held = {query};
  EXPECT_EQ(alice.beat(), Texts{"-bob"});
  EXPECT_EQ(alice.beat(), Texts{});
}

TEST_P(Queries, AnOldDepartureDoesNotReachTheGroupThatReplacesIt) {
  bob.part(query);
  alice.welcome(query, bob, "welcome");  // sent again after a cut
  EXPECT_EQ(bob.beat(), Texts{});
  open(alice, bob, "welcome again");
  EXPECT_EQ(alice.beat(), Texts{});
  EXPECT_EQ(bob.beat(), Texts{"welcome again"});
}

TEST_P(Queries, AWelcomeToAGroupThatItsOpenerHasLeftDoesNotReplaceANewerOne) {
  bob.part(query);
  open(bob, alice, "brief welcome");
  bob.part(query);
  open(alice, bob, "welcome again");
  // Alice opened a group of her own before reading anything, so neither the brief Welcome nor
  // bob's departures reach her.
  EXPECT_EQ(alice.beat(), Texts{});
  EXPECT_EQ(bob.beat(), Texts{"welcome again"});
}

TEST_P(Queries, ADepartureCountsOnceTheFirstOfTwoWelcomesHasArrived) {
  bob.part(query);
  open(alice, bob, "brief welcome");
  // Bob has now received a Welcome since his first departure, so his next part counts as leaving
  // and takes the unread "welcome again" with it.
  bob.tell(FetchMailbox{});
  alice.say(query, "unread");
  alice.part(query);
  open(alice, bob, "welcome again");
  bob.part(query);
  EXPECT_EQ(bob.beat(), Texts{});
  EXPECT_EQ(alice.beat(), Texts{"-bob"});
}

TEST_P(Queries, ARepeatedDepartureSparesTheGroupThatWasOpenedSince) {
  bob.tell(PartNotice{query});
  open(alice, bob, "welcome again");
  alice.say(query, "still there?");
  // Bob has fetched nothing since his first notice, so this one passes for a repeat and the new
  // group stays whole. After the beat below, the same call is a real departure.
  bob.part(query);
  EXPECT_EQ(bob.beat(), (Texts{"welcome again", "still there?"}));
  EXPECT_EQ(alice.beat(), Texts{});

  bob.part(query);
  EXPECT_EQ(alice.beat(), Texts{"-bob"});
}

}  // namespace
}  // namespace mirelan::test
