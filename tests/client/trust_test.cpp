// Trust on first use, and "/verify".
#include <filesystem>

#include "scene.hpp"

namespace mirelan::test {
namespace {

using testing::_;
using testing::Pair;

constexpr char key_warning[] = "status: IDENTITY KEY CHANGED for bob. verify out of band before trusting.";
constexpr char key_refusal[] = "identity key changed for bob; refusing until /verify";

using Verify = Scene;

TEST_F(Verify, RecordsThenComparesHexDigitsInEitherCase) {
  Person& alice = person("alice");
  const std::string lower(128, 'a'), upper(128, 'A'), other(128, 'b');
  for (const std::string& argument :
       Lines{"", "bob", "bob " + lower.substr(1), "bob a" + lower, "bob " + std::string(128, 'g')}) {
    EXPECT_EQ(alice.try_type("/verify " + argument), "usage: /verify <nick> <sha-512 fingerprint>") << argument;
  }
  alice.type("/verify bob " + upper);
  alice.type("/verify bob " + other);
  alice.restart();
  alice.type("/verify bob aaaa AAAA " + lower.substr(8));
  alice.type("/whois bob");
  EXPECT_THAT(alice.log("status"), ElementsAre("sys: bob fingerprint recorded", "warn: bob fingerprint DOES NOT match",
                                               "sys: bob fingerprint matches", StartsWith("sys: bob fp=aaaa aaaa ")));
}

// Alice has had a query with one "bob", and the nick has passed to another, whose account id is lower or higher.
class NewKey : public Scene, public testing::WithParamInterface<bool> {
 protected:
  NewKey() {
    Person& old_bob = arrive("bob");
    alice.type("/query bob");
    settle();
    old_bob.type("/nick robert");
    bob.type("/nick bob");
  }

  void verify() {
    alice.type("/verify bob " + bob.status().fingerprint);
    EXPECT_EQ(alice.last_line("status"), "sys: bob fingerprint recorded");
  }

  std::pair<Person&, Person&> both = GetParam() ? arrive_in_order("alice", "heir") : arrive_in_order("heir", "alice");
  Person& alice = GetParam() ? both.first : both.second;
  Person& bob = GetParam() ? both.second : both.first;
};
INSTANTIATE_TEST_SUITE_P(, NewKey, testing::Bool(), [](const auto& info) { return info.param ? "higher" : "lower"; });

TEST_P(NewKey, IsRefusedUntilExactlyThatKeyIsVerified) {
  alice.type("/part bob");
  alice.type("/verify bob " + bob.status().fingerprint);
  EXPECT_THAT(alice.troubles(), ElementsAre("status: bob fingerprint DOES NOT match")) << "it was not refused yet";

  EXPECT_EQ(alice.try_type("/msg bob a secret"), key_refusal);
  relay.once<client_msg::LookupAccount>(Verdict::answer({server_msg::Ok{}}));
  EXPECT_EQ(alice.try_type("/msg bob a secret"), key_refusal) << "the relay withholds the key";
  alice.type("/verify bob " + std::string(128, 'a'));
  EXPECT_THAT(alice.troubles(), ElementsAre(key_warning, key_warning, "status: bob fingerprint DOES NOT match"));

  verify();
  alice.type("/query bob");
  EXPECT_TRUE(can_talk(alice, bob));
}

TEST_P(NewKey, ThatOpenedTheQueryItselfIsHeardOnceVerified) {
  bob.type("/query alice");
  settle();
  EXPECT_THAT(alice.troubles(), Contains(key_warning));
  EXPECT_THAT(alice.status().query_accounts, Not(Contains(bob.account())));

  verify();
  alice.type("/query bob");
  EXPECT_THAT(alice.status().query_accounts, ElementsAre(bob.account()));
  EXPECT_TRUE(can_talk(bob, alice));
}

TEST_P(NewKey, IsNotInvitedUntilVerified) {
  alice.type("/create ops");
  EXPECT_EQ(alice.try_type("/invite bob"), key_refusal);
  settle();
  EXPECT_THAT(bob.status().invites, IsEmpty());

  verify();
  alice.type("/invite bob");
  settle();
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));
}

// The user typed wren's fingerprint with a slip before wren was ever seen, and wren's opening of a query was refused
// for it. Once the record is put right, what wren says next arrives.
class MistypedRecord : public SceneInMode {
 protected:
  MistypedRecord() {
    alice.type("/verify wren " + slipped(wren));
    wren.connect(relay);
    settle();
    wren.type("/part #mirelan");  // so that no key of wren's is at hand but the one that its opening brings
    settle();
    wren.type("/query alice");
    settle();
    EXPECT_THAT(alice.troubles(), Contains(wren_warning));
    EXPECT_THAT(alice.queries(), IsEmpty());
  }

  void verify() {
    relay.forget_requests();
    alice.type("/verify wren " + wren.status().fingerprint);
    EXPECT_EQ(alice.last_line("status"), "sys: wren fingerprint recorded");
    EXPECT_THAT(relay.requests(alice.account()), IsEmpty()) << "the next step lists the query";
  }

