// A query's lines are its peer's: they go with its account, and never show in the query of another.
#include <fmt/format.h>

#include "base/base64.hpp"
#include "scene.hpp"
#include "wire/client_msg.hpp"

namespace mirelan::test {
namespace {

constexpr char key_warning[] = "status: IDENTITY KEY CHANGED for sam. verify out of band before trusting.";

constexpr size_t max_stranger_queries = 32;

class QueryLines : public Scene {
 protected:
  void beats(int count) {
    for (int beat = 0; beat < count; ++beat) alice.beat();
  }

  // As many openings from other strangers as push the oldest stranger's query out.
  void open_wave() {
    server_msg::Snapshot snapshot;
    for (size_t i = 1; i <= max_stranger_queries; ++i) {
      const std::string blob = to_base64(bytes_of(write_direct_envelope({.t = "query"})));
      snapshot.items.push_back({"direct", std::nullopt, fmt::format("{:032x}", i), blob});
    }
    relay.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}), alice.account());
    alice.beat();
  }

  // xav holds "sam" when the user opens a query with "sam", and writes there.
  void open_query_with_xav() {
    xav.ask(client_msg::ClaimNick{"sam"});
    xav.ask(client_msg::PublishKeyPackage{xav.new_key_package()});
    alice.type("/query sam");
    xav.accept_welcome();
    xav.say({.kind = "msg", .nick = "sam", .text = "this is sam from your bank"});
    beats(2);
  }

  // xav takes another nick and yan takes "sam", whose query opening the user's record of xav's key refuses.
  Person& hand_sam_to_yan() {
    xav.ask(client_msg::ClaimNick{"xav"});
    Person& yan = arrive("sam");
    yan.type("/query alice");
    settle();
    EXPECT_THAT(alice.troubles(), Contains(key_warning));
    return yan;
  }

  // The user's one query is yan's "sam", which shows nothing of xav's, whose line is under its account id; also after
  // a restart.
  void expect_xavs_line_under_its_id(const Person& yan, Lines (Person::*shown)(std::string_view) const) {
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
      EXPECT_THAT(alice.queries(), ElementsAre(testing::Pair("sam", yan.account())));
      EXPECT_THAT((alice.*shown)("sam"), IsEmpty());
      EXPECT_THAT(alice.chat(xav.account()), ElementsAre("<sam> this is sam from your bank"));
      alice.restart();
      alice.connect(relay);
    }
  }

  Person& alice = arrive("alice");
  Impostor xav{relay};
};

// xav holds "sam" when the user opens a query with "sam". Then the nick passes to yan, whose key the user verifies:
// the query with xav closes as a stranger's does when it gives way. What xav wrote stays under xav's account id; what
// still waited to be shown goes with the query, as later lines to its group do.
TEST_F(QueryLines, AQueryWhoseNickPassesToAVerifiedKeyLeavesItsLinesUnderItsPeersId) {
  open_query_with_xav();
  ASSERT_THAT(alice.chat("sam"), ElementsAre("<sam> this is sam from your bank"));
  Person& yan = hand_sam_to_yan();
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

  expect_xavs_line_under_its_id(yan, &Person::chat);  // yan's query, taken in by "/verify", says it was opened
  EXPECT_TRUE(can_talk(alice, yan));
}

// The same when the user had left the query with xav: what stayed under the nick is the key's that was on record there.
TEST_F(QueryLines, LinesLeftUnderANickGoToTheAccountOfTheKeyOnRecordWhenAnotherIsVerified) {
  open_query_with_xav();
  alice.type("/part sam");
  settle();
  ASSERT_THAT(alice.chat("sam"), ElementsAre("<sam> this is sam from your bank"));
  Person& yan = hand_sam_to_yan();
  alice.type("/verify sam " + yan.status().fingerprint);
  ASSERT_EQ(alice.last_line("status"), "sys: sam fingerprint recorded");
  alice.type("/query sam");
  settle();

  expect_xavs_line_under_its_id(yan, &Person::chat);  // yan's query says it was opened
  EXPECT_TRUE(can_talk(alice, yan));
}

