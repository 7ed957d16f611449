// The records of what one relay says and holds, and the user's own trust records, without a link.
#include "client/relay_records.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "json/codec.hpp"

namespace mirelan::test {
namespace {

using testing::_;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

std::string account(int n) { return fmt::format("{:032x}", n); }
const std::string own = account(1);
const std::string eve = account(2);

TEST(RelayNames, TheOwnNickIsTheUsersWhateverTheRelaySays) {
  VaultPlain vault;
  const TrustRecords trust(vault);
  RelayNames names(TextMap<std::string>{{eve, "ann"}});  // an older record that gave eve the own nick
  names.own("ann", own);

  EXPECT_FALSE(names.needs_asking("ann", eve, trust));
  EXPECT_TRUE(names.answered("ann", eve, eve, trust, {}));
  names.vouch("ann", eve);
  names.vouch("bee", own);  // nor can the relay rename the user
  names.claim("ann", eve, trust);

  EXPECT_EQ(names.display_name(own, trust), "ann");
  EXPECT_EQ(names.display_name(eve, trust), "ann · " + eve.substr(0, 4));
  EXPECT_TRUE(names.is_vouched("ann", own, trust));
  EXPECT_FALSE(names.is_vouched("ann", eve, trust));
  EXPECT_THAT(names.vouched(), ElementsAre(Pair(own, "ann")));

  names.own("cid", own);  // after "/nick cid", "ann" is anybody's
  EXPECT_EQ(names.display_name(own, trust), "cid");
  EXPECT_TRUE(names.needs_asking("ann", eve, trust));
}

TEST(RelayNames, AsksAFewNicksOfAnAccountAndForgetsTheOldestAccounts) {
  VaultPlain vault;
  const TrustRecords trust(vault);
  RelayNames names;
  for (int nick = 0; nick < 5; ++nick) {
    const std::string claimed = fmt::format("n{}", nick);
    EXPECT_EQ(names.needs_asking(claimed, eve, trust), nick < 4) << nick;
    names.answered(claimed, eve, std::nullopt, trust, {});
  }
  EXPECT_FALSE(names.needs_asking("n0", eve, trust));

  // Past the bound on accounts, asking about a new one forgets the oldest, which may then be asked about again.
  for (int stranger = 100; stranger < 100 + 4096; ++stranger) {
    ASSERT_TRUE(names.needs_asking("xy", account(stranger), trust)) << stranger;
    names.answered("xy", account(stranger), std::nullopt, trust, {});
  }
  EXPECT_EQ(names.accounts_asked_about(), 4096);
  EXPECT_TRUE(names.needs_asking("n0", eve, trust));
  EXPECT_FALSE(names.needs_asking("xy", account(100 + 4095), trust));
}

// Past the bound, the oldest claim goes, and the oldest vouched nick of an account that no held conversation has as a
// member; the own one stays.
TEST(RelayNames, ForgetsTheOldestClaimsAndVouchedNicksOfNonMembersFirst) {
  VaultPlain vault;
  const TrustRecords trust(vault);
  RelayNames names;
  names.own("ann", own);
  const std::string member = account(10);
  const RelayNames::Members members = [&] { return std::set<std::string, std::less<>>{member}; };
  const size_t bound = RelayNames::max_accounts;
  for (int n = 0; n <= static_cast<int>(bound); ++n) {
    names.claim("xy", account(100 + n), trust);
    names.answered(fmt::format("n{}", n), eve, n == 0 ? member : account(10'000 + n), trust, members);
  }
  EXPECT_EQ(names.display_name(account(100), trust), account(100));
  EXPECT_EQ(names.display_name(account(101), trust), "xy · 0000");
  EXPECT_EQ(names.vouched().size(), bound + 1);
  EXPECT_EQ(names.nick_of(member), "n0");
  EXPECT_FALSE(names.nick_of(account(10'001)));
  EXPECT_EQ(names.nick_of(account(10'002)), "n2");
  EXPECT_EQ(names.nick_of(own), "ann");

  names.forget(account(10'002));
  names.forget(own);
  EXPECT_FALSE(names.nick_of(account(10'002)));
  EXPECT_EQ(names.display_name(own, trust), "ann");
}

// A contact pushed out of the vouched nicks, or a stranger whose query gave way, is asked about its nick again when it
// claims it. Each forgetting opens that one question again, and no fresh nick gets one past the account's few.
TEST(RelayNames, AForgottenAnswerIsAskedForAgainWithinTheAccountsFewQuestions) {
  VaultPlain vault;
  const TrustRecords trust(vault);
  RelayNames names;
  const std::string carol = account(4);
  const RelayNames::Members none = [] { return std::set<std::string, std::less<>>{}; };
  for (const std::string nick : {"cat", "cay", "caz"}) names.answered(nick, carol, std::nullopt, trust, none);
  ASSERT_TRUE(names.needs_asking("carol", carol, trust));
  names.answered("carol", carol, carol, trust, none);
  ASSERT_FALSE(names.needs_asking("carla", carol, trust));  // the fourth question was the last

  // Others' answers push carol's vouched nick out: a thousand strangers each claim four nicks that others hold.
  for (int n = 0; n < static_cast<int>(RelayNames::max_accounts); ++n) {
    names.answered(fmt::format("n{}", n), account(20'000 + n / 4), account(10'000 + n), trust, none);
  }
  ASSERT_FALSE(names.nick_of(carol));
  names.claim("carol", carol, trust);
  EXPECT_EQ(names.display_name(carol, trust), "carol · 0000");
  EXPECT_TRUE(names.needs_asking("carol", carol, trust));
  EXPECT_FALSE(names.needs_asking("carla", carol, trust));
  EXPECT_FALSE(names.needs_asking("cat", carol, trust));  // the relay's "nobody" was not forgotten
  names.answered("carol", carol, carol, trust, none);
  EXPECT_EQ(names.display_name(carol, trust), "carol");

  // However often it is forgotten, only the nick that was vouched for is asked about again, once each time.
  for (int time = 0; time < 3; ++time) {
    names.forget(carol);
    EXPECT_TRUE(names.needs_asking("carol", carol, trust)) << time;
    EXPECT_FALSE(names.needs_asking(fmt::format("carl{}", time), carol, trust)) << time;
    names.answered("carol", carol, std::nullopt, trust, none);  // meanwhile the nick is nobody's at the relay
    EXPECT_FALSE(names.needs_asking("carol", carol, trust)) << time;
    names.vouch("carol", carol);  // she takes it back, and the user's "/query carol" finds her
  }
}

TEST(RelayNames, AnAnswerAgainstAVerifiedKeyMovesNothingButIsKept) {
  VaultPlain vault;
  TrustRecords trust(vault);
  const std::string pat = account(3);
  trust.verify("pat", pat + std::string(96, '0'));
  RelayNames names;
  EXPECT_FALSE(names.answered("pat", eve, eve, trust, {}));
  EXPECT_FALSE(names.is_vouched("pat", eve, trust));
  EXPECT_TRUE(names.is_vouched("pat", pat, trust));
  EXPECT_TRUE(names.was_named("pat", eve));
  EXPECT_FALSE(names.was_named("pat", pat));
}

TEST(TrustRecords, ATypedRecordStaysUnconfirmedUntilAKeyMatchesIt) {
  VaultPlain vault;
  TrustRecords trust(vault);
  const std::string right = std::string(128, 'a');
  const std::string typo = std::string(127, 'a') + "b";
  trust.verify("cedar", typo);
  EXPECT_TRUE(trust.is_unconfirmed("cedar"));
  EXPECT_FALSE(trust.trust("cedar", right));  // a key that does not match records nothing
  EXPECT_TRUE(trust.is_unconfirmed("cedar"));
  trust.verify("cedar", right);
  EXPECT_TRUE(trust.trust("cedar", right));
  EXPECT_FALSE(trust.is_unconfirmed("cedar"));

  EXPECT_TRUE(trust.trust("dawn", right));  // first use
  trust.verify("dawn", right);
  EXPECT_FALSE(trust.is_unconfirmed("dawn"));
}

// An older vault did not note which verified records were typed before any key was seen.
TEST(TrustRecords, AnOlderVaultsVerifiedRecordThatNoKeyAtHandMatchesCountsAsTyped) {
  const std::string right = std::string(128, 'a');
  const std::string typo = std::string(127, 'a') + "b";
  const auto at_hand = [&](std::string_view fingerprint) { return fingerprint == right; };
  VaultPlain older{.tofu = {{"cedar", typo}, {"dawn", right}}, .verified = {"cedar", "dawn"}};
  TrustRecords trust(older);
  trust.settle_older_records(at_hand);
  EXPECT_TRUE(trust.is_unconfirmed("cedar"));
  EXPECT_FALSE(trust.is_unconfirmed("dawn"));

  VaultPlain newer{
      .tofu = {{"cedar", typo}}, .verified = {"cedar"}, .relays = {{"p", {.nick_by_account = {{own, "ann"}}}}}};
  TrustRecords kept(newer);
  kept.settle_older_records(at_hand);
  EXPECT_FALSE(kept.is_unconfirmed("cedar"));
}

TEST(RelayQueries, TheOldestStrangerGivesWayAndAnAnsweredOneNever) {
  RelayQueries queries;
  const auto took_part = [](const std::string& name) { return name == "kept"; };
  queries.open("kept", account(1000));
  EXPECT_THAT(queries.count_stranger(account(1000), took_part), IsEmpty());
  for (int n = 0; n < 32; ++n) {
    queries.open(account(n), account(n));
    EXPECT_THAT(queries.count_stranger(account(n), took_part), IsEmpty());
  }
  queries.open(account(32), account(32));
  EXPECT_THAT(queries.count_stranger(account(32), took_part), ElementsAre(account(0)));
  EXPECT_THAT(queries.forget_peer(account(0)), ElementsAre(account(0)));
  EXPECT_EQ(queries.strangers().size(), 32);
  EXPECT_EQ(queries.strangers().front(), account(1));

  queries.rename(account(1), "sam");
  EXPECT_EQ(queries.peer_of("sam"), account(1));
  EXPECT_FALSE(queries.peer_of(account(1)));
  EXPECT_TRUE(queries.names_another("sam", account(2)));
  EXPECT_EQ(queries.name_with(account(1), [](const std::string&) { return false; }), "sam");
}

// An older vault kept one record for all relays. Its vouched nicks may be any relay's answers, and go nowhere; its
// strangers go with their queries.
TEST(RelayRecords, AnOlderVaultsRecordGoesToTheRelaysThatListItsConversations) {
  VaultPlain vault{.query_account = {{"bob", account(5)}, {"cy", account(6)}},
                   .nick_by_account = {{account(5), "bob"}, {account(6), "cy"}},
                   .conversations_by_pin = {{"pa", {"#den", "bob"}}, {"pb", {"bob"}}}};
  const RelayRecords records = take_relay_records(vault, {account(5), account(6), account(7)}, "pc");
  EXPECT_THAT(records.at("pa").queries.peers(), ElementsAre(Pair("bob", account(5))));
  EXPECT_THAT(records.at("pb").queries.peers(), ElementsAre(Pair("bob", account(5))));
  EXPECT_THAT(records.at("pc").queries.peers(), ElementsAre(Pair("cy", account(6))));
  EXPECT_THAT(records.at("pa").queries.strangers(), ElementsAre(account(5)));
  EXPECT_THAT(records.at("pb").queries.strangers(), ElementsAre(account(5)));
  EXPECT_THAT(records.at("pc").queries.strangers(), ElementsAre(account(6)));
  for (const auto& [pin, record] : records) EXPECT_THAT(record.names.vouched(), IsEmpty()) << pin;
  EXPECT_THAT(vault.query_account, IsEmpty());
  EXPECT_THAT(vault.nick_by_account, IsEmpty());

  const TextMap<StoredRelay> stored = stored_relay_records(records);
  EXPECT_THAT(stored, UnorderedElementsAre(Pair("pa", _), Pair("pb", _), Pair("pc", _)));
  VaultPlain again{.relays = stored};
  const RelayRecords reloaded = take_relay_records(again, {}, "pa");
  EXPECT_EQ(stored_relay_records(reloaded), stored);
}

// The journal is stored as it always was: one list of each kind, each entry tagged with its relay's pin.
TEST(RelayRecords, TakeTheirBusinessOutOfTheJournalAndHandItBack) {
  const auto claim = [](std::string pin, std::string text) {
    return AwaitedClaim{.pin = std::move(pin), .nick = "n", .account = account(3), .conversation = "#c", .text = text};
  };
  StoredJournal stored{
      .unsent = {{.target = "#c"}, {.target = "#c", .server = "a:1"}, {.target = "#c", .server = "x:1"}},
      .announcements = {{.pin = "pa"}, {.pin = "pb"}, {.pin = "pa"}},
      .awaited_files = {{.pin = "pb", .conversation = "#c"}},
      .departures = {{.pin = "pb", .conversation = "#c"}}};
  for (const char* text : {"a1", "b1", "a2"}) stored.awaited_claims.add(claim(text[0] == 'a' ? "pa" : "pb", text));

  RelayRecords records;
  VaultPlain vault{.servers = {{.name = "a", .addr = "a:1", .pin = "pa"}}};
  const Journal shared = take_relay_business(records, stored, vault, "pa");
  // The last version kept where an unsent message's line stands by its relay's address.
  const auto place = [](std::optional<std::string> pin) { return UnsentMessage{.target = "#c", .pin = pin}; };
  EXPECT_EQ(shared.unsent, (std::vector{place(std::nullopt), place("pa"), place(unclaimed_relay)}));
  EXPECT_EQ(records.at("pa").announcements.size(), 2);
  EXPECT_THAT(records.at("pa").files, IsEmpty());
  EXPECT_THAT(records.at("pa").departures, IsEmpty());
  ASSERT_EQ(records.at("pa").claims.size(), 2);
  EXPECT_EQ(records.at("pa").claims[1].text, "a2");
  EXPECT_EQ(records.at("pb").files.size(), 1);
  EXPECT_EQ(records.at("pb").next_departure()->conversation, "#c");

  // A rename or a loss on one relay leaves the other's as it was.
  records.at("pb").rename("#c", "#d");
  records.at("pa").forget("#c");
  EXPECT_EQ(records.at("pa").claims.size(), 0);
  EXPECT_EQ(records.at("pb").claims[0].conversation, "#d");
  EXPECT_EQ(records.at("pb").files[0].conversation, "#d");

  records.at("pa").claims.add(claim("", "a3"));  // what a record keeps is tagged as it is written
  records.at("pa").departures.push_back({.conversation = "#e"});

  const StoredJournal again = stored_journal(shared, records);
  EXPECT_EQ(again.announcements.size(), 3);
  ASSERT_EQ(again.departures.size(), 2);
  EXPECT_EQ(again.departures[0].pin, "pa");
  EXPECT_EQ(again.departures[1].conversation, "#d");
  ASSERT_EQ(again.awaited_claims.size(), 2);
  EXPECT_EQ(again.awaited_claims[0].pin, "pa");
  EXPECT_EQ(again.awaited_claims[1].pin, "pb");
  RelayRecords reloaded;
  take_relay_business(reloaded, again, vault, "pa");
  EXPECT_EQ(reloaded.at("pb").files[0].pin, "pb");
  EXPECT_EQ(reloaded.at("pa").announcements.size(), 2);
}

// Each relay keeps the last pushes that it handed, whatever another hands after them. A journal of the last version
// kept one list for all relays, and each relay takes it: none can honestly hand again what another handed.
TEST(RelayRecords, EachRelayKnowsTheLastPushesThatItHanded) {
  const std::string last_version =
      R"({"unsent":[],"announcements":[],"awaited_files":[],"recent_pushes":["d1","d2"],"unheard_queries":[],)"
      R"("replaced_groups":[],"pending_joins_pin":"","departures":[{"pin":"pb","conversation":"#c","group_id":"g"}]})";
  struct Case {
    std::string_view what;
    std::string journal;
    TextMap<std::vector<std::string>> pushes;  // each relay's after the load, where it has any
  };
  const Case cases[] = {
      {"this version",
       R"({"unsent":[],"announcements":[],"awaited_files":[],"recent_pushes":[],"unheard_queries":[],)"
       R"("replaced_groups":[],"pending_joins_pin":"","pushes_by_pin":{"pa":["d1"],"pb":["d2"]}})",
       {{"pa", {"d1"}}, {"pb", {"d2"}}}},
      {"the last version: every relay with a record, and the current one",
       last_version,
       {{"pa", {"d1", "d2"}}, {"pb", {"d1", "d2"}}, {"pc", {"d1", "d2"}}}},
  };
  const auto pushes_of = [](const RelayRecords& records) {
    TextMap<std::vector<std::string>> pushes;
    for (const auto& [pin, record] : records) {
      if (!record.pushes.digests().empty())
        pushes[pin] = {record.pushes.digests().begin(), record.pushes.digests().end()};
    }
    return pushes;
  };
  for (const Case& test : cases) {
    VaultPlain vault{.relays = {{"pa", {.strangers = {account(4)}}}}};
    RelayRecords records = take_relay_records(vault, {}, "pc");
    take_relay_business(records, json::read<StoredJournal>(test.journal).value(), vault, "pc");
    EXPECT_EQ(pushes_of(records), test.pushes) << test.what;

    const StoredJournal again = stored_journal({}, records);
    EXPECT_THAT(again.recent_pushes, IsEmpty()) << test.what;
    RelayRecords reloaded;
    take_relay_business(reloaded, json::read<StoredJournal>(json::write(again)).value(), vault, "pc");
    EXPECT_EQ(pushes_of(reloaded), test.pushes) << test.what;
  }

  // Past the bound, the oldest push is forgotten, and only by the relay that handed so many.
  RelayRecords records;
  EXPECT_FALSE(records["pa"].pushes.is_repeat("a"));
  RecentPushes& busy = records["pb"].pushes;
  for (size_t n = 0; n <= RecentPushes::bound; ++n) ASSERT_FALSE(busy.is_repeat(fmt::format("b{}", n))) << n;
  EXPECT_TRUE(records["pa"].pushes.is_repeat("a"));
  EXPECT_TRUE(busy.is_repeat("b1"));
  EXPECT_TRUE(busy.is_repeat(fmt::format("b{}", RecentPushes::bound)));
  EXPECT_FALSE(busy.is_repeat("b0"));
  EXPECT_EQ(busy.digests().size(), RecentPushes::bound);
}

// A vault of the last version kept the channels that wait on one relay in a single list, and the journal named the
// relay, unless no relay had been in scope. The groups that a Welcome replaced it kept once for all.
TEST(RelayRecords, AnOlderVaultsWaitingChannelsGoToTheRelayThatTheJournalNames) {
  const std::string last_version =
      R"({"storage":[],"conversations":[],"history":[],"pins":{},"tofu":{},"pending_joins":["#lab"],)"
      R"("relays":{"pb":{"nick_by_account":{},"query_account":{"bob":"b0"},"strangers":[]}}})";
  for (const std::string& named : {"pa", "pb", ""}) {
    SCOPED_TRACE(named);
    VaultPlain vault = json::read<VaultPlain>(last_version).value();
    RelayRecords records = take_relay_records(vault, {}, "pc");
    take_relay_business(records, {.replaced_groups = {"g1"}, .pending_joins_pin = named}, vault, "pc");
    EXPECT_THAT(records.at(named.empty() ? "pc" : named).pending_joins, ElementsAre("#lab"));
    EXPECT_THAT(records.at("pc").replaced_groups, ElementsAre("g1"));
    EXPECT_THAT(records.at("pb").queries.peers(), ElementsAre(Pair("bob", "b0")));
    EXPECT_EQ(std::ranges::count_if(records, [](const auto& relay) { return !relay.second.pending_joins.empty(); }), 1);

    const TextMap<StoredRelay> stored = stored_relay_records(records);
    VaultPlain again{.relays = stored};
    RelayRecords reloaded = take_relay_records(again, {}, "pb");
    take_relay_business(reloaded, {}, again, "pb");
    EXPECT_EQ(stored_relay_records(reloaded), stored);
    // Else they would come back at every start, whatever the user left since.
    EXPECT_THAT(vault.pending_joins, IsEmpty());
    EXPECT_THAT(stored_journal({}, records).replaced_groups, IsEmpty());
  }
}

}  // namespace
}  // namespace mirelan::test
