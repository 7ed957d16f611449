// The command line, and the history that it writes.
#include <fmt/format.h>

#include "scene.hpp"

namespace mirelan::test {
namespace {

class Commands : public Scene {
 protected:
  // What one line adds, as "target: text".
  Lines shown_for(const std::string& line) {
    // Drains what earlier steps have added, so that the result holds this command's lines alone.
    alice->take_lines();
    alice.type(line);
    Lines shown;
    for (const UiLine& added : alice->take_lines()) shown.push_back(added.target + ": " + added.text);
    return shown;
  }

  Person& alice = arrive("alice");
};

TEST_F(Commands, EachWritesItsLineWhereItBelongs) {
  const std::string fingerprint = alice.status().fingerprint;
  // One session runs through all cases, so their order matters. "/go #elsewhere" changes the
  // active conversation, "/part" leaves that one and falls back to the status page, and plain text
  // there gets a hint instead of being sent.
  const std::pair<const char*, Lines> cases[] = {
      {" \t ", {}},
      {"  plain  ", {"#mirelan: plain"}},
      {"/ME  Waves ", {"#mirelan: Waves"}},
      {"/msg #mirelan  spaced", {"#mirelan:  spaced"}},
      {"/topic", {"#mirelan: no topic"}},
      {"/names", {"#mirelan: names: alice"}},
      {"/help",
       {"status: commands: /join /create /invite /part /nick /msg /query /me /topic /names /whois /fingerprint "
        "/verify /help /quit"}},
      {"/fingerprint", {"status: your fingerprint: " + fingerprint}},
      {"/whois", {fmt::format("status: alice account={} fp={}", alice.account(), fingerprint)}},
      {"/whois bob", {"status: no fingerprint on file"}},
      {"/nick alice", {}},
      {"/dance wildly", {"status: unknown command"}},
      {"/go #elsewhere", {}},
      {"/names", {"#elsewhere: names: "}},
      {"/part", {"#elsewhere: left"}},
      {"to nobody", {"status: join a channel or open a query first"}},
      {"/part", {"status: left"}},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(shown_for(line), shown) << line;
}

TEST_F(Commands, AMessageThatCannotBeQueuedFailsAndLeavesNoLine) {
  EXPECT_EQ(alice.try_type("/msg"), "usage: /msg <nick|#channel> <text>");
  EXPECT_EQ(alice.try_type("/msg #mirelan"), "usage: /msg <nick|#channel> <text>");
  EXPECT_EQ(alice.try_type("/msg #nowhere hello"), "no active conversation");
  relay.cut_links();
  // The beat lets alice notice the cut; before it she would still take the link for a live one.
  alice.beat();
  EXPECT_EQ(alice.try_type("/msg #mirelan hello"), "not connected");
  EXPECT_THAT(alice.chat("#nowhere"), IsEmpty());
  EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());
}

TEST_F(Commands, ATopicReadsTheSameForItsWriterAndTheOthers) {
  Person& bob = arrive("bob");
  alice.type("/topic tea at five");
  settle();
  // The writer sees the topic once, in the same words as bob does, and not again when the message
  // has gone round.
  EXPECT_THAT(alice.log("#mirelan"), ElementsAre("sys: created public channel", "sys: topic: tea at five"));
  EXPECT_EQ(bob.last_line("#mirelan"), "sys: topic: tea at five");
}

TEST_F(Commands, ANickChangesOnlyIfTheRelayGrantsIt) {
  Person& bob = arrive("bob");
  EXPECT_THAT(alice.try_type("/nick 1st"), StartsWith("nick must be"));
  EXPECT_THAT(alice.try_type("/nick bob"), HasSubstr("already in use"));
  alice.type("one");
  settle();  // a line is shown bare once the relay names its sender for the nick, which it no longer does later
  EXPECT_THAT(shown_for("/nick alicia"), ElementsAre("status: nickname is now alicia"));
  alice.type("two");
  settle();
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> one", "<alicia> two"));
  // The granted nick must have been saved, since the restart reads it back from disk.
  alice.restart();
  EXPECT_EQ(alice.nick(), "alicia");
}

TEST_F(Commands, TheHistoryKeepsTwoThousandLinesInAllTakenFromTheFullestConversation) {
  // On the status page each message is answered with one local line, which fills the history
  // without the relay.
  alice->set_active("status");
  const auto add_lines = [&](int count) {
    for (int i = 0; i < count; ++i) must(alice->send_message(LineKind::msg, "answered by a hint"));
    // Saving and restarting makes the counts below those of the stored history.
    must(alice->save_vault());
    alice.restart();
  };
  // 1999 status lines and the one in #mirelan make exactly 2000, so nothing is dropped yet.
  add_lines(1999);
  EXPECT_EQ(alice.log("status").size(), 1999);
  // Now there would be 2002. Both surplus lines come from the status page, the fullest, although
  // the line in #mirelan is the oldest of all.
  add_lines(2);
  EXPECT_THAT(alice.log("#mirelan"), ElementsAre("sys: created public channel"));
  EXPECT_EQ(alice.log("status").size(), 1999);
}

}  // namespace
}  // namespace mirelan::test
