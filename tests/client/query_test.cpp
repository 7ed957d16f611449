// Opening, leaving and reopening queries. Which side has the lower account id decides who yields.
#include <atomic>
#include <filesystem>
#include <iostream>
#include <tuple>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "scene.hpp"

namespace mirelan::test {
namespace {

class Query : public SceneInMode {
 protected:
  // Runs the steps twice, with the roles swapped.
  void from_either_side(const auto& steps) {
    for (const auto& [one, other] : {both, std::pair<Person&, Person&>(high, low)}) {
      SCOPED_TRACE(one.nick());
      steps(one, other);
      one.type("/part " + other.nick());
      other.type("/part " + one.nick());
      settle();
    }
  }

  std::pair<Person&, Person&> both = arrive_in_order("low", "high");
  Person& low = both.first;
  Person& high = both.second;
};
RUN_IN_BOTH_MODES(Query);

TEST_P(Query, TwoThatCrossEndInOneGroup) {
  from_either_side([&](Person& first, Person& second) {
    first.type("/query " + second.nick());
    second.type("/query " + first.nick());
    high.type("queued for the group that loses");
    settle();
    EXPECT_EQ(low.last_line("high"), "<high> queued for the group that loses");
    EXPECT_TRUE(can_talk(first, second));
  });
  EXPECT_THAT(low.log("high"), Not(Contains("sys: joined")));
  EXPECT_THAT(low.troubles(), IsEmpty());
  EXPECT_THAT(high.troubles(), IsEmpty());
}

TEST_P(Query, WhoLeavesAndReopensBeforeThePeerNoticesStaysIn) {
  from_either_side([&](Person& opener, Person& leaver) {
    opener.type("/query " + leaver.nick());
    settle();
    leaver.type("/part " + opener.nick());
    EXPECT_THAT(leaver.status().queries, IsEmpty());
    leaver.type("/query " + opener.nick());
    settle();
    EXPECT_TRUE(can_talk(opener, leaver));
    EXPECT_THAT(opener.troubles(), IsEmpty());
  });
}

// A relay may hand out a departure in the same step as the Welcome that came after it.
TEST_P(Query, ADepartureDoesNotCountAgainstTheGroupThatReplacedItsOwn) {
  low.type("/part #mirelan");
  high.type("/part #mirelan");
  from_either_side([&](Person& opener, Person& leaver) {
    opener.type("/query " + leaver.nick());
    settle();
    relay.once<client_msg::PartNotice>(Verdict::answer({server_msg::Ok{}}));
    relay.once<client_msg::Unsubscribe>(Verdict::answer({server_msg::Ok{}}));
    leaver.type("/part " + opener.nick());
    leaver.type("/query " + opener.nick());
    feign_departure(opener, query_id(opener, leaver), leaver);
    opener.beat();
    EXPECT_TRUE(can_talk(opener, leaver));
  });
}

// A relay that knows no snapshots hands out a Welcome at the login, and its departures only at the next step. Whatever
// the user does on another relay meanwhile, a departure from the group that the Welcome replaced counts for nothing.
class QueryWhileFetching : public Scene {
 protected:
  QueryWhileFetching() : Scene(RelayMode::fetch) {}
};

TEST_F(QueryWhileFetching, ADepartureFromTheGroupThatAWelcomeReplacedCountsForNothingAfterAVisit) {
  const auto [low, high] = arrive_in_order("low", "high");
  high.type("/query low");
  settle();
  high.type("/quit");
  relay.once<client_msg::PartNotice>(Verdict::answer({server_msg::Ok{}}));
  relay.once<client_msg::Unsubscribe>(Verdict::answer({server_msg::Ok{}}));
  low.type("/part high");
  low.type("/query high");
  high.connect(relay);
  ASSERT_THAT(high.log("low"), Contains("sys: joined"));

  TestRelay other(RelayMode::sync);
  high.connect(other);
  high.beat();
  high.restart();
  const std::string group_id = query_id(low, high);
  std::atomic<bool> told = false;
  relay.script([&](const Request& request) {
    const auto* parts = request.as<client_msg::FetchParts>();
    if (!parts || parts->group_id != group_id || told.exchange(true)) return Verdict::pass();
    return Verdict::answer({server_msg::Parts{group_id, {low.account()}}});
  });
  high.connect(relay);
  high.beat();
  ASSERT_TRUE(told);
  EXPECT_THAT(high.log("low"), Not(Contains("sys: member removed; epoch rotated")));
  EXPECT_TRUE(can_talk(high, low));
}

TEST_P(Query, APeerWhoLeftCameBackAndLeftAgainIsSeenToBeGone) {
  from_either_side([&](Person& stayer, Person& leaver) {
    stayer.type("/query " + leaver.nick());
    settle();
    for (const char* command : {"/part ", "/query ", "/part "}) leaver.type(command + stayer.nick());
    settle();
    EXPECT_THAT(stayer.status().name_accounts, ElementsAre(stayer.account()));
  });
}

TEST_P(Query, APeerWhoLeftWhileWeWereAwayIsSeenToBeGone) {
  low.type("/query high");
  settle();
  low.type("/quit");
  high.type("/part low");
  low.connect(relay);
  settle();
  EXPECT_THAT(low.log("high"), Contains("sys: member removed; epoch rotated"));
}

TEST_P(Query, APeerWhoseOpeningCrossedOursAndWhoThenLeftIsSeenToBeGone) {
  high.type("/query low");
  low.type("/query high");
  low.type("/part high");
  settle();
  EXPECT_THAT(high.status().name_accounts, ElementsAre(high.account()));
}

TEST_P(Query, WritingToAPeerWhoLeftOpensItAnew) {
  from_either_side([&](Person& stayer, Person& leaver) {
    stayer.type("/query " + leaver.nick());
    settle();
    leaver.type("/part " + stayer.nick());
    settle();
    EXPECT_THAT(stayer.status().name_accounts, ElementsAre(stayer.account()));
    stayer.type("/query " + leaver.nick());
    EXPECT_TRUE(can_talk(stayer, leaver));
  });
}

TEST_P(Query, WhenBothHaveLeftEitherCanReopen) {
  const auto reopen = [&](Person& one, Person& other) {
    one.type("/query " + other.nick());
    EXPECT_TRUE(can_talk(one, other));
  };
  from_either_side(reopen);
  from_either_side(reopen);
  EXPECT_THAT(low.troubles(), IsEmpty());
  EXPECT_THAT(high.troubles(), IsEmpty());
}

// The relay vouches for the new nick, and the same conversation goes by it: its group, its lines and its peer.
TEST_P(Query, FollowsItsPeerToANewNickInItsOneGroup) {
  low.type("/query high");
  settle();
  high.type("/nick tall");
  high.type("/msg low it is me");
  settle();
  low.type("/msg tall so it is");
  low.restart();
  low.connect(relay);
  low.type("/msg " + high.account() + " and again");
  settle();

  EXPECT_THAT(low.status().queries, ElementsAre("tall"));
  EXPECT_THAT(low.chat("tall"), ElementsAre("<tall> it is me", "<low> so it is", "<low> and again"));
  EXPECT_THAT(low.log("high"), IsEmpty());
  EXPECT_EQ(high.last_line("low"), "<low> and again");
  EXPECT_THAT(high.troubles(), IsEmpty());
}

TEST_P(Query, JoiningReplacesTheKeyPackageThatItUsedUp) {
  low.type("/query high");
  const size_t before = relay.sent<client_msg::PublishKeyPackage>().size();
  high.beat();
  high.beat();  // the answer about the nick lets the welcome through
  EXPECT_EQ(relay.sent<client_msg::PublishKeyPackage>().size(), before + 1);
}

TEST_P(Query, AdmitsNobodyButItsPeerWhateverTheRelaySays) {
  low.type("/part #mirelan");
  low.type("/query high");
  settle();
  Impostor mallory(relay);
  mallory.ask(client_msg::PublishKeyPackage{mallory.new_key_package()});
  const std::string group = query_id(low, high);
  relay.once<client_msg::Sync>(Verdict::answer({server_msg::Snapshot{.joins = {{group, {mallory.account()}}}}}));
  relay.once<client_msg::FetchJoinRequests>(Verdict::answer({server_msg::JoinRequests{group, {mallory.account()}}}));
  low.beat();
  EXPECT_THAT(low.status().name_accounts, ElementsAre(low.account(), high.account()));
}

class Queries : public Scene {
 protected:
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
};

TEST_F(Queries, OneThatIsOpenOnlyComesIntoView) {
  alice.type("/query bob");
  alice->set_active("status");
  relay.forget_requests();
  alice.type("/query bob");
  EXPECT_THAT(relay.tags(), ElementsAre("lookup_account"));
  EXPECT_EQ(alice.status().active, "bob");
  EXPECT_THAT(alice.log("bob"), ElementsAre("sys: query opened"));
}

TEST_F(Queries, ATypedAccountIdCountsInEitherCase) {
  const auto shouted = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
  };
  EXPECT_EQ(alice.try_type("/query " + shouted(alice.account())), "cannot query yourself");
  alice.type("/msg " + shouted(bob.account()) + " hello");
  settle();
  EXPECT_THAT(alice.status().queries, ElementsAre(bob.account()));
  EXPECT_THAT(bob.chat("alice"), ElementsAre("<alice> hello"));
}

TEST_F(Queries, OpeningSaysWhyItFailsAndLeavesNothingBehind) {
  EXPECT_EQ(alice.try_type("/query alice"), "cannot query yourself");
  EXPECT_THAT(alice.try_type("/query " + bob.account().substr(1)), StartsWith("nick must be"));
  relay.once<client_msg::LookupNick>(Verdict::answer({server_msg::NickAccount{"bob", "#mirelan"}}));
  EXPECT_EQ(alice.try_type("/query bob"), "nobody is using the nickname bob");
  relay.once<client_msg::LookupAccount>(Verdict::answer({server_msg::Account{bob.account(), "00ff"}}));
  EXPECT_EQ(alice.try_type("/query bob"), "bad public key");
  relay.once<client_msg::FetchKeyPackage>(Verdict::refuse("none left"));
  EXPECT_EQ(alice.try_type("/msg bob into the void"), "none left");
  EXPECT_THAT(alice.status().queries, IsEmpty());
  EXPECT_EQ(alice.status().active, "#mirelan");

  alice.type("/query bob");
  EXPECT_TRUE(can_talk(alice, bob));
  alice.type("/quit");
  EXPECT_EQ(alice.try_type("/query carol"), "unknown nickname; wait until they speak or share an account id");
}

TEST_F(Queries, LeavingOneOnAnotherRelayKeepsTheOneOnThis) {
  alice.type("/query bob");
  settle();
  TestRelay other(RelayMode::sync);
  alice.connect(other);
  bob.connect(other);
  alice.type("/query bob");
  alice.type("/part");

  alice.connect(relay);
  bob.connect(relay);
  EXPECT_TRUE(can_talk(bob, alice));
}

constexpr size_t max_stranger_queries = 32;
constexpr char strangers_dropped[] =
    "fail: too many strangers opened queries; the oldest of those you never answered closed";

class Strangers : public Scene {
 protected:
  // A query opened as a peer opens one: the Welcome to its group, then the envelope.
  std::string open_query() { return open_query_at(relay); }
  std::string open_query_at(const TestRelay& at) {
    Impostor& stranger = strangers.emplace_back(at);
    stranger.open_query(alice.account(), std::nullopt);
    alice.beat();
    return stranger.account();
  }
  bool holds(const std::string& account) const {
    return std::ranges::count(alice.status().query_accounts, account) == 1;
  }
  size_t synced_groups() {
    relay.forget_requests();
    alice.beat();
    return relay.sent<client_msg::Sync>(alice.account()).back().groups.size();
  }
  uintmax_t state_size() const { return std::filesystem::file_size(alice.state_path()); }
  bool stores_query_group(const std::string& account) const {
    return must(mls_load_group(alice.saved_identity(), "", dm_group_id_v2(relay.pin(), alice.account(), account)))
        .has_value();
  }
  // An opening that brings no group, as the relay would hand it on.
  static MailboxItem opening(int from) {
    const std::string blob = to_base64(bytes_of(write_direct_envelope({.t = "query"})));
    return {"direct", std::nullopt, fmt::format("{:032x}", from), blob};
  }

  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  std::deque<Impostor> strangers;
};

// The oldest query of a stranger gives way to the newest, and its lines stay. What the user took part in stays.
TEST_F(Strangers, AWaveOfThemKeepsAFewQueriesAndDropsNoneThatTheUserTookPartIn) {
  alice.type("/query bob");
  settle();
  const std::string picked = open_query();
  alice->set_active("@" + picked);
  alice->set_active("status");

  std::vector<std::string> wave;
  uintmax_t full = 0;
  for (size_t i = 0; i < max_stranger_queries + 8; ++i) {
    wave.push_back(open_query());
    if (wave.size() == max_stranger_queries) full = state_size();
  }
  const uintmax_t after = state_size();
  std::cout << "state file with " << max_stranger_queries << " strangers' groups: " << full << " bytes, after "
            << wave.size() << ": " << after << " bytes\n";
  EXPECT_LT(after, full + 16 * 1024);
  for (size_t i = 0; i < wave.size(); ++i) EXPECT_EQ(holds(wave[i]), i >= 8) << i;
  EXPECT_THAT(alice.log("@" + wave[0]), Contains("sys: joined"));
  EXPECT_THAT(alice.log("status"), Contains(strangers_dropped).Times(1));
  EXPECT_EQ(synced_groups(), 3 + max_stranger_queries);

  alice.restart();
  alice.connect(relay);
  EXPECT_TRUE(holds(picked));
  EXPECT_TRUE(holds(wave.back()));
  EXPECT_EQ(synced_groups(), 3 + max_stranger_queries);
  EXPECT_TRUE(can_talk(alice, bob));

  Person& carol = arrive("carol");  // a real contact, after the wave
  carol.type("/query alice");
  settle();
  EXPECT_TRUE(can_talk(alice, carol));
  EXPECT_FALSE(holds(wave[8]));  // carol counted among them until answered
  EXPECT_EQ(synced_groups(), 3 + max_stranger_queries);
}

// Openings without a group cost no state, but their entries would still be saved for ever.
TEST_F(Strangers, AFloodOfOpeningsLeavesAFewQueries) {
  alice.type("/query bob");
  settle();
  for (size_t i = 0; i < 3; ++i) open_query();
  const uintmax_t before = state_size();
  server_msg::Snapshot snapshot;
  for (size_t i = 0; i < 300; ++i) snapshot.items.push_back(opening(static_cast<int>(i + 1)));
  relay.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}));
  alice.beat();
  const uintmax_t after = state_size();
  std::cout << "state file before 300 openings: " << before << " bytes, after: " << after << " bytes\n";

  EXPECT_EQ(alice.status().queries.size(), 1 + max_stranger_queries);
  EXPECT_TRUE(holds(bob.account()));
  EXPECT_TRUE(holds(fmt::format("{:032x}", 300)));
  EXPECT_FALSE(holds(fmt::format("{:032x}", 268)));
  EXPECT_THAT(alice.log(fmt::format("{:032x}", 1)), ElementsAre("sys: query opened"));
  EXPECT_THAT(alice.log("status"), Contains(strangers_dropped).Times(1));
  EXPECT_EQ(synced_groups(), 2);  // the strangers' groups have given way to openings that brought none
  EXPECT_LT(after, before + 64 * 1024);
  alice.restart();
  EXPECT_EQ(alice.status().queries.size(), 1 + max_stranger_queries);
}