  static std::string slipped(const Person& person) {
    std::string typo = person.status().fingerprint;
    std::erase(typo, ' ');
    typo[100] = typo[100] == '0' ? '1' : '0';  // past the account id, which the relay names for the nick
    return typo;
  }

  static constexpr char wren_warning[] = "status: IDENTITY KEY CHANGED for wren. verify out of band before trusting.";

  Person& alice = arrive("alice");
  Person& wren = person("wren");
};
RUN_IN_BOTH_MODES(MistypedRecord);

TEST_P(MistypedRecord, IsTakenInOnceTheRecordIsPutRight) {
  verify();
  EXPECT_THAT(alice.queries(), ElementsAre(Pair("wren", wren.account())));
  EXPECT_THAT(alice.log("wren"), ElementsAre("sys: joined", "sys: query opened"));
  alice.beat();  // its step lists the group, as it lists every group held
  Lines listed;
  for (const auto& sync : relay.sent<client_msg::Sync>(alice.account()))
    listed.insert(listed.end(), sync.groups.begin(), sync.groups.end());
  for (const auto& fetch : relay.sent<client_msg::FetchGroup>(alice.account())) listed.push_back(fetch.group_id);
  EXPECT_THAT(listed, Contains(query_id(alice, wren)));
  EXPECT_TRUE(can_talk(wren, alice));
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

TEST_P(MistypedRecord, IsTakenInAfterARestart) {
  alice.restart();
  alice.connect(relay);
  verify();
  EXPECT_TRUE(can_talk(wren, alice));
  alice.restart();
  alice.connect(relay);
  EXPECT_TRUE(can_talk(wren, alice));
}

// wren's nick has passed to mallory, whose opening under it is refused, and then to wren's new key, whose opening is
// refused too. Only the opening of the key that the user verifies is taken in.
TEST_F(Verify, TakesInOnlyTheRefusedOpeningOfTheVerifiedKey) {
  Person& alice = arrive("alice");
  Person& old_wren = arrive("wren");
  alice.type("/query wren");
  settle();
  old_wren.type("/nick robin");
  Impostor mallory(relay);
  mallory.ask(client_msg::ClaimNick{"wren"});
  mallory.open_query(alice.account(), "wren");
  settle();
  mallory.ask(client_msg::ClaimNick{"mallory"});
  Person& wren = arrive("wren");
  wren.type("/query alice");
  settle();
  EXPECT_THAT(alice.troubles(), Contains(HasSubstr("IDENTITY KEY CHANGED for wren")).Times(4));

  alice.type("/verify wren " + wren.status().fingerprint);
  EXPECT_THAT(alice.queries(), Contains(Pair("wren", wren.account())));
  EXPECT_THAT(alice.queries(), Not(Contains(Pair(_, mallory.account()))));
  EXPECT_TRUE(can_talk(wren, alice));
  mallory.say({.kind = "msg", .nick = "wren", .text = "it is me"});
  settle();
  EXPECT_THAT(alice.chat("wren"), Not(Contains(HasSubstr("it is me"))));
  EXPECT_THAT(alice.chat(mallory.account()), IsEmpty());
  EXPECT_THAT(alice.queries(), Not(Contains(Pair(_, mallory.account()))));
}

// Strangers whom the relay names for wren in turn: each opening is refused and set aside, and they are kept with the
// bound that strangers' queries have. The user may still take in one of those kept by verifying its key.
TEST_F(Verify, AWaveOfRefusedOpeningsKeepsTheNewestFew) {
  constexpr size_t wave = RelayQueries::max_strangers + 8;
  Person& alice = arrive("alice");
  arrive("wren");
  alice.type("/query wren");
  settle();
  std::deque<Impostor> strangers;
  relay.script([&](const Request& request) {
    if (request.account != alice.account() || !request.as<client_msg::LookupNick>()) return Verdict::pass();
    return Verdict::answer({server_msg::NickAccount{"wren", strangers.back().account()}});
  });
  uintmax_t full = 0;
  for (size_t i = 0; i < wave; ++i) {
    alice.connect(relay);  // for another key package
    strangers.emplace_back(relay).open_query(alice.account(), "wren");
    alice.beat();
    alice.beat();
    if (i + 1 == RelayQueries::max_strangers) full = std::filesystem::file_size(alice.state_path());
  }
  EXPECT_LT(std::filesystem::file_size(alice.state_path()), full + 16 * 1024);
  const TextMap<std::string> kept = alice.saved_state().relays.at(relay.pin()).refused_openings;
  EXPECT_EQ(kept.size(), RelayQueries::max_strangers);
  EXPECT_FALSE(kept.contains(strangers[7].account()));
  EXPECT_TRUE(kept.contains(strangers[8].account()));

  alice.type("/verify wren " + strangers[8].fingerprint());
  EXPECT_THAT(alice.queries(), Contains(Pair("wren", strangers[8].account())));
  alice.type("/verify wren " + strangers[7].fingerprint());
  EXPECT_EQ(alice.last_line("status"), "warn: wren fingerprint DOES NOT match");
}

}  // namespace
}  // namespace mirelan::test
