// What a stranger or a member can send on purpose, and what becomes of it.
#include <random>
#include <tuple>

#include <sys/stat.h>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "scene.hpp"
#include "wire/client_msg.hpp"

namespace mirelan::test {
namespace {

using testing::_;
using testing::Pair;

std::string relay_lies(const std::string& nick) {
  return "status: the relay named another account for " + nick + ", whose key you have verified";
}

class Forgery : public Scene {
 protected:
  void welcome_alice(std::optional<std::string> name, ByteView group_id, std::vector<std::string> others = {}) {
    alice.connect(relay);  // for another key package
    others.push_back(alice.account());
    mallory.send(
        alice.account(),
        {.t = "welcome", .name = name, .group_id = to_hex(group_id), .welcome = mallory.new_welcome(group_id, others)});
  }
  void open_query_as(const std::string& nick) {
    welcome_alice(nick, mallory.query_id(alice.account()));
    mallory.send(alice.account(), {.t = "query", .from_nick = nick, .from_fp = mallory.fingerprint()});
    alice.beat();
    alice.beat();  // the answer about the nick lets them through
  }

  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  Impostor mallory{relay};
};

TEST_F(Forgery, AWelcomeNeitherReplacesAChannelNorBringsOneUnasked) {
  gather("#ops", alice, {bob});
  alice.type("/create alone");
  for (const char* channel : {"#mirelan", "#ops", "#alone", "#unasked"}) {
    welcome_alice(channel, mallory.channel_id(channel));
    alice.beat();
    alice->set_active(channel);
    EXPECT_THAT(alice.status().name_accounts, Not(Contains(mallory.account()))) << channel;
  }
  const std::string welcome = mallory.new_welcome(mallory.channel_id("#mirelan"), {alice.account()});
  relay.once<client_msg::Sync>(Verdict::answer(
      {server_msg::Snapshot{.items = {{"welcome", to_hex(mallory.channel_id("#mirelan")), bob.account(), welcome}}}}));
  alice.beat();

  EXPECT_THAT(alice.status().channels, ElementsAre("#alone", "#mirelan", "#ops"));
  alice.restart();
  alice.connect(relay);
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
  EXPECT_TRUE(can_talk("#ops", {alice, bob}));
}

TEST_F(Forgery, AWaitingChannelTakesOnlyAWelcomeToItsOwnGroup) {
  bob.type("/create ops");
  alice.type("/join #ops");
  welcome_alice("#ops", mallory.channel_id("#mirelan"));
  alice.beat();
  EXPECT_THAT(alice.troubles(), ElementsAre("#ops: welcome rejected: not this conversation's group"));
  EXPECT_TRUE(alice.status().waiting_for_key);
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

TEST_F(Forgery, AWelcomeCountsFromTheMomentOfTheKnock) {
  bob.type("/create ops");
  const Bytes group = mallory.channel_id("#ops");
  const std::string welcome = mallory.new_welcome(group, {alice.account()});
  relay.once<client_msg::JoinRequest>(
      Verdict::answer({server_msg::Delivery{to_hex(group), bob.account(), welcome, "welcome"}, server_msg::Ok{}}));
  alice.type("/join #ops");
  EXPECT_THAT(alice.log("#ops"), ElementsAre("sys: joined"));
  EXPECT_FALSE(alice.status().waiting_for_key);
}

TEST_F(Forgery, AQueryTakesOnlyAWelcomeToTheGroupOfItsTwoAccounts) {
  alice.type("/query bob");
  settle();
  welcome_alice("mallory", dm_group_id_v2(relay.pin(), alice.account(), bob.account()));
  alice.beat();
  welcome_alice("mallory", mallory.query_id(alice.account()), {bob.account()});
  alice.beat();

  EXPECT_THAT(alice.log(mallory.account()), ElementsAre("fail: welcome rejected: not this conversation's group",
                                                        "fail: welcome rejected: not a group of the two of you"));
  EXPECT_THAT(alice.status().queries, ElementsAre("bob"));
  EXPECT_TRUE(can_talk(alice, bob));
}

TEST_F(Forgery, AnOpeningThatNamesAnotherAccountOrKeyIsIgnored) {
  const std::string bobs_key = own_fingerprint(bob.saved_identity());
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_account = bob.account()});
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_fp = bobs_key});
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_fp = mallory.account() + " is short"});
  alice.beat();
  alice.type("/whois bob");
  EXPECT_THAT(alice.log("status"), ElementsAre("sys: no fingerprint on file"));
  EXPECT_THAT(alice.status().queries, IsEmpty());
}