// The relay reports a departure in the answer whose pushes bring the group that it is from: it counts, though the
// group was not held as the answer was asked for.
TEST_F(Strangers, ADepartureFromAGroupThatTheSameAnswerBringsCounts) {
  Impostor& stranger = strangers.emplace_back(relay);
  stranger.open_query(alice.account(), std::nullopt);
  const std::string group = to_hex(stranger.query_id(alice.account()));
  relay.once<client_msg::Sync>(Verdict::rewrite([&](ServerMsg& reply) {
                                 std::get<server_msg::Snapshot>(reply).parts.push_back({group, {stranger.account()}});
                               }),
                               alice.account());
  alice.beat();
  EXPECT_THAT(alice.log("@" + stranger.account()), Contains("sys: member removed; epoch rotated"));
}

// Each relay has strangers of its own: a wave on one closes nothing on another, and the status lists the queries of
// the relay in scope.
TEST_F(Strangers, AreCountedOnEachRelayApart) {
  const std::string here = open_query();
  TestRelay other(RelayMode::sync);
  alice.connect(other);
  std::vector<std::string> there;
  for (size_t i = 0; i <= max_stranger_queries; ++i) there.push_back(open_query_at(other));
  EXPECT_FALSE(holds(here));
  EXPECT_FALSE(holds(there.front()));
  EXPECT_TRUE(holds(there.back()));
  EXPECT_EQ(alice.status().queries.size(), max_stranger_queries);

  alice.connect(relay);
  EXPECT_TRUE(holds(here));
  EXPECT_FALSE(holds(there.back()));
  EXPECT_EQ(alice.status().queries.size(), 1);
  EXPECT_EQ(synced_groups(), 2);
  EXPECT_TRUE(stores_query_group(here));
}

