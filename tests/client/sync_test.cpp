// The sync step: what it sends, and how it goes on when a part of it fails.
#include "scene.hpp"

namespace mirelan::test {
namespace {

using Traffic = Scene;

TEST_F(Traffic, EveryBeatIsASyncAndOneMoreRequest) {
  Person& alice = arrive("alice");
  relay.forget_requests();
  alice.type("one");
  alice.type("two");
  // Typing only queues a line. Nothing reaches the relay before the next beat.
  EXPECT_THAT(relay.tags(), IsEmpty());

  // The queue leaves one message a beat, and the typing notice waits until it is empty. With
  // nothing left to send, a cover takes the second place, so a beat has two requests either way.
  for (const char* request : {"fanout", "fanout", "typing", "cover", "cover"}) {
    relay.forget_requests();
    alice.beat();
    EXPECT_THAT(relay.tags(), ElementsAre("sync", request));
  }
}

TEST_F(Traffic, ARelayWithoutSnapshotsIsAskedForEachThingAndGetsTheWholeQueue) {
  // The fixture's own relay is in sync mode, so this test brings another. It is declared before
  // `alice` and so outlives her.
  TestRelay plain(RelayMode::fetch);
  Person alice("alice");
  alice.connect(plain);
  alice.type("one");
  alice.type("two");
  plain.forget_requests();
  // These two requests are refused, yet the beat goes on to both messages and the typing notice.
  // In this mode the queue is not held to one message a beat.
  plain.once<client_msg::ListInvites>(Verdict::refuse("no such request"));
  plain.once<client_msg::FetchPresence>(Verdict::refuse("no such request"));
  alice.beat();
  EXPECT_THAT(plain.tags(), ElementsAre("fetch_mailbox", "fetch_group", "fetch_join_requests", "fetch_parts",
                                        "list_invites", "fetch_presence", "fanout", "fanout", "typing"));
}

TEST_F(Traffic, AReplyThatIsNoSnapshotFailsTheBeatAndKeepsTheLink) {
  Person& alice = arrive("alice");
  relay.forget_requests();
  relay.once<client_msg::Sync>(Verdict::answer({server_msg::Ok{}}));
  // The beat ends at the wrong reply, so no second request follows the sync. The fault is the
  // reply's and not the link's, which is why the link stays up.
  EXPECT_EQ(alice.try_beat(), "expected snapshot, got Ok");
  EXPECT_THAT(relay.tags(), ElementsAre("sync"));
  EXPECT_TRUE(alice.status().connected);
}

TEST_F(Traffic, WhatASnapshotSaysOfUnknownGroupsAndOfOurselvesIsIgnored) {
  Person& alice = arrive("alice");
  const std::string held = channel_id("#mirelan");
  const std::string unknown(32, 'e');
  const std::string stranger(32, 'f');
  relay.forget_requests();
  // Two things are mixed here: a group that alice does not hold, and her own account as joining
  // and leaving one that she does. The stranger who leaves "#mirelan" was never in it.
  relay.once<client_msg::Sync>(
      Verdict::answer({server_msg::Snapshot{.items = {{"app", unknown, stranger, "AAAA"}},
                                            .joins = {{unknown, {stranger}}, {held, {alice.account()}}},
                                            .parts = {{unknown, {stranger}}, {held, {alice.account(), stranger}}},
                                            .presence = {{unknown, {stranger}, {stranger}}}}}));
  alice.beat();
  // A cover in second place shows that none of this gave her anything to send, neither a question
  // about the stranger nor a change to the group.
  EXPECT_THAT(relay.tags(), ElementsAre("sync", "cover"));
  EXPECT_THAT(alice.status().online, IsEmpty());
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

TEST_F(Traffic, PushesBeforeAReplyAreAppliedInOrderAndKeptPastARefusal) {
  Person& alice = arrive("alice");
  const std::string stranger(32, 'f');
  // The two pushes come ahead of the error that answers the request. Each fails by itself and is
  // reported, and the command still returns the relay's refusal.
  relay.once<client_msg::ClaimNick>(
      Verdict::answer({server_msg::Direct{stranger, "?", "direct"}, server_msg::Delivery{"00", stranger, "?", "app"},
                       server_msg::Error{"no"}}));
  EXPECT_EQ(alice.try_type("/nick alicia"), "no");

  // The item has no group, so it is read as a direct message although its kind is "app". Its
  // failure does not fail the command, and the nick changes.
  relay.once<client_msg::ClaimNick>(Verdict::answer({server_msg::Mailbox{{{"app", std::nullopt, stranger, "?"}}}}));
  EXPECT_EQ(alice.try_type("/nick alicia"), "ok");
  EXPECT_THAT(alice.log("status"), ElementsAre("fail: bad direct encoding", "fail: bad delivery encoding",
                                               "fail: bad direct encoding", "sys: nickname is now alicia"));
}

using Step = SceneInMode;
// Each test below runs once with snapshots and once with separate fetches. Those that script the
// relay's lists therefore prepare both kinds of reply, of which one run uses one.
RUN_IN_BOTH_MODES(Step);

TEST_P(Step, AStrangersFailingPushStopsNothing) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  Impostor mallory(relay);
  mallory.send(alice.account(), {.t = "welcome", .name = "mallory", .welcome = "not Base64"});
  bob.type("behind the bad one");
  // Bob's line has to be at the relay before alice beats, so that it stands behind the bad welcome
  // in what she is given.
  bob.beat();
  alice.type("and this still leaves");

  // Checked on this single beat, before `settle`, because it is the one that meets the bad
  // welcome.
  EXPECT_EQ(alice.try_beat(), "ok");
  settle();  // the own message and typing notice go before the questions about "bob" and "mallory"
  EXPECT_THAT(alice.troubles(), ElementsAre("status: bad welcome"));
  EXPECT_THAT(alice.chat("#mirelan"), Contains("<bob> behind the bad one"));
  EXPECT_THAT(bob.chat("#mirelan"), Contains("<alice> and this still leaves"));
}

TEST_P(Step, AMembersGarbageIsReportedAndAStaleCommitIsNot) {
  Person& alice = arrive("alice");
  Impostor& mallory = infiltrate();
  mallory.ask(client_msg::ClaimNick{"mallory"});
  const std::string group = channel_id("#mirelan");
  // "AAAA" is valid Base64, so it gets past the decoding and fails as a group message instead.
  mallory.ask(client_msg::Fanout{group, "AAAA", "app"});
  mallory.say({.kind = "from the future", .nick = "mallory", .text = "still readable"});
  // Of the two odd messages, the unknown kind is shown by its text, while a file message that
  // carries no file gives neither a line nor a trouble.
  mallory.say({.kind = "file", .nick = "mallory", .text = "without its file"});
  settle();
  EXPECT_THAT(alice.troubles(), ElementsAre(StartsWith("#mirelan: decrypt failed: ")));
  EXPECT_THAT(alice.chat("#mirelan"), ElementsAre("<mallory> still readable"));

  const Person& bob = arrive("bob");
  // Mallory has not taken in the commit that let bob in, so this removal belongs to an epoch that
  // the others have left. Both drop it: alice stays a member, at the same epoch as bob.
  mallory.remove(alice.account());  // in the epoch before bob came
  settle();
  // The garbage reported above is not listed again: `troubles` gives what is new since it was last
  // read.
  EXPECT_THAT(alice.troubles(), IsEmpty());
  EXPECT_EQ(alice.status().epoch, bob.status().epoch);
}

TEST_P(Step, BadKnockersAreReportedOnceAndHoldNobodyUp) {
  Person& alice = arrive("alice");
  Impostor without_package(relay), with_garbage(relay), with_anothers(relay);
  Person& bob = person("bob");
  for (int attempt = 0; attempt < 2; ++attempt) {
    with_garbage.ask(client_msg::PublishKeyPackage{"AAAA"});
    // The package is well formed but carries the identity of `with_garbage`, so only a comparison
    // with the account that knocked can tell.
    with_anothers.ask(client_msg::PublishKeyPackage{with_garbage.new_key_package()});
    for (Impostor* knocker : {&without_package, &with_garbage, &with_anothers}) knocker->knock("#mirelan");
    // Bob comes only in the second round, behind three knocks that have already failed once. He
    // must be let in all the same, and the repeated failures must not be reported again.
    if (attempt == 1) bob.connect(relay);
    settle();
  }

  const auto refusal = [](const Impostor& knocker) { return "#mirelan: could not admit " + knocker.account() + ": "; };
  EXPECT_THAT(alice.troubles(),
              UnorderedElementsAre(StartsWith(refusal(without_package)), StartsWith(refusal(with_garbage)),
                                   refusal(with_anothers) + "key package identity mismatch"));
  EXPECT_THAT(alice.status().name_accounts, ElementsAre(alice.account(), bob.account()));
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

// An account id is 32 lowercase hex digits. What a relay sends in its place must reach neither a request nor a line.
TEST_P(Step, WhatTheRelayPassesOffAsAnAccountIsSkipped) {
  Person& alice = arrive("alice");
  const Person& bob = arrive("bob");
  std::string shouted = bob.account();
  std::ranges::transform(shouted, shouted.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
  // Each breaks the form in one way: far too long, capital letters, 31 digits, 33 digits, and a
  // path. The last has the right length, 3 characters and 29 digits, so a check of the length
  // alone would let it through.
  const std::vector<std::string> misnamed = {std::string(100'000, 'x'), shouted, bob.account().substr(1),
                                             bob.account() + "0", "../" + bob.account().substr(3)};
  const std::string group = channel_id("#mirelan");
  relay.once<client_msg::Sync>(Verdict::rewrite([&](ServerMsg& reply) {
    auto& snapshot = std::get<server_msg::Snapshot>(reply);
    snapshot.joins.push_back({group, misnamed});
    snapshot.parts.push_back({group, misnamed});
    // Replaced and not added to, so that bob's real presence is gone and the list of those online
    // has to be empty below.
    snapshot.presence = {{group, misnamed, misnamed}};
  }));
  relay.once<client_msg::FetchJoinRequests>(Verdict::answer({server_msg::JoinRequests{group, misnamed}}));
  relay.once<client_msg::FetchParts>(Verdict::answer({server_msg::Parts{group, misnamed}}));
  relay.once<client_msg::FetchPresence>(Verdict::answer({server_msg::Presence{group, misnamed, misnamed}}));
  relay.forget_requests();
  alice.beat();

  EXPECT_THAT(alice.troubles(), IsEmpty());
  EXPECT_THAT(relay.sent<client_msg::FetchKeyPackage>(), IsEmpty());
  // Bob in capitals, named among the parts, must not be taken for bob and put him out of the
  // channel.
  EXPECT_THAT(alice.status().name_accounts, ElementsAre(alice.account(), bob.account()));
  EXPECT_THAT(alice.status().online, IsEmpty());
  EXPECT_THAT(alice.status().typing, IsEmpty());
  for (const std::string target : {"status", "#mirelan"}) {
    for (const std::string& line : alice.log(target)) {
      for (const std::string& account : misnamed) EXPECT_THAT(line, Not(HasSubstr(account))) << target;
    }
  }
}

// An invite's name is drawn in the list, and in a notification of the desktop's.
TEST_P(Step, AnInviteToWhatCannotBeAChannelIsDroppedAndToldOnce) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  alice.type("/create ops");
  alice.type("/invite bob");
  // One name would forge a second line, one turns the direction of the text with U+202E, one lacks
  // the "#", and one is far too long.
  const std::vector<ChannelInvite> misnamed = {
      {std::string(32, 'a'), "#lab\nIDENTITY KEY CHANGED for pat. verify out of band before trusting."},
      {std::string(32, 'b'), "#lab\u202ecod.exe"},
      {std::string(32, 'c'), "lab"},
      {std::string(32, 'd'), "#" + std::string(100'000, 'x')},
  };
  // A script answers request after request, unlike `once`, so the bad invites come back with each
  // beat. The real invite to "#ops" stays in the reply beside them.
  relay.script([&](const Request& request) {
    if (request.as<client_msg::Sync>()) {
      return Verdict::rewrite([&](ServerMsg& reply) {
        std::ranges::copy(misnamed, std::back_inserter(std::get<server_msg::Snapshot>(reply).invites));
      });
    }
    if (request.as<client_msg::ListInvites>()) {
      return Verdict::rewrite([&](ServerMsg& reply) {
        std::ranges::copy(misnamed, std::back_inserter(std::get<server_msg::Invites>(reply).channels));
      });
    }
    return Verdict::pass();
  });
  bob.beat();
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));
  // Four invites are dropped, and one line tells of them all.
  EXPECT_THAT(bob.troubles(), ElementsAre("status: dropped an invite that names no valid channel"));

  // The time is taken after the first report. Three more beats drop the same invites, and the
  // vault's file must not be written again for that.
  const auto saved_at = std::filesystem::last_write_time(bob.state_path());
  for (int beat = 0; beat < 3; ++beat) bob.beat();
  EXPECT_THAT(bob.troubles(), IsEmpty());
  EXPECT_EQ(std::filesystem::last_write_time(bob.state_path()), saved_at) << "a repeated report saves";
  EXPECT_THAT(bob.log("status"), Contains(StartsWith("fail: dropped an invite")).Times(1));

  // Ends the script, which refers to `misnamed` in this body while the relay belongs to the
  // fixture. The real invite must still work afterwards.
  relay.script({});
  bob.type("/join #ops");
  settle();
  EXPECT_TRUE(can_talk("#ops", {alice, bob}));
}

TEST_P(Step, AKnockThatKeepsBeingRefusedIsReportedOnce) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  alice.type("/create ops");
  bob.type("/join #ops");
  for (int beat = 0; beat < 2; ++beat) {
    // Armed anew for each beat, since it serves one request. The knock is made again after a
    // refusal, and the refusal does not fail the beat.
    relay.once<client_msg::JoinRequest>(Verdict::refuse("not now"));
    EXPECT_EQ(bob.try_beat(), "ok");
  }
  // Two refusals with the same reason leave one trouble.
  EXPECT_THAT(bob.troubles(), ElementsAre("#ops: could not join #ops: not now"));
}

}  // namespace
}  // namespace mirelan::test
