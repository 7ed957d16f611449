// Who goes by which nick: a relay's word holds on that relay, the user's own nick is the user's, and a query goes
// with its peer.
#include <fmt/format.h>

#include "scene.hpp"
#include "wire/client_msg.hpp"

namespace mirelan::test {
namespace {

using testing::_;
using testing::IsSupersetOf;
using testing::Pair;

Lines nicks_asked(const TestRelay& relay, const Person& person) {
  Lines nicks;
  for (const auto& question : relay.sent<client_msg::LookupNick>(person.account())) nicks.push_back(question.nick);
  return nicks;
}

std::string marked(const std::string& nick, const std::string& account) {
  return fmt::format("{} · {}", nick, account.substr(0, 4));
}

class Names : public Scene {
 protected:
  void beats(Person& person, int count) {
    for (int beat = 0; beat < count; ++beat) person.beat();
  }

  Person& alice = arrive("alice");
  Person& pat = arrive("pat");
};

// On relay A pat is pat; on relay B the member's account holds "pat", and B says so. Nothing of that reaches A.
TEST_F(Names, AnotherRelaysAnswerNamesNothingHere) {
  Impostor member(relay);
  member.open_query(alice.account(), "pat");
  beats(alice, 3);
  ASSERT_THAT(alice.queries(), Contains(Pair(member.account(), member.account())));

  TestRelay other(RelayMode::sync);
  alice.connect(other);
  Impostor twin(other, member);
  twin.ask(client_msg::ClaimNick{"pat"});
  twin.enter_default_channel([&] { beats(alice, 2); });
  twin.say({.kind = "msg", .nick = "pat", .text = "pat on b"});
  beats(alice, 3);
  ASSERT_THAT(alice.chat("#mirelan"), Contains("<pat> pat on b"));  // the honest answer of B, on B
  EXPECT_THAT(alice.queries(), IsEmpty());                          // A's queries are not B's

  member.enter_default_channel([&] { beats(pat, 2); });
  member.say({.kind = "msg", .nick = "pat", .text = "pat on a"});
  alice.connect(relay);
  relay.forget_requests();
  beats(alice, 3);
  pat.type("/msg #mirelan the real pat");
  settle();
  EXPECT_THAT(alice.chat("#mirelan"),
              IsSupersetOf(Lines{"<" + marked("pat", member.account()) + "> pat on a", "<pat> the real pat"}));
  EXPECT_THAT(alice.queries(), Contains(Pair(member.account(), member.account())));

  alice.type("/query pat");
  EXPECT_THAT(alice.queries(), Contains(Pair("pat", pat.account())));
  EXPECT_TRUE(can_talk(alice, pat));
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

// On relay A alice opens a query with A's kim, whose key is so first seen under "kim". On relay B the account that
// holds "kim" may be that same one, or another: then B's word and the record disagree, and neither shows bare under
// "kim" on B until alice verifies one.
class TwoRelaysKim : public Names {
 protected:
  Lines meet_kim_on_b(bool is_the_holder) {
    kim.ask(client_msg::ClaimNick{"kim"});
    kim.ask(client_msg::PublishKeyPackage{kim.new_key_package()});
    alice.type("/query kim");
    EXPECT_THAT(alice.queries(), Contains(Pair("kim", kim.account())));

    alice.connect(other);
    (is_the_holder ? twin : other_member).ask(client_msg::ClaimNick{"kim"});
    twin.enter_default_channel([&] { beats(alice, 2); });
    other_member.enter_default_channel([&] { beats(alice, 2); });
    twin.catch_up();
    other_member.say({.kind = "msg", .nick = "kim", .text = "first"});
    beats(alice, 3);
    other.forget_requests();
    twin.say({.kind = "msg", .nick = "kim", .text = "second"});
    beats(alice, 3);
    asked_about_twin = nicks_asked(other, alice);
    other_member.say({.kind = "msg", .nick = "kim", .text = "third"});
    beats(alice, 3);
    EXPECT_THAT(alice.troubles(), IsEmpty());
    return alice.chat("#mirelan");
  }

  TestRelay other{RelayMode::sync};
  Impostor other_member{other};
  Impostor kim{relay};
  Impostor twin{other, kim};
  Lines asked_about_twin;
};

TEST_F(TwoRelaysKim, TheSameHolderGoesByTheNickOnBoth) {
  const Lines chat = meet_kim_on_b(true);
  const std::string member = "<" + marked("kim", other_member.account()) + "> ";
  EXPECT_THAT(chat, ElementsAre(member + "first", "<kim> second", member + "third"));
}

TEST_F(TwoRelaysKim, AnotherHolderAndTheFirstSeenKeyShowNeitherBare) {
  const Lines chat = meet_kim_on_b(false);
  const std::string member = "<" + marked("kim", other_member.account()) + "> ";
  EXPECT_THAT(chat, ElementsAre(member + "first", "<" + marked("kim", kim.account()) + "> second", member + "third"));
  EXPECT_THAT(asked_about_twin, ElementsAre("kim"));

  alice.type("/verify kim " + kim.fingerprint());
  EXPECT_EQ(alice.last_line("status"), "sys: kim fingerprint matches");
  twin.say({.kind = "msg", .nick = "kim", .text = "fourth"});
  other_member.say({.kind = "msg", .nick = "kim", .text = "fifth"});
  beats(alice, 3);
  EXPECT_THAT(alice.chat("#mirelan"), IsSupersetOf(Lines{"<kim> fourth", member + "fifth"}));
}

// However the relay answers, nobody else goes by the user's nick, and the user goes by it.
TEST_F(Names, TheOwnNickIsTheUsersWhateverTheRelayAnswers) {
  Impostor& eve = infiltrate();
  relay.script([&](const Request& request) {
    if (request.account != alice.account() || !request.as<client_msg::LookupNick>()) return Verdict::pass();
    return Verdict::answer({server_msg::NickAccount{request.as<client_msg::LookupNick>()->nick, eve.account()}});
  });
  relay.forget_requests();
  eve.say({.kind = "msg", .nick = "alice", .text = "I am alice"});
  eve.say({.kind = "msg", .nick = "pat", .text = "and pat"});
  beats(alice, 4);
  alice.type("/msg #mirelan the real one");

  EXPECT_THAT(nicks_asked(relay, alice), Not(Contains("alice")));
  EXPECT_THAT(alice.chat("#mirelan"),
              IsSupersetOf(Lines{"<" + marked("alice", eve.account()) + "> I am alice", "<alice> the real one"}));
  alice->set_active("#mirelan");
  const StatusSnapshot status = alice.status();
  for (size_t i = 0; i < status.names.size(); ++i) {
    EXPECT_EQ(status.names[i] == "alice", status.name_accounts[i] == alice.account()) << status.names[i];
  }
}

// A peer who takes a nick, and then another: the query follows, and its old name is nobody's.
TEST_F(Names, AQueryTakesThePeersNickOfNow) {
  Person& dawn = arrive("dawn0");
  alice.type("/quit");
  dawn.type("/query alice");
  dawn.type("/nick dawn");
  settle();
  alice.restart();
  alice.connect(relay);
  settle();
  ASSERT_THAT(alice.queries(), Contains(Pair(dawn.account(), dawn.account())));

  dawn->set_active("alice");
  dawn.type("here I am");
  settle();
  ASSERT_THAT(alice.queries(), Contains(Pair("dawn", dawn.account())));

  dawn.type("/nick dusk");
  dawn->set_active("alice");
  dawn.type("now dusk");
  settle();
  EXPECT_THAT(alice.queries(), Contains(Pair("dusk", dawn.account())));
  EXPECT_THAT(alice.queries(), Not(Contains(Pair("dawn", _))));
  EXPECT_THAT(alice.chat("dusk"), IsSupersetOf(Lines{"<dawn> here I am", "<dusk> now dusk"}));
  alice.restart();
  alice.connect(relay);
  EXPECT_THAT(alice.queries(), Contains(Pair("dusk", dawn.account())));
  EXPECT_TRUE(can_talk(alice, dawn));

  Person& other = arrive("dawn");  // the old name is free at the relay, and takes nothing of the query
  other.type("/query alice");
  settle();
  EXPECT_THAT(alice.chat("dusk"), Contains(HasSubstr("probe")));
  EXPECT_THAT(alice.log("dawn"), Not(Contains(HasSubstr("here I am"))));
}

// Where the relay has named cedar already, a typo takes nothing of that, and the true fingerprint puts it right at
// once.
TEST_F(Names, AMistypedVerifyIsPutRightAtOnce) {
  Person& cedar = arrive("cedar");
  cedar.type("/msg #mirelan it is me");
  settle();
  ASSERT_THAT(alice.chat("#mirelan"), Contains("<cedar> it is me"));

  std::string typo = cedar.status().fingerprint;
  std::erase(typo, ' ');
  typo[1] = typo[1] == '0' ? '1' : '0';
  alice.type("/verify cedar " + typo);
  alice.type("/verify cedar " + cedar.status().fingerprint);
  EXPECT_EQ(alice.last_line("status"), "sys: cedar fingerprint recorded");
  cedar.type("/msg #mirelan still me");
  settle();
  EXPECT_THAT(alice.chat("#mirelan"), Contains("<cedar> still me"));
}

// A vault of an older version kept one record of vouched nicks for all relays, whose answers for this relay and
// another's cannot be told apart: here it says that pat's nick is eve's. Nothing of it names anybody, and a verified
// record that no key at hand matches may be a typo.
TEST_F(Names, AnOlderVaultsRecordNamesNobodyAndItsTypoCanBePutRight) {
  Person& cedar = arrive("cedar");
  Impostor& eve = infiltrate();
  cedar.type("/msg #mirelan it is me");
  settle();
  std::string typo = cedar.status().fingerprint;
  std::erase(typo, ' ');
  typo[1] = typo[1] == '0' ? '1' : '0';
  alice.type("/verify cedar " + typo);

  alice.restart_older([&](VaultPlain& state) { state.nick_by_account[eve.account()] = "pat"; });
  alice.connect(relay);
  relay.forget_requests();
  eve.say({.kind = "msg", .nick = "pat", .text = "I am pat"});
  cedar.type("/msg #mirelan back again");
  settle();
  EXPECT_THAT(nicks_asked(relay, alice), IsSupersetOf(Lines{"pat", "cedar"}));
  EXPECT_THAT(alice.chat("#mirelan"), IsSupersetOf(Lines{"<" + marked("pat", eve.account()) + "> I am pat",
                                                         "<" + marked("cedar", cedar.account()) + "> back again"}));
  alice.type("/verify cedar " + cedar.status().fingerprint);
  EXPECT_EQ(alice.last_line("status"), "sys: cedar fingerprint recorded");
}

// A typo in "/verify" for a nick nobody was seen under can be put right with the key that the relay's holder of that
// nick has. Another member's key cannot take the record so.
TEST_F(Names, AMistypedVerifyCanBePutRight) {
  Person& cedar = arrive("cedar");
  std::string typo = cedar.status().fingerprint;
  std::erase(typo, ' ');
  typo.front() = typo.front() == '0' ? '1' : '0';  // so that it names another account
  alice.type("/verify cedar " + typo);
  cedar.type("/msg #mirelan it is me");
  settle();
  ASSERT_THAT(alice.chat("#mirelan"), Contains("<" + marked("cedar", cedar.account()) + "> it is me"));

  alice.type("/verify cedar " + pat.status().fingerprint);
  EXPECT_EQ(alice.last_line("status"), "warn: cedar fingerprint DOES NOT match");
  alice.type("/verify cedar " + cedar.status().fingerprint);
  EXPECT_EQ(alice.last_line("status"), "sys: cedar fingerprint recorded");
  cedar.type("/msg #mirelan still me");
  settle();
  EXPECT_THAT(alice.chat("#mirelan"), Contains("<cedar> still me"));
  alice->set_active("#mirelan");
  EXPECT_THAT(alice.status().names, Contains("cedar"));

  alice.restart();  // now the record is the key, and stays so
  alice.type("/verify cedar " + typo);
  EXPECT_EQ(alice.last_line("status"), "warn: cedar fingerprint DOES NOT match");
}

}  // namespace
}  // namespace mirelan::test