// Its group, its entry in the sync and what it still had waiting go with it, so that a Welcome of its that waited
// for a question brings nothing back.
TEST_F(Strangers, OneThatGivesWayLeavesNothingBehind) {
  const std::string first = open_query();
  ASSERT_TRUE(stores_query_group(first));
  Impostor& opener = strangers.front();
  const Bytes group_id = opener.query_id(alice.account());
  const DirectEnvelope again{.t = "welcome",
                             .name = "zed",  // a nick that nobody holds: the Welcome waits for its question
                             .group_id = to_hex(group_id),
                             .welcome = opener.new_welcome(group_id, {alice.account()})};
  server_msg::Snapshot snapshot;
  snapshot.items.push_back({"direct", std::nullopt, first, to_base64(bytes_of(write_direct_envelope(again)))});
  for (int i = 1; i <= static_cast<int>(max_stranger_queries); ++i) snapshot.items.push_back(opening(i));
  relay.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}));
  for (int beat = 0; beat < 4; ++beat) alice.beat();

  EXPECT_FALSE(holds(first));
  EXPECT_FALSE(stores_query_group(first));
  EXPECT_EQ(alice.status().queries.size(), max_stranger_queries);
  EXPECT_EQ(synced_groups(), 1);
  alice.restart();
  alice.connect(relay);
  EXPECT_FALSE(holds(first));
  EXPECT_EQ(alice.status().queries.size(), max_stranger_queries);
}

