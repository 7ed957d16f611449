// A message that stands in the log has either reached the others or is followed by a line that says it has not.
#include "scene.hpp"

namespace mirelan::test {
namespace {

class Outbox : public SceneInMode {
 protected:
  // The message is queued, and its writer has moved on to look at something else.
  void write_and_look_away(const std::string& text) {
    alice.type("/msg #mirelan " + text);
    alice->set_active("status");
  }
  // Needs a log of at least two lines, since end() - 2 would otherwise point before its start.
  Lines last_two_lines() const {
    const Lines log = alice.log("#mirelan");
    return {log.end() - 2, log.end()};
  }

  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
};
RUN_IN_BOTH_MODES(Outbox);

TEST_P(Outbox, ADroppedMessageIsReportedBesideItsLine) {
  // The first two only script the relay's answer to the next Fanout, so they take effect once the
  // message is sent; the others act on alice's client at once.
  const std::pair<std::string, std::function<void()>> mishaps[] = {
      {"refused", [&] { relay.once<client_msg::Fanout>(Verdict::refuse("no")); }},
      {"cut off", [&] { relay.once<client_msg::Fanout>(Verdict::cut_before()); }},
      {"disconnected", [&] { must(alice->disconnect()); }},
      {"connected anew", [&] { alice.connect(relay); }},
      {"crashed", [&] { alice.restart(); }},
      {"disconnected and crashed", [&] { must(alice->disconnect()), alice.restart(); }},
      {"crashed twice", [&] { alice.restart(), alice.restart(); }},
  };
  for (const auto& [mishap, happen] : mishaps) {
    // The mishap's name is also the text, so that no earlier round's line can pass for this one's:
    // the first round must end with "<alice> refused" and the undelivered line.
    write_and_look_away(mishap);
    happen();
    settle();
    EXPECT_THAT(last_two_lines(), ElementsAre("<alice> " + mishap, undelivered_line));
    alice.connect(relay);
  }
  EXPECT_THAT(bob.chat("#mirelan"), IsEmpty());
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

TEST_P(Outbox, AMessageTooLargeForAFrameDoesNotHoldUpTheNext) {
  alice.type(std::string(800'000, 'x'));
  alice.type("short");
  settle();
  EXPECT_THAT(alice.troubles(), ElementsAre("#mirelan: message was not delivered"));
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> short"));
}

TEST_P(Outbox, QuittingSendsWhatWaitsAndNothingIsReportedLater) {
  alice.type("one");
  alice.type("two");
  alice.type("/quit");
  // A restart saves nothing, so the log read below rests on what was saved before it. A report
  // added afterwards would push "<alice> one" out of the last two lines.
  alice.restart();
  settle();
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> one", "<alice> two"));
  EXPECT_THAT(last_two_lines(), ElementsAre("<alice> one", "<alice> two"));
}

TEST_P(Outbox, AMessageThatACommitOvertakesIsStillRead) {
  Person& carol = person("carol");
  carol.connect(relay);
  alice.type("overtaken by my own");
  bob.type("overtaken by hers");
  settle();
  EXPECT_THAT(carol.chat("#mirelan"), ElementsAre("<alice> overtaken by my own", "<bob> overtaken by hers"));
  for (Person& someone : People{alice, bob, carol}) EXPECT_THAT(someone.troubles(), IsEmpty());
}

TEST_P(Outbox, AMessageThatLeavesBehindAnUnseenCommitIsReported) {
  person("carol").connect(relay);
  alice.type("in the old epoch");
  // This beat must fall between alice's typing and her /quit: bob's commit, which she has not
  // seen, is what leaves her message in the old epoch.
  bob.beat();
  alice.type("/quit");
  settle();
  EXPECT_THAT(last_two_lines(), ElementsAre("<alice> in the old epoch", undelivered_line));
  EXPECT_THAT(bob.troubles(), IsEmpty());
}

TEST_P(Outbox, NothingLeavesWhileTheStateCannotBeSaved) {
  relay.forget_requests();
  {
    // The block must end before settle(): its end puts the state file back, and only then can the
    // message that failed with "io: " go out.
    const BrokenDisk broken(alice);
    EXPECT_THAT(alice.try_type("its key must not be used again"), StartsWith("io: "));
    EXPECT_THAT(alice.try_beat(), StartsWith("io: "));
    EXPECT_THAT(alice.try_type("/quit"), StartsWith("io: "));
    EXPECT_THAT(relay.tags(), IsEmpty());
  }
  settle();
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> its key must not be used again"));
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

TEST_P(Outbox, LeavingSendsThatConversationsMessagesFirst) {
  gather("#ops", alice, {bob});
  alice.type("/msg #mirelan this one can wait");
  alice.type("/msg #ops goodbye");
  alice.type("/part");
  // Only bob beats here. A beat by alice could send the message to #mirelan as well, and the
  // checks below could not tell what /part had sent.
  bob.beat();
  bob.beat();
  EXPECT_THAT(bob.chat("#ops"), ElementsAre("<alice> goodbye"));
  EXPECT_THAT(bob.chat("#mirelan"), IsEmpty());
  settle();
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> this one can wait"));
}

}  // namespace
}  // namespace mirelan::test