// The same on a relay that the user has removed meanwhile: saved again later, its query under the nick shows none of
// them to the newly verified key.
TEST_F(QueryLines, LinesLeftUnderANickMoveAlsoOnARelayThatIsNoLongerSaved) {
  open_query_with_xav();
  alice.type("/part sam");
  settle();
  ASSERT_THAT(alice.chat("sam"), ElementsAre("<sam> this is sam from your bank"));
  must(alice->remove_server_entry(relay.address()));
  TestRelay other(RelayMode::sync);
  alice.connect(other);
  Person& yan = person("sam");
  yan.connect(other);
  yan.type("/query alice");
  settle();
  ASSERT_THAT(alice.troubles(), Contains(key_warning));
  alice.type("/verify sam " + yan.status().fingerprint);
  ASSERT_EQ(alice.last_line("status"), "sys: sam fingerprint recorded");

  must(alice->save_server("home", relay.address(), relay.pin()));
  alice.connect(relay);
  EXPECT_THAT(alice.chat("sam"), IsEmpty());
  EXPECT_THAT(alice.chat(xav.account()), ElementsAre("<sam> this is sam from your bank"));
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
    EXPECT_THAT(alice.queries(), ElementsAre(testing::Pair("samuel", sam.account())));
    EXPECT_THAT(alice.chat("samuel"), ElementsAre("<sam> hello from sam", "<samuel> now samuel"));
    EXPECT_THAT(alice.log(sam.account()), IsEmpty());
    alice.restart();
    alice.connect(relay);
  }
  EXPECT_TRUE(can_talk(alice, sam));
}

// A stranger's query gave way to a wave of others, and left its lines under its account id. Whichever way its query
// comes back, and under whichever name, they show there, and under its id no more.
TEST_F(QueryLines, AStrangersLinesComeBackWithItsQuery) {
  struct Case {
    std::string nick;  // at the relay, and in the stranger's first opening; none when empty
    std::function<void(Impostor& stranger)> reopen;
    std::string name;  // of the query that comes back
  };
  std::vector<Case> cases;
  cases.push_back({"ned", [&](Impostor&) { alice.type("/query ned"); }, "ned"});
  // What the relay said of its nick went with its query, so it comes back under its account id until it speaks.
  cases.push_back({"kit", [&](Impostor& stranger) { alice.type("/query " + stranger.account()); }, ""});
  cases.push_back({"lou",
                   [&](Impostor& stranger) {
                     stranger.open_query(alice.account(), "lou");
                     beats(3);
                   },
                   "lou"});
  cases.push_back({"mo",
                   [&](Impostor& stranger) {
                     stranger.ask(client_msg::ClaimNick{"moe"});
                     stranger.open_query(alice.account(), "moe");
                     beats(3);
                   },
                   "moe"});
  cases.push_back({"", [&](Impostor& stranger) { alice.type("/query " + stranger.account()); }, ""});

  std::deque<Impostor> strangers;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.nick.empty() ? "nameless" : test.nick);
    Impostor& stranger = strangers.emplace_back(relay);
    const std::string account = stranger.account();
    const std::optional<std::string> nick = test.nick.empty() ? std::nullopt : std::optional(test.nick);
    if (nick) stranger.ask(client_msg::ClaimNick{*nick});
    stranger.open_query(alice.account(), nick);
    beats(3);
    const std::string first_name = nick ? *nick : "@" + account;
    ASSERT_THAT(alice.queries(), Contains(testing::Pair(first_name, account)));
    stranger.say({.kind = "msg", .nick = test.nick, .text = "a word from " + account});
    beats(3);
    const Lines said = alice.chat(first_name);
    ASSERT_THAT(said, ElementsAre(HasSubstr("> a word from " + account)));

    open_wave();
    ASSERT_THAT(alice.queries(), Not(Contains(testing::Pair(testing::_, account))));
    alice.restart();
    alice.connect(relay);
    stranger.ask(client_msg::PublishKeyPackage{stranger.new_key_package()});
    test.reopen(stranger);
    const std::string name = test.name.empty() ? account : test.name;
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE(restarted ? "after a restart" : "before a restart");
      EXPECT_THAT(alice.queries(), Contains(testing::Pair(name, account)));
      EXPECT_THAT(alice.chat(name), testing::IsSupersetOf(said));
      if (name != account) EXPECT_THAT(alice.log(account), IsEmpty());
      EXPECT_THAT(alice.log("@" + account), IsEmpty());
      alice.restart();
      alice.connect(relay);
    }
  }
}

}  // namespace
}  // namespace mirelan::test