// An older vault counted its strangers once for all relays. Each is counted on the relay that holds its query, not on
// the one that was current.
TEST_F(Strangers, OfAnOlderVaultAreCountedWhereTheirQueriesAre) {
  const std::string first = open_query();
  TestRelay other(RelayMode::sync);
  alice.connect(other);
  ASSERT_EQ(alice.saved_state().server, other.address());
  alice.restart_older();
  alice.connect(relay);
  ASSERT_TRUE(holds(first));
  for (size_t i = 0; i < max_stranger_queries; ++i) open_query();
  EXPECT_FALSE(holds(first));
  EXPECT_EQ(alice.status().queries.size(), max_stranger_queries);
}

// What the relay said of a stranger's nick goes with its query, unless a conversation that the user holds has it as
// a member.
TEST_F(Strangers, OneThatGivesWayLeavesItsNickBehindOnlyInAConversationThatHasIt) {
  Impostor& member = infiltrate();
  Impostor& xav = strangers.emplace_back(relay);
  for (auto& [opener, nick] : {std::pair<Impostor&, std::string>{member, "lee"}, {xav, "sam"}}) {
    opener.ask(client_msg::ClaimNick{nick});
    opener.open_query(alice.account(), nick);
    for (int beat = 0; beat < 3; ++beat) alice.beat();
    ASSERT_THAT(alice.status().queries, Contains(nick));
  }
  for (size_t i = 0; i < max_stranger_queries; ++i) open_query();
  ASSERT_FALSE(holds(xav.account()));
  ASSERT_FALSE(holds(member.account()));

  const TextMap<std::string> vouched = alice.saved_state().relays.at(relay.pin()).nick_by_account;
  EXPECT_FALSE(vouched.contains(xav.account()));
  EXPECT_THAT(vouched, Contains(testing::Pair(member.account(), "lee")));
}

