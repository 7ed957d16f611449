// Lines and requests that wait their turn: whose turn comes, and how soon, whatever others send.
#include "client/journal.hpp"
#include "json/codec.hpp"
#include "scene.hpp"

namespace mirelan::test {
namespace {

class Waiting : public Scene {
 protected:
  // Members of the default channel who each say `lines` lines under nicks that nobody holds.
  void claim_fresh_nicks(int members, int lines) {
    for (int index = 0; index < members; ++index) {
      Impostor& member = claimants.emplace_back(infiltrate());
      for (int line = 0; line < lines; ++line) {
        member.say({.kind = "msg", .nick = fmt::format("m{}n{}", index, line), .text = fmt::format("line {}", line)});
      }
    }
  }

  // The requests of one heartbeat after the sync, with no more than the sync's answer called for.
  Lines beat_past_sync(Person& person) {
    relay.forget_requests();
    person.beat();
    const Lines kinds = kinds_sent(relay, person.account());
    EXPECT_THAT(kinds, testing::SizeIs(2));
    EXPECT_EQ(kinds.front(), "sync");
    return Lines(kinds.begin() + 1, kinds.end());
  }

  // The bytes of what the state file keeps waiting for an answer.
  size_t waiting_bytes(const Person& person) {
    const StoredJournal journal = must(load_journal(person.saved_identity().provider.key_store));
    return json::write(journal.awaited_claims).size();
  }

  Person& alice = arrive("alice");
  Person& pat = arrive("pat");
  std::vector<std::reference_wrapper<Impostor>> claimants;
};

// Members who each make up a nick for every line hold up only their own later lines.
TEST_F(Waiting, ALineThatNeedsNoQuestionShowsWithinTwoHeartbeatsWhateverOthersClaim) {
  pat.type("/msg #mirelan first");
  settle();  // the relay has vouched for pat's nick
  for (const int members : {0, 5, 16}) {
    SCOPED_TRACE(fmt::format("{} members", members));
    claim_fresh_nicks(members, 4);
    alice.beat();
    const std::string said = fmt::format("after {}", members);
    pat.type("/msg #mirelan " + said);
    pat.beat();
    alice.beat();
    alice.beat();
    EXPECT_THAT(alice.chat("#mirelan"), Contains("<pat> " + said));
  }
  settle();
  for (const Impostor& member : claimants) {
    Lines own;
    for (const std::string& line : alice.chat("#mirelan")) {
      if (line.contains(member.account().substr(0, 4))) own.push_back(line.substr(line.find("> ") + 2));
    }
    EXPECT_THAT(own, ElementsAre("line 0", "line 1", "line 2", "line 3")) << member.account();
  }
}

// The user types and sends a line every heartbeat, as the page does, while a member's line waits for a question.
TEST_F(Waiting, AQuestionGoesWithinThreeHeartbeatsWhateverTheUserSends) {
  Impostor& eve = infiltrate();
  settle();
  alice->set_active("#mirelan");
  for (const bool question_due : {false, true}) {
    SCOPED_TRACE(question_due ? "a question is due" : "no question is due");
    if (question_due) eve.say({.kind = "msg", .nick = "eve", .text = "first"});
    std::optional<int> asked;
    int lines_sent = 0;
    for (int beat = 0; beat < 6; ++beat) {
      alice->set_typing(true);
      alice.type(fmt::format("mine {} {}", question_due, beat));
      alice->set_typing(false);
      const Lines sent = beat_past_sync(alice);
      if (sent == Lines{"lookup_nick"} && !asked) asked = beat;
      lines_sent += static_cast<int>(std::ranges::count(sent, "fanout"));
      EXPECT_GE(lines_sent, beat) << "a line of the user's waits for one heartbeat at most";
    }
    if (question_due) {
      ASSERT_TRUE(asked.has_value());
      EXPECT_LE(*asked, 2);
      EXPECT_THAT(alice.chat("#mirelan"), Contains(fmt::format("<eve · {}> first", eve.account().substr(0, 4))));
    } else {
      EXPECT_EQ(lines_sent, 6);
    }
    settle();
  }
}

// A relay without snapshots takes the user's whole queue each step, with a few questions among it and after it.
class WaitingWithoutSnapshots : public Scene {
 protected:
  WaitingWithoutSnapshots() : Scene(RelayMode::fetch) {}

  Person& alice = arrive("alice");
};

TEST_F(WaitingWithoutSnapshots, AFewQuestionsGoEachStepWhateverTheUserSends) {
  std::vector<std::reference_wrapper<Impostor>> members;
  for (int index = 0; index < 6; ++index) members.emplace_back(infiltrate());
  settle();
  alice->set_active("#mirelan");
  for (size_t index = 0; index < members.size(); ++index) {
    members[index].get().catch_up();
    members[index].get().say({.kind = "msg", .nick = fmt::format("wave{}", index), .text = "hello"});
  }

  int questions = 0;
  for (int beat = 0; beat < 2; ++beat) {
    alice->set_typing(true);
    alice.type(fmt::format("mine {}", beat));
    alice->set_typing(false);
    relay.forget_requests();
    alice.beat();
    const Lines sent = kinds_sent(relay, alice.account());
    const auto asked = std::ranges::count(sent, "lookup_nick");
    EXPECT_THAT(asked, testing::AllOf(testing::Ge(1), testing::Le(4))) << beat;
    EXPECT_EQ(std::ranges::count(sent, "fanout"), 1) << "the user's line goes in its own step";
    questions += static_cast<int>(asked);
  }
  EXPECT_EQ(questions, 6);
  EXPECT_EQ(
      std::ranges::count_if(alice.chat("#mirelan"), [](const std::string& line) { return line.ends_with("> hello"); }),
      6);
}

// Lines whose nick waits for an answer, all in one snapshot: their text, or a file whose description is as large.
TEST_F(Waiting, WhatWaitsIsWeighedWhole) {
  Impostor& member = infiltrate();
  settle();
  const std::string large(600'000, 'n');
  const std::vector<std::pair<std::string, ChatPayload>> cases{
      {"text", {.kind = "msg", .text = large}},
      {"file name", {.kind = "file", .file = FileMeta{.id = "a", .name = large, .size = 1}}},
      {"file type", {.kind = "file", .file = FileMeta{.id = "b", .name = "x", .mime = large}}},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    auto [what, payload] = cases[index];
    SCOPED_TRACE(what);
    payload.nick = fmt::format("wren{}", index);  // a nick not yet asked about
    std::vector<Frame> pushes;
    for (int line = 0; line < 48; ++line) {
      MailboxItem item = member.sealed_chat(payload);
      pushes.emplace_back(server_msg::Delivery{*item.group_id, item.from, item.blob, item.kind});
    }
    relay.once<client_msg::Sync>(Verdict::push(std::move(pushes)), alice.account());
    relay.once<client_msg::LookupNick>(Verdict::answer({server_msg::Ok{}}), alice.account());
    alice.beat();
    EXPECT_LE(waiting_bytes(alice), (1 << 20) + 700'000);
    std::cout << fmt::format("{}: state file {} bytes, {} bytes waiting\n", what,
                             std::filesystem::file_size(alice.state_path()), waiting_bytes(alice));
    settle();
  }
}

}  // namespace
}  // namespace mirelan::test