TEST_F(Forgery, TheNameOfAnOpenQueryCannotBeTaken) {
  relay.once<client_msg::LookupAccount>(Verdict::answer({server_msg::Ok{}}));  // so that no trust record guards it
  alice.type("/query bob");
  settle();
  open_query_as("bob");
  EXPECT_THAT(alice.queries(), UnorderedElementsAre(Pair("bob", bob.account()), Pair(mallory.account(), _)));
  EXPECT_THAT(alice.log("bob"), ElementsAre("sys: query opened"));
  EXPECT_TRUE(can_talk(alice, bob));
}

// Even where the relay names the stranger for the nick.
TEST_F(Forgery, TheNameOfATrustRecordCannotBeTaken) {
  alice.type("/verify bob " + bob.status().fingerprint);
  relay.once<client_msg::LookupNick>(Verdict::answer({server_msg::NickAccount{"bob", mallory.account()}}),
                                     alice.account());
  open_query_as("bob");
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob"});
  mallory.send(alice.account(), {.t = "welcome", .name = "bob"});
  alice.beat();
  EXPECT_THAT(alice.troubles(), ElementsAre(relay_lies("bob"), _));  // and the empty Welcome's rejection
  EXPECT_THAT(alice.status().queries, ElementsAre(mallory.account()));
  EXPECT_THAT(alice.log("bob"), IsEmpty());
  alice.type("/query bob");
  EXPECT_THAT(alice.status().query_accounts, Contains(bob.account()));
}

TEST_F(Forgery, TheNickOfSomeoneWhoHasSpokenCannotBeTaken) {
  bob.type("hello");
  settle();
  open_query_as("bob");
  EXPECT_THAT(alice.status().queries, ElementsAre(mallory.account()));

  alice.type("/msg bob for you only");
  settle();
  EXPECT_THAT(bob.chat("alice"), ElementsAre("<alice> for you only"));
}

TEST_F(Forgery, ANameThatIsNoNickGivesWayToTheAccountId) {
  for (const std::string& name : Lines{"status", "", "*", "bob · 1234", bob.account(), "alice"}) {
    open_query_as(name);
    EXPECT_THAT(alice.status().queries, ElementsAre(mallory.account())) << name;
    alice.type("/part " + mallory.account());
  }
  welcome_alice(std::nullopt, mallory.query_id(alice.account()));
  alice.beat();
  EXPECT_THAT(alice.status().queries, ElementsAre("@" + mallory.account()));
}

TEST_F(Forgery, AStrangersQueryTakesTheViewOnlyFromStatus) {
  open_query_as("mallory");
  EXPECT_EQ(alice.status().active, "#mirelan");

  alice->set_active("status");
  bob.type("/query alice");
  alice.beat();
  alice.beat();
  EXPECT_EQ(alice.status().active, "bob");
}

TEST_F(Forgery, ALineCarriesTheNameOfWhoReallySentIt) {
  bob.type("it is me");
  Impostor& member = infiltrate();
  member.say({.kind = "msg", .nick = "*", .text = "a system line"});
  member.say({.kind = "msg", .nick = "bob", .text = "no, it is me"});
  member.say({.kind = "me", .nick = "alice", .text = "agrees"});
  settle();
  const std::string digits = member.account().substr(0, 4);
  EXPECT_THAT(alice.chat("#mirelan"),
              ElementsAre("<bob> it is me", "<" + member.account() + "> a system line",
                          "<bob · " + digits + "> no, it is me", "* alice · " + digits + " agrees"));
}