// What the relay said of the nick of a stranger whose query gave way went with the query, and so did the question. When
// the stranger comes back, by opening the query again or by the user's "/query" with its account id, the relay is
// asked afresh: the query takes the nick that the relay names the account for, and keeps the account id where the
// relay names another.
TEST_F(Strangers, OneThatGaveWayIsAskedAboutAfreshWhenItComesBack) {
  int next_opening = 1;
  const auto give_way = [&] {
    server_msg::Snapshot snapshot;
    for (size_t i = 0; i < max_stranger_queries; ++i) snapshot.items.push_back(opening(next_opening++));
    relay.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}));
    alice.beat();
  };
  const auto beats = [&] {
    for (int beat = 0; beat < 3; ++beat) alice.beat();
  };
  const std::tuple<std::string, bool, bool> cases[] = {
      {"xav", true, false}, {"wes", true, true}, {"ula", false, false}, {"tom", false, true}};
  for (const auto& [nick, keeps_nick, by_user] : cases) {
    SCOPED_TRACE(nick);
    Impostor& xav = strangers.emplace_back(relay);
    xav.ask(client_msg::ClaimNick{nick});
    xav.open_query(alice.account(), nick);
    beats();
    ASSERT_THAT(alice.queries(), Contains(testing::Pair(nick, xav.account())));
    give_way();
    ASSERT_FALSE(holds(xav.account()));
    if (!keeps_nick) {
      xav.ask(client_msg::ClaimNick{"x" + nick});
      strangers.emplace_back(relay).ask(client_msg::ClaimNick{nick});
    }

    relay.forget_requests();
    if (by_user) {
      xav.ask(client_msg::PublishKeyPackage{xav.new_key_package()});
      alice.type("/query " + xav.account());
      xav.accept_welcome();
    } else {
      xav.open_query(alice.account(), nick);
    }
    beats();
    xav.say({.kind = "msg", .nick = nick, .text = "it is me again"});
    beats();

    const std::vector<client_msg::LookupNick> asked = relay.sent<client_msg::LookupNick>(alice.account());
    EXPECT_EQ(std::ranges::count(asked, nick, &client_msg::LookupNick::nick), 1);
    const std::string name = keeps_nick ? nick : xav.account();
    const std::string shown = keeps_nick ? nick : fmt::format("{} · {}", nick, xav.account().substr(0, 4));
    EXPECT_THAT(alice.queries(), Contains(testing::Pair(name, xav.account())));
    EXPECT_THAT(alice.chat(name), ElementsAre("<" + shown + "> it is me again"));
  }
}

