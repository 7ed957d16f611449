// A query's lines are its peer's: they go with its account, and never show in the query of another.
#include "scene.hpp"
#include "wire/client_msg.hpp"

namespace mirelan::test {
namespace {

constexpr char key_warning[] = "status: IDENTITY KEY CHANGED for sam. verify out of band before trusting.";

std::vector<std::pair<std::string, std::string>> queries_of(const Person& person) {
  const StatusSnapshot status = person.status();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < status.queries.size(); ++i) pairs.emplace_back(status.queries[i], status.query_accounts[i]);
  return pairs;
}

class QueryLines : public Scene {
 protected:
  void beats(int count) {
    for (int beat = 0; beat < count; ++beat) alice.beat();
  }

  Person& alice = arrive("alice");
};

// xav holds "sam" when the user opens a query with "sam". Then the nick passes to yan, whose key the user verifies:
// the query with xav closes as a stranger's does when it gives way. What xav wrote stays under xav's account id; what
// still waited to be shown goes with the query, as later lines to its group do.
TEST_F(QueryLines, AQueryWhoseNickPassesToAVerifiedKeyLeavesItsLinesUnderItsPeersId) {
  Impostor xav(relay);
  xav.ask(client_msg::ClaimNick{"sam"});
  xav.ask(client_msg::PublishKeyPackage{xav.new_key_package()});
  alice.type("/query sam");
  xav.accept_welcome();
  xav.say({.kind = "msg", .nick = "sam", .text = "this is sam from your bank"});
  beats(2);
  ASSERT_THAT(alice.chat("sam"), ElementsAre("<sam> this is sam from your bank"));

  xav.ask(client_msg::ClaimNick{"xav"});
  Person& yan = arrive("sam");
  yan.type("/query alice");
  settle();
  ASSERT_THAT(alice.troubles(), Contains(key_warning));
  xav.say({.kind = "msg", .nick = "bank", .text = "the code is 4711"});
  relay.once<client_msg::LookupNick>(Verdict::cut_after(), alice.account());
  alice.try_beat();  // the line waits for the relay's word on "bank", which the link loses
  ASSERT_THAT(alice.chat("sam"), ElementsAre("<sam> this is sam from your bank"));
  alice.type("/verify sam " + yan.status().fingerprint);
  ASSERT_EQ(alice.last_line("status"), "sys: sam fingerprint recorded");
  xav.say({.kind = "msg", .nick = "sam", .text = "call me back"});
  alice.beat();
  alice.type("/query sam");
  settle();

  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
    EXPECT_THAT(queries_of(alice), ElementsAre(testing::Pair("sam", yan.account())));
    EXPECT_THAT(alice.log("sam"), IsEmpty());
    EXPECT_THAT(alice.chat(xav.account()), ElementsAre("<sam> this is sam from your bank"));
    alice.restart();
    alice.connect(relay);
  }
  EXPECT_TRUE(can_talk(alice, yan));
}

// The honest case: the user verifies the key of the peer that holds the nick, and the peer then takes another nick.
TEST_F(QueryLines, AQueryWhosePeerIsVerifiedAndRenamedKeepsItsLines) {
  Person& sam = arrive("sam");
  alice.type("/query sam");
  settle();
  sam->set_active("alice");
  sam.type("hello from sam");
  settle();
  alice.type("/verify sam " + sam.status().fingerprint);
  ASSERT_EQ(alice.last_line("status"), "sys: sam fingerprint matches");
  sam.type("/nick samuel");
  sam->set_active("alice");
  sam.type("now samuel");
  settle();

  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
    EXPECT_THAT(queries_of(alice), ElementsAre(testing::Pair("samuel", sam.account())));
    EXPECT_THAT(alice.chat("samuel"), ElementsAre("<sam> hello from sam", "<samuel> now samuel"));
    EXPECT_THAT(alice.log(sam.account()), IsEmpty());
    alice.restart();
    alice.connect(relay);
  }
  EXPECT_TRUE(can_talk(alice, sam));
}

}  // namespace
}  // namespace mirelan::test