TEST_F(Forgery, ClaimingANickAttractsNeitherItsInvitesNorItsQueries) {
  Impostor& member = infiltrate();
  member.say({.kind = "msg", .nick = "bob", .text = "I am bob"});
  settle();
  alice.type("/create ops");
  alice.type("/invite bob");
  alice.type("/query bob");
  settle();
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));
  EXPECT_THAT(alice.status().query_accounts, ElementsAre(bob.account()));
}

TEST_F(Forgery, LookingAtWhoClaimsAKnownNickDoesNotGiveItToThem) {
  bob.type("hello");
  Impostor& member = infiltrate();
  member.ask(client_msg::PublishKeyPackage{member.new_key_package()});
  member.say({.kind = "msg", .nick = "bob", .text = "I am bob"});
  settle();
  alice.type("/query " + member.account());
  alice.type("/query bob");
  EXPECT_THAT(alice.status().name_accounts, ElementsAre(alice.account(), bob.account()));
}

// Until the relay names an account for a nick, the nick is only that account's word.
TEST_F(Forgery, AnOpeningUnderTheNickOfSomeoneNotYetHeardTakesNeitherTheNickNorItsTrust) {
  Person& carol = arrive("carol");
  open_query_as("carol");
  EXPECT_THAT(alice.queries(), ElementsAre(Pair(mallory.account(), mallory.account())));
  alice.type("/whois carol");
  EXPECT_EQ(alice.last_line("status"), "sys: no fingerprint on file");

  alice.type("/msg carol for carol only");
  carol.type("/msg alice and back");
  settle();
  alice.type("/query " + carol.account());  // the member list's "Message"
  EXPECT_EQ(alice.status().active, "carol");
  EXPECT_THAT(carol.chat("alice"), Contains("<alice> for carol only"));
  EXPECT_THAT(alice.chat("carol"), Contains("<carol> and back"));
  EXPECT_THAT(alice.queries(),
              UnorderedElementsAre(Pair("carol", carol.account()), Pair(mallory.account(), mallory.account())));
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

// The relay writes the sender of every direct, and would otherwise plant a key that nobody holds.
TEST_F(Forgery, AFingerprintThatAnOpeningNamesIsNeverRecorded) {
  const std::string envelope = write_direct_envelope({.t = "query",
                                                      .from_nick = "bob",
                                                      .from_account = bob.account(),
                                                      .from_fp = bob.account() + std::string(96, 'a')});
  const MailboxItem opening{"direct", std::nullopt, bob.account(), to_base64(bytes_of(envelope))};
  relay.once<client_msg::Sync>(Verdict::answer({server_msg::Snapshot{.items = {opening}}}), alice.account());
  alice.beat();
  alice.type("/whois bob");
  EXPECT_EQ(alice.last_line("status"), "sys: no fingerprint on file");

  alice.type("/query bob");
  EXPECT_TRUE(can_talk(alice, bob));
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

TEST_F(Forgery, AWelcomeWhoseEnvelopeNamesAnotherGroupIsRejected) {
  bob.type("/create ops");
  bob.type("/invite alice");
  alice.type("/join #ops");
  alice.connect(relay);  // for another key package
  const Bytes group = mallory.channel_id("#ops");
  mallory.send(alice.account(), {.t = "welcome",
                                 .name = "#ops",
                                 .group_id = to_hex(mallory.channel_id("#elsewhere")),
                                 .welcome = mallory.new_welcome(group, {alice.account()})});
  alice.beat();
  EXPECT_THAT(alice.troubles(), ElementsAre("#ops: welcome rejected: not the group that its envelope names"));
  EXPECT_TRUE(alice.status().waiting_for_key);
  settle();
  EXPECT_TRUE(can_talk("#ops", {alice, bob}));
}

TEST_F(Forgery, ANickClaimedInAChannelShowsBareOnlyForItsHolder) {
  Person& carol = arrive("carol");
  Impostor& member = infiltrate();
  member.say({.kind = "msg", .nick = "carol", .text = "I am carol"});
  member.say({.kind = "msg", .nick = "carol", .text = "really"});
  settle();
  carol.type("/msg #mirelan no, I am");
  settle();
  member.say({.kind = "me", .nick = "carol", .text = "insists"});
  settle();

  const std::string marked = "carol · " + member.account().substr(0, 4);
  const Lines expected{"<" + marked + "> I am carol", "<" + marked + "> really", "<carol> no, I am",
                       "* " + marked + " insists"};
  EXPECT_THAT(alice.chat("#mirelan"), ElementsAre(expected[0], expected[1], expected[2], expected[3]));
  alice->set_active("#mirelan");
  EXPECT_THAT(alice.status().names, testing::IsSupersetOf({std::string("carol"), marked}));
  EXPECT_EQ(relay.sent<client_msg::LookupNick>(alice.account()).size(), 1) << "one answer serves both claims";
  alice.restart();
  EXPECT_EQ(alice.chat("#mirelan"), expected);
}

// Whether the relay denies the made-up nicks or the member takes each of them there first.
TEST_F(Forgery, AMemberThatMakesUpANickForEveryLineIsAskedAboutOnlyAFewTimes) {
  for (const bool taken_first : {false, true}) {
    SCOPED_TRACE(taken_first ? "taken at the relay" : "denied");
    Impostor& member = infiltrate();
    settle();
    relay.forget_requests();
    for (int line = 0; line < 12; ++line) {
      const std::string nick = fmt::format("nobody{}{}", taken_first, line);
      if (taken_first) member.ask(client_msg::ClaimNick{nick});
      member.say({.kind = "msg", .nick = nick, .text = fmt::format("line {}", line)});
    }
    settle();

    const Lines chat = alice.chat("#mirelan");
    ASSERT_GE(chat.size(), 12);
    EXPECT_EQ(chat.back(), fmt::format("<nobody{}11 · {}> line 11", taken_first, member.account().substr(0, 4)));
    EXPECT_EQ(relay.sent<client_msg::LookupNick>(alice.account()).size(), 4);
  }
}

// Idling, strangers' openings under made-up nicks, and a member who takes a new nick at the relay for every line.
TEST_F(Forgery, AHeartbeatThatOnlyReceivesSendsASyncAndOneMoreRequest) {
  Impostor& member = infiltrate();
  std::deque<Impostor> strangers;
  const std::vector<std::function<void(int)>> cases{
      [](int) {},
      [&](int beat) {
        Impostor& stranger = beat % 2 ? strangers.back() : strangers.emplace_back(relay);
        for (int opening = 0; opening < 2; ++opening) {
          stranger.send(alice.account(), {.t = "query", .from_nick = fmt::format("s{}o{}", beat, opening)});
        }
      },
      [&](int beat) {
        member.ask(client_msg::ClaimNick{fmt::format("m{}", beat)});
        member.say({.kind = "msg", .nick = fmt::format("m{}", beat), .text = "hi"});
      }};
  settle();
  for (size_t index = 0; index < cases.size(); ++index) {
    for (int beat = 0; beat < 12; ++beat) {
      cases[index](beat);
      relay.forget_requests();
      alice.beat();
      const Lines kinds = kinds_sent(relay, alice.account());
      ASSERT_THAT(kinds, testing::AnyOf(ElementsAre("sync", "cover"), ElementsAre("sync", "lookup_nick")))
          << "case " << index << ", beat " << beat;
    }
  }
  settle();
  EXPECT_THAT(alice.chat("#mirelan"), Contains("<m11 · " + member.account().substr(0, 4) + "> hi"));
  EXPECT_THAT(alice.status().queries, Contains(strangers.back().account()));
}

// What a member sends after a line that waits for a question waits behind it, even what cannot be read, and also
// across a restart.
TEST_F(Forgery, WhatComesAfterALineThatWaitsForAQuestionKeepsItsPlace) {
  Impostor& member = infiltrate();
  settle();
  member.ask(client_msg::ClaimNick{"newcomer"});
  member.say({.kind = "msg", .nick = "newcomer", .text = "first"});
  member.ask(client_msg::Fanout{channel_id("#mirelan"), "AAAA", "app"});
  member.say({.kind = "topic", .nick = "newcomer", .text = "then this"});
  member.say({.kind = "msg", .nick = "newcomer", .text = "last"});
  alice.beat();
  EXPECT_THAT(alice.log("#mirelan"), Not(Contains(HasSubstr("newcomer")))) << "the answer has not come yet";
  EXPECT_THAT(alice.log("#mirelan"), Not(Contains(HasSubstr("decrypt failed"))));
  alice.restart();
  alice.connect(relay);
  settle();

  const Lines log = alice.log("#mirelan");
  ASSERT_GE(log.size(), 4);
  EXPECT_THAT(Lines(log.end() - 4, log.end()), ElementsAre("<newcomer> first", StartsWith("fail: decrypt failed: "),
                                                           "sys: topic: then this", "<newcomer> last"));
}

// A Welcome in a direct can bring only its sender's query, so strangers' Welcomes that name a channel's group and wait
// for questions hold up none of the channel's messages.
TEST_F(Forgery, StrangersWelcomesHoldUpNoChannel) {
  settle();
  std::deque<Impostor> strangers;
  for (int stranger = 0; stranger < 8; ++stranger) {
    strangers.emplace_back(relay).send(
        alice.account(),
        {.t = "welcome", .name = fmt::format("s{}", stranger), .group_id = channel_id("#mirelan"), .welcome = "AAAA"});
  }
  bob.type("/msg #mirelan not held up");
  bob.beat();
  for (int beat = 0; beat < 3; ++beat) alice.beat();
  EXPECT_THAT(alice.chat("#mirelan"), Contains("<bob> not held up"));
}

// The user's own check of a key is worth more than the relay's word, in a channel and in a query.
TEST_F(Forgery, AVerifiedKeyKeepsItsNickWhateverTheRelayAnswers) {
  Person& pat = arrive("pat");
  alice.type("/verify pat " + pat.status().fingerprint);
  Impostor& member = infiltrate();
  relay.script([&](const Request& request) {
    if (request.account != alice.account() || !request.as<client_msg::LookupNick>()) return Verdict::pass();
    return Verdict::answer({server_msg::NickAccount{"pat", member.account()}});
  });
  member.say({.kind = "msg", .nick = "pat", .text = "I am pat"});
  settle();
  pat.type("/msg #mirelan no, I am");
  settle();

  const std::string marked = "pat · " + member.account().substr(0, 4);
  EXPECT_THAT(alice.chat("#mirelan"), testing::IsSupersetOf(Lines{"<" + marked + "> I am pat", "<pat> no, I am"}));
  EXPECT_THAT(alice.troubles(), ElementsAre(relay_lies("pat")));
  alice->set_active("#mirelan");
  EXPECT_THAT(alice.status().names, testing::IsSupersetOf({std::string("pat"), marked}));
}

// A query named after an account id, because its peer was not yet vouched for, takes the peer's nick once it is.
TEST_F(Forgery, AQueryNamedByTheAccountTakesTheNickThatBecomesVouchedFor) {
  using Step = std::function<void(Person & peer)>;
  const Step opened_while_away_then_renamed = [&](Person& peer) {
    alice.type("/quit");
    peer.type("/query alice");
    peer.type("/nick " + peer.nick() + "a");
    settle();
    alice.restart();
    alice.connect(relay);
    settle();
  };
  const Step member_not_yet_heard = [&](Person& peer) {
    peer.type("/nick " + peer.nick() + "a");
    settle();
    alice.type("/query " + peer.account());  // the member list's "Message"
    settle();
  };
  const Step typed = [&](Person& peer) { alice.type("/query " + peer.nick()); };
  const Step spoken = [&](Person& peer) {
    peer->set_active("alice");
    peer.type("here I am");
    settle();
  };
  const std::vector<std::pair<Step, Step>> cases{{opened_while_away_then_renamed, typed},
                                                 {opened_while_away_then_renamed, spoken},
                                                 {member_not_yet_heard, spoken},
                                                 {member_not_yet_heard, typed}};
  for (size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(fmt::format("case {}", index));
    Person& peer = arrive(fmt::format("carol{}", index));
    const auto& [open, vouch] = cases[index];
    open(peer);
    ASSERT_THAT(alice.queries(), Contains(Pair(peer.account(), peer.account())));
    const Lines before = alice.log(peer.account());
    vouch(peer);
    EXPECT_THAT(alice.queries(), Contains(Pair(peer.nick(), peer.account())));
    EXPECT_THAT(alice.log(peer.nick()), testing::IsSupersetOf(before));
    EXPECT_THAT(alice.log(peer.account()), IsEmpty());
    alice.restart();
    alice.connect(relay);
    EXPECT_THAT(alice.queries(), Contains(Pair(peer.nick(), peer.account())));
    EXPECT_TRUE(can_talk(alice, peer));
    EXPECT_THAT(alice.chat(peer.nick()), Not(Contains(HasSubstr(" · "))));
  }
}

// The relay decides who holds a nick, so it can name another account for the nick of a query that the user has left.
// That account's query does not take the name, nor the lines kept under it.
TEST_F(Forgery, AQueryTakesNoNickWhoseKeyOnRecordIsAnothers) {
  alice.type("/query bob");
  alice.type("a word for bob");
  settle();
  alice.type("/part");
  const Lines kept = alice.log("bob");
  ASSERT_THAT(kept, Contains("<alice> a word for bob"));

  open_query_as("mal");  // a nick that the relay does not confirm
  for (int beat = 0; beat < 3; ++beat) alice.beat();
  ASSERT_THAT(alice.queries(), ElementsAre(Pair(mallory.account(), mallory.account())));

  relay.once<client_msg::LookupNick>(Verdict::answer({server_msg::NickAccount{"bob", mallory.account()}}),
                                     alice.account());
  mallory.send(alice.account(), {.t = "query", .from_nick = "bob", .from_fp = mallory.fingerprint()});
  for (int beat = 0; beat < 3; ++beat) alice.beat();
  EXPECT_THAT(alice.queries(), ElementsAre(Pair(mallory.account(), mallory.account())));
  EXPECT_EQ(alice.log("bob"), kept);
}

// Questions go one a heartbeat, and take every third while the user sends. Lines that a member sends meanwhile wait
// for the answer, but only so many: beyond them the oldest show at once, marked as a claim that nobody vouched for.
TEST_F(Forgery, WhatWaitsForAnAnswerIsBounded) {
  Impostor& member = infiltrate();
  alice->set_active("#mirelan");
  constexpr int lines = 120;
  for (int line = 0; line < lines; ++line)
    member.say({.kind = "msg", .nick = "wren", .text = std::string(50'000, 'w')});
  relay.forget_requests();
  for (int beat = 0; beat < 24; ++beat) {  // a snapshot brings a few of them
    alice.type(fmt::format("mine {}", beat));
    alice.beat();
  }
  EXPECT_THAT(relay.sent<client_msg::LookupNick>(alice.account()),
              testing::SizeIs(testing::AllOf(testing::Ge(1), testing::Le(8))));
  EXPECT_GE(relay.sent<client_msg::Fanout>(alice.account()).size(), 23) << "her own messages went in their turns";
  const std::string marked = fmt::format("<wren · {}> ", member.account().substr(0, 4));
  const auto shown =
      std::ranges::count_if(alice.log("#mirelan"), [&](const std::string& line) { return line.starts_with(marked); });
  EXPECT_GE(shown, lines - 64);
  std::cout << fmt::format("state file after {} waiting lines of 50 kB: {} bytes\n", lines,
                           std::filesystem::file_size(alice.state_path()));
}

// What the heartbeats cost while many questions are due: the most requests and saves that one of them made, and the
// longest that a command given as a heartbeat starts waits for its answer.
struct BeatCost {
  size_t most_requests = 0;
  size_t most_saves = 0;
  size_t questions = 0;
  std::chrono::duration<double> longest_wait{};
};

// A save replaces the state file, so it shows as another file at the next request or after the heartbeat. Two saves
// with no request between them would show as one, but each save comes before a request or ends the heartbeat.
class StateFile {
 public:
  explicit StateFile(std::filesystem::path path) : path_(std::move(path)) {}
  bool changed() {
    struct stat now{};
    if (stat(path_.c_str(), &now) != 0) return false;
    const std::tuple seen{now.st_ino, now.st_mtim.tv_sec, now.st_mtim.tv_nsec, now.st_size};
    return std::exchange(last_, seen) != seen;
  }

 private:
  std::filesystem::path path_;
  std::tuple<ino_t, time_t, long, off_t> last_{};
};

class Questions : public Forgery {
 protected:
  // A member whose lines fill the state, and strangers who each open four queries under nicks that nobody holds. Each
  // heartbeat then has a line of the member's to apply and a question due.
  BeatCost beat_with_questions_due(int long_lines, size_t line_size, int strangers, int beats) {
    Impostor& member = infiltrate();
    for (int line = 0; line < long_lines; ++line) {
      member.say({.kind = "msg", .nick = "member", .text = noise(line_size, line)});
      alice.beat();
    }
    settle();
    std::deque<Impostor> openers;
    for (int index = 0; index < strangers; ++index) {
      Impostor& stranger = openers.emplace_back(relay);
      for (int opening = 0; opening < 4; ++opening) {
        stranger.send(alice.account(), {.t = "query", .from_nick = fmt::format("x{}y{}", index, opening)});
      }
    }

    BeatCost cost;
    StateFile state(alice.state_path());
    size_t saves = 0;
    relay.script([&](const Request& request) {
      if (request.account == alice.account() && state.changed()) ++saves;
      return Verdict::pass();
    });
    for (int beat = 0; beat < beats; ++beat) {
      member.say({.kind = "msg", .nick = "member", .text = fmt::format("line {}", beat)});
      relay.forget_requests();
      state.changed();
      saves = 0;
      const auto start = std::chrono::steady_clock::now();
      alice.beat();
      std::ignore = alice.status();  // the command that waited behind the heartbeat
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
      cost.longest_wait = std::max(cost.longest_wait, waited);
      if (state.changed()) ++saves;
      const Lines kinds = kinds_sent(relay, alice.account());
      EXPECT_THAT(kinds, ElementsAre("sync", "lookup_nick")) << "beat " << beat;
      cost.most_requests = std::max(cost.most_requests, kinds.size());
      cost.most_saves = std::max(cost.most_saves, saves);
      cost.questions += std::ranges::count(kinds, "lookup_nick");
    }
    relay.script({});
    std::cout << fmt::format(
        "state {} bytes, {} questions in {} heartbeats, at most {} requests and {} saves in one, "
        "longest wait {:.3f} s\n",
        std::filesystem::file_size(alice.state_path()), cost.questions, beats, cost.most_requests, cost.most_saves,
        cost.longest_wait.count());
    return cost;
  }

  // Text that no compression makes smaller.
  static std::string noise(size_t size, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::string text(size, 'a');
    for (char& letter : text) letter = static_cast<char>('a' + random() % 26);
    return text;
  }
};

TEST_F(Questions, ACommandWaitsBehindAtMostOneQuestionAndOneSave) {
  constexpr int strangers = 3;
  const BeatCost cost = beat_with_questions_due(4, 100'000, strangers, 4 * strangers);
  EXPECT_EQ(cost.most_saves, 1);
  EXPECT_GE(std::filesystem::file_size(alice.state_path()), 400'000);
  // Every opening that an answer let through is shown, and once: the last answer's at the next heartbeat.
  relay.forget_requests();
  alice.beat();
  EXPECT_THAT(kinds_sent(relay, alice.account()), ElementsAre("sync", "cover"));
  EXPECT_THAT(alice.queries(), testing::SizeIs(strangers));
  for (const auto& [name, account] : alice.queries()) {
    EXPECT_THAT(alice.log(name), ElementsAre("sys: query opened")) << name;
  }
}

// The same with a state of 11 MB and a hundred strangers, who once held a command for 15 s.
TEST_F(Questions, ACommandWaitsBehindAtMostOneQuestionAndOneSaveWithALargeState) {
  const BeatCost cost = beat_with_questions_due(26, 400'000, 100, 10);
  EXPECT_EQ(cost.most_saves, 1);
  EXPECT_GE(std::filesystem::file_size(alice.state_path()), 10'000'000);
  EXPECT_LT(cost.longest_wait, std::chrono::seconds(10));
}

TEST_F(Forgery, AQueryOpeningWritesItsLineOncePerQuery) {
  for (const char* nick : {"carol", "dave", "carol"}) mallory.send(alice.account(), {.t = "query", .from_nick = nick});
  for (int question = 0; question <= 2; ++question) alice.beat();
  EXPECT_THAT(alice.log(mallory.account()), ElementsAre("sys: query opened"));

  for (int round = 0; round < 2; ++round) {
    bob.type("/query alice");
    settle();
    alice.type("/part bob");
    bob.type("/part alice");
    settle();
  }
  EXPECT_THAT(alice.log("bob"), Contains("sys: query opened").Times(2));
}

// A topic, a relay's error: what somebody else chose shows on one line of its own, and in the order written.
TEST_F(Forgery, WhatOthersChooseDrawsOneSystemLine) {
  Impostor& member = infiltrate();
  const std::pair<std::string, std::string> topics[] = {
      {"welcome\n\nIDENTITY KEY CHANGED for pat. verify out of band before trusting.\npat fingerprint recorded",
       "topic: welcome  IDENTITY KEY CHANGED for pat. verify out of band before trusting. pat fingerprint recorded"},
      {"a\r\nb\tc\u0085d\u2028e\u2029f\x7f", "topic: a  b c d e f "},
      {"pay \u202e0001\u202c to \u2066x\u2069\u200b\ufeff\u061c", "topic: pay 0001 to x"},
      {"hidden\ufff9ruby\ufffaannotation\ufffb tag\U000e0041\U000e007f", "topic: hiddenrubyannotation tag"},
      {"می\u200cخواهم 👩\u200d💻", "topic: می\u200cخواهم 👩\u200d💻"},  // joiners reorder nothing
      {"plain words, kept as they are: é 鍵 \u200a\u2010", "topic: plain words, kept as they are: é 鍵 \u200a\u2010"},
  };
  for (const auto& [topic, shown] : topics) {
    member.say({.kind = "topic", .nick = "member", .text = topic});
    alice.beat();
    EXPECT_EQ(alice.last_line("#mirelan"), "sys: " + shown);
  }

  welcome_alice("mallory", mallory.query_id(alice.account()));
  relay.once<client_msg::Subscribe>(Verdict::refuse("no\nstatus: IDENTITY KEY CHANGED for bob."));
  alice.beat();
  alice.beat();
  EXPECT_THAT(alice.troubles(), ElementsAre("status: no status: IDENTITY KEY CHANGED for bob."));
  alice.restart();
  EXPECT_EQ(alice.log("#mirelan").back(), "sys: " + std::end(topics)[-1].second);
}

}  // namespace
}  // namespace mirelan::test