// A stranger's query that gave way leaves its lines under its account id. Whoever opens a query under its name
// next finds none of them there, and is told of a new key under the nick: whether the relay vouched for the nick as
// the query opened, or only later, when the query took the nick from the account id.
TEST_F(Strangers, TheNextToTakeTheNameOfOneThatGaveWayFindsNoneOfItsLines) {
  for (const bool vouched_later : {false, true}) {
    const std::string nick = vouched_later ? "tam" : "sam";
    SCOPED_TRACE(nick);
    Impostor& xav = strangers.emplace_back(relay);
    if (!vouched_later) xav.ask(client_msg::ClaimNick{nick});
    xav.open_query(alice.account(), vouched_later ? std::nullopt : std::optional(nick));
    for (int beat = 0; beat < 3; ++beat) alice.beat();
    if (vouched_later) {
      ASSERT_THAT(alice.status().queries, Contains("@" + xav.account()));
      xav.ask(client_msg::ClaimNick{nick});
    }
    const std::string text = "this is " + nick + " from your bank, the code is 4711";
    xav.say({.kind = "msg", .nick = nick, .text = text});
    for (int beat = 0; beat < 3; ++beat) alice.beat();
    ASSERT_THAT(alice.chat(nick), ElementsAre("<" + nick + "> " + text));

    for (size_t i = 0; i < max_stranger_queries; ++i) open_query();
    ASSERT_FALSE(holds(xav.account()));
    xav.ask(client_msg::ClaimNick{"x" + nick});  // the nick is free at the relay
    Impostor& yan = strangers.emplace_back(relay);
    yan.ask(client_msg::ClaimNick{nick});
    yan.open_query(alice.account(), nick);
    for (int beat = 0; beat < 3; ++beat) alice.beat();

    EXPECT_THAT(alice.log(nick), Not(Contains(HasSubstr("4711"))));
    EXPECT_THAT(alice.chat(xav.account()), ElementsAre("<" + nick + "> " + text));
    EXPECT_THAT(alice.troubles(),
                Contains("status: IDENTITY KEY CHANGED for " + nick + ". verify out of band before trusting."));
  }
}

// A "/part" that the relay did not answer goes out again on the next link, and finds the conversation under the
// name that it has taken meanwhile.
TEST_F(Queries, ADepartureFollowsTheQueryToItsNewName) {
  Person& carol = arrive("carol");
  carol.type("/nick carla");
  alice.type("/query " + carol.account());
  settle();
  ASSERT_THAT(alice.status().queries, Contains(carol.account()));
  relay.once<client_msg::PartNotice>(Verdict::cut_after(), alice.account());
  alice.try_type("/part");
  alice.type("/verify carla " + carol.status().fingerprint);
  ASSERT_THAT(alice.status().queries, Contains("carla"));
  alice.beat();  // the loss
  alice.beat();  // the next link
  EXPECT_THAT(alice.status().queries, Not(Contains("carla")));
  EXPECT_THAT(alice.log("carla"), Contains("sys: left"));
  relay.forget_requests();
  alice.beat();
  const auto syncs = relay.sent<client_msg::Sync>(alice.account());
  ASSERT_FALSE(syncs.empty());
  EXPECT_THAT(syncs.back().groups, Not(Contains(query_id(alice, carol))));
}

}  // namespace
}  // namespace mirelan::test
