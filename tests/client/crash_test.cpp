// Each test interrupts one piece of work at every request that it makes, and checks that the work is done in the end.
#include <fmt/format.h>

#include "os/files.hpp"
#include "scene.hpp"

namespace mirelan::test {
namespace {

// Dying over one of these is no different from dying over the next. A question about a nick is not among them, since a
// line may wait on its answer.
bool changes_nothing(const Request& request) {
  return request.as<client_msg::ListInvites>() || request.as<client_msg::FetchPresence>() ||
         request.as<client_msg::LookupAccount>();
}

class Crash : public SceneInMode {
 protected:
  // Runs `prepare`, `work` and `check` once for each way in which the victim's program can die over a request of
  // `work`: before the relay has it, or before the reply comes. It dies with its state file as it is at that moment.
  void at_every_request(Person& victim, const auto& prepare, const auto& work, const auto& check) {
    for (int round = 0; !HasFailure(); ++round) {
      SCOPED_TRACE(fmt::format("at the {} of request {}", round % 2 ? "reply" : "sending", round / 2));
      prepare();
      std::optional<Bytes> state;
      relay.script([&, to_pass = round / 2](const Request& request) mutable {
        if (changes_nothing(request) || to_pass-- > 0) return Verdict::pass();
        state = must(os::read_file(victim.state_path()));
        return round % 2 ? Verdict::cut_after() : Verdict::cut_before();
      });
      work();
      relay.script({});
      if (!state) {
        EXPECT_GE(round, 4) << "the work made hardly any request";
        return;
      }
      must(os::replace_file(victim.state_path(), *state));
      victim.restart();
      settle();  // the others go on meanwhile
      victim.connect(relay);
      settle();
      check();
    }
  }

  std::string next_name() { return fmt::format("n{}", ++names_); }

  Person& alice = arrive("alice");
  Person& bob = arrive("bob");

 private:
  int names_ = 0;
};
RUN_IN_BOTH_MODES(Crash);

TEST_P(Crash, OverTheQuestionOfWhoHoldsANickLosesNoLine) {
  std::string nick;
  const auto speak = [&] {
    nick = next_name();
    bob.type("/nick " + nick);
    bob.type("/msg #mirelan hello as " + nick);
    bob.beat();
  };
  // The answer lets the line through at the next heartbeat, so that heartbeat is in the work too.
  const auto two_beats = [&] {
    alice.beat();
    alice.beat();
  };
  at_every_request(alice, speak, two_beats,
                   [&] { EXPECT_THAT(alice.chat("#mirelan"), Contains("<" + nick + "> hello as " + nick).Times(1)); });
}

TEST_P(Crash, OfAnAdmitterDoesNotSplitTheGroup) {
  Person& carol = arrive("carol");
  const auto knock = [&] {
    carol.type("/part #mirelan");
    settle();
    carol.type("/join #mirelan");
  };
  at_every_request(
      alice, knock, [&] { alice.beat(); }, [&] { EXPECT_TRUE(can_talk("#mirelan", {alice, bob, carol})); });
}

TEST_P(Crash, OfALeaverLeavesItAMemberInEveryonesEyesOrInNobodys) {
  gather("#ops", bob, {alice});
  const auto check = [&] {
    const bool has_left = std::ranges::count(alice.status().channels, "#ops") == 0;
    EXPECT_EQ(bob.status().names.size(), has_left ? 1 : 2);
  };
  for (const bool has_the_welcome : {true, false}) {
    const auto join = [&] {
      alice.type("/part #ops");
      settle();
      alice.type("/join #ops");
      bob.beat();
      if (has_the_welcome) alice.beat();
    };
    const auto leave_and_go_on = [&] {
      alice.try_type("/part #ops");
      alice.try_type("/nick " + next_name());
    };
    at_every_request(alice, join, leave_and_go_on, check);
  }
}

TEST_P(Crash, OverADepartureStillShutsTheLeaverOut) {
  Person& carol = arrive("carol");
  const auto leave = [&] {
    carol.type("/join #mirelan");
    settle();
    carol.type("/part");
  };
  at_every_request(
      alice, leave, [&] { alice.beat(); },
      [&] {
        EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
        EXPECT_THAT(bob.status().name_accounts, UnorderedElementsAre(alice.account(), bob.account()));
      });
}

TEST_P(Crash, OfANewcomerLosesNeitherTheWelcomeNorWhatFollowsIt) {
  std::string greeting;
  const auto admit = [&] {
    bob.type("/part #mirelan");
    settle();
    bob.type("/join #mirelan");
    alice.type(greeting = next_name());
    alice.beat();
  };
  at_every_request(
      bob, admit, [&] { bob.beat(); },
      [&] {
        EXPECT_THAT(bob.chat("#mirelan"), Contains("<alice> " + greeting).Times(1));
        EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
        EXPECT_THAT(bob.troubles(), IsEmpty());
      });
}

TEST_P(Crash, OfAReaderShowsEveryLineOnceAndInOrder) {
  const auto write = [&] {
    alice.type(next_name());
    must(alice.finish(alice->send_file(next_name(), "", Bytes(100, 'x'))));
    alice.type(next_name());
    must(alice.finish(alice->flush_outbox()));
  };
  at_every_request(
      bob, write, [&] { bob.beat(); },
      [&] {
        EXPECT_EQ(bob.chat("#mirelan"), alice.chat("#mirelan"));
        EXPECT_THAT(bob.log("#mirelan"), Not(Contains(StartsWith("fail"))));
      });
}

TEST_P(Crash, OfAWriterDeliversTheMessageOrSaysThatItMayNotHave) {
  std::string text;
  at_every_request(
      alice, [&] { alice.type(text = next_name()); }, [&] { alice.beat(); },
      [&] {
        if (alice.last_line("#mirelan") != undelivered_line) EXPECT_EQ(bob.last_line("#mirelan"), "<alice> " + text);
        EXPECT_TRUE(can_talk("#mirelan", {alice, bob})) << "no key is used twice";
        EXPECT_THAT(bob.troubles(), IsEmpty());
      });
}

TEST_P(Crash, OverOpeningAQueryLeavesOneThatCanBeOpened) {
  const auto close = [&] {
    alice.type("/part bob");
    bob.type("/part alice");
    settle();
  };
  at_every_request(
      alice, close, [&] { alice.try_type("/query bob"); },
      [&] {
        alice.type("/query bob");
        EXPECT_TRUE(can_talk(alice, bob));
      });
}

}  // namespace
}  // namespace mirelan::test
