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

  // The bytes of what the state file keeps waiting for an answer.
  size_t waiting_bytes(const Person& person) {
    const Journal journal = must(load_journal(person.saved_identity().provider.key_store));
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
