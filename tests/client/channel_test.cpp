// Creating, joining and leaving channels, admitting others, and invites.
#include <fmt/format.h>

#include "attachment/sealing.hpp"
#include "base/base64.hpp"
#include "base/hex.hpp"
#include "scene.hpp"
#include "vault/vault_files.hpp"

namespace mirelan::test {
namespace {

// Rewrites the user's state file as the last version stored it: the channels that wait on one relay in a single list,
// which the journal names, and the groups that a Welcome replaced in one list for all relays.
void store_as_last_version(const Person& user, const std::string& joins_pin) {
  // The vault file, opened with the passphrase, holds the key that the state file is sealed with.
  const Secret files_key =
      from_secret_hex(must(open_vault_file(user.vault_path(), passphrase)).plain.files_key.value()).value();
  VaultPlain state = must(load_state_file(user.vault_path(), files_key)).value();
  // Identity and storage are moved out of the state, because write_state_file takes the identity
  // as an argument of its own.
  Identity identity = must(restore_identity(*std::exchange(state.identity, {}), std::exchange(state.storage, {})));
  StoredJournal journal = must(load_journal(identity.provider.key_store));
  journal.pending_joins_pin = joins_pin;
  // The single list has room for one relay's joins, so those of any relay other than joins_pin are
  // dropped. Replaced groups of all relays are merged.
  for (auto& [pin, relay] : state.relays) {
    if (pin == joins_pin) state.pending_joins = relay.pending_joins;
    relay.pending_joins.clear();
    journal.replaced_groups.insert(relay.replaced_groups.begin(), relay.replaced_groups.end());
    relay.replaced_groups.clear();
  }
  // The journal lives in the identity's key store, so it has to be stored before the identity is
  // written out.
  store_journal(identity.provider.key_store, journal);
  must(write_state_file(user.vault_path(), files_key, identity, state));
}

using Channel = SceneInMode;
RUN_IN_BOTH_MODES(Channel);

TEST_P(Channel, ACommitOrWelcomeThatTheLinkCutOffGoesFirstOnTheNext) {
  Person& alice = arrive("alice");
  People all{alice, arrive("bob")};
  // The caller has armed a cut for the Commit (fanout) or the Welcome (direct). Alice's first beat
  // runs into it while she admits the newcomer, and her second logs in again and must repeat the
  // lost request ahead of other work.
  const auto admit_over_a_cut = [&](std::string_view nick, const char* repeated) {
    all.emplace_back(person(nick)).get().connect(relay);
    alice.beat();
    relay.forget_requests();
    alice.beat();
    // Index 0 is the login itself, so index 1 is the first thing sent on the new link.
    EXPECT_EQ(relay.tags().at(1), repeated) << "straight after the login";
    settle();
    // The list keeps growing, so dave's round also checks that carol is still in step.
    EXPECT_TRUE(can_talk("#mirelan", all));
  };
  relay.once<client_msg::Fanout>(Verdict::cut_before());
  admit_over_a_cut("carol", "fanout");
  relay.once<client_msg::Direct>(Verdict::cut_before());
  admit_over_a_cut("dave", "direct");
}

TEST_P(Channel, LeavingAndJoiningAtOnceStartsAfresh) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  bob.type("/part");
  bob.type("/join #mirelan");
  settle();
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
  // The group starts at epoch 0: admitting bob makes it 1, removing him 2 and admitting him again
  // 3.
  EXPECT_EQ(alice.status().epoch, 3) << "one removal and one more admission";
}

TEST_P(Channel, AMemberWhoLostItsKeysGetsBackInByLeavingAndJoining) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  // The state file holds the group keys. The vault file stays, so bob returns with the same
  // account but can no longer read the channel.
  std::filesystem::remove(bob.state_path());
  bob.restart();
  // This relay takes a member's knock for a fresh start. Others need to be told.
  relay.script([](const Request& request) {
    return request.as<client_msg::JoinRequest>() ? Verdict::answer({server_msg::Ok{}}) : Verdict::pass();
  });
  bob.connect(relay);
  bob.type("/part");
  settle();
  // The departure has to reach alice and be committed before bob knocks again; otherwise she would
  // still have him in the group.
  EXPECT_THAT(alice.status().name_accounts, ElementsAre(alice.account()));

  relay.script({});
  bob.type("/join #mirelan");
  settle();
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

TEST_P(Channel, AMemberWhoIsRemovedWithoutHavingLeftKnocksAgain) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  // Alice is told that bob left and removes him, though he asked for nothing. The second waiting
  // line in his log is the knock he then makes by himself.
  feign_departure(alice, channel_id("#mirelan"), bob);
  settle();
  EXPECT_THAT(bob.log("#mirelan"), ElementsAre(waiting_line, "sys: joined", waiting_line, "sys: joined"));
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

TEST_P(Channel, AnInviteCanBeDeclined) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  alice.type("/create ops");
  alice.type("/invite bob");
  settle();
  const auto decline = [&] { return error_of(bob.finish(bob->decline_invite("ops"))); };
  // A refusal by the relay must leave the invite open, so that it can be declined again.
  relay.once<client_msg::DeclineInvite>(Verdict::refuse("later"));
  EXPECT_EQ(decline(), "later");
  EXPECT_THAT(bob.status().invites, ElementsAre("#ops"));

  EXPECT_EQ(decline(), "ok");
  EXPECT_EQ(decline(), "that invite is no longer open");
  settle();
  EXPECT_THAT(bob.status().invites, IsEmpty());
}

class Channels : public Scene {
 protected:
  Person& alice = arrive("alice");
};

// The cases run in one session and build on each other. "/query bob" makes a private conversation
// the active one, which is why the "/invite bob" after it finds no channel, and "/create mirelan"
// brings alice back to the channel she is already in.
TEST_F(Channels, CommandsSayWhyTheyFail) {
  Person& bob = arrive("bob");
  bob.type("/create taken");
  const std::string channel_rule = "channel must look like #lobby using lowercase letters, digits, _ or -";
  const std::pair<const char*, std::string> cases[] = {
      {"/create Ops", channel_rule},
      {"/join taken", channel_rule},
      {"/create taken", "that channel already exists; join it if you were invited"},
      {"/join #nowhere", "that channel does not exist; create it, or ask for an invite"},
      {"/invite alice", "you are already in this channel"},
      {"/invite 9", "nick must be 2-24 chars, start with a letter, and use letters, digits, _ or -"},
      {"/query bob", "ok"},
      {"/invite bob", "open a channel before inviting someone"},
      {"/create mirelan", "ok"},
  };
  for (const auto& [line, outcome] : cases) EXPECT_EQ(alice.try_type(line), outcome) << line;
  // Neither the failed commands nor creating a channel she is in has added an entry.
  EXPECT_THAT(alice.status().channels, ElementsAre("#mirelan"));

  EXPECT_EQ(alice.try_type("/invite carol"), "nobody is using the nickname carol");
}

TEST_F(Channels, WhoLosesTheRaceToCreateOneKnocksInstead) {
  Person& bob = arrive("bob");
  bob.type("/create ops");
  // Bob's channel exists, but the relay denies it once. Alice therefore goes on to register the
  // group and learns just then that she came second.
  relay.once<client_msg::GroupStatus>(Verdict::answer({server_msg::GroupStatus{.exists = false}}));
  alice.type("/create ops");
  alice.type("anyone?");
  // What she typed while waiting is not shown, since she has no key to send it with.
  EXPECT_THAT(alice.log("#ops"), ElementsAre(waiting_line));
  EXPECT_FALSE(alice.status().can_invite);
}

TEST_F(Channels, AWaitingDefaultChannelThatTheRelayForgotIsStartedAgain) {
  Person& bob = person("bob");
  bob.connect(relay);
  // Alice holds the real #mirelan, so both answers are scripted: the group is unknown, and
  // registering it succeeds. Bob, who was waiting to be let in, then starts it himself.
  relay.once<client_msg::GroupStatus>(Verdict::answer({server_msg::GroupStatus{.exists = false}}));
  relay.once<client_msg::RegisterGroup>(Verdict::answer({server_msg::GroupRegistered{.created = true}}));
  bob.beat();
  EXPECT_THAT(bob.log("#mirelan"), ElementsAre(waiting_line, "sys: created public channel"));
}

TEST_F(Channels, LeavingErasesTheGroupsKeys) {
  alice.type("/create ops");
  // Looks in the saved identity rather than the running session, so it shows what would survive a
  // restart.
  const auto is_stored = [&] {
    return must(mls_load_group(alice.saved_identity(), "#ops", channel_group_id_v2(relay.pin(), "#ops"))).has_value();
  };
  // While the relay has not accepted the departure, the keys must stay, or alice would be a member
  // who cannot read.
  relay.once<client_msg::PartNotice>(Verdict::refuse("stay"));
  EXPECT_EQ(alice.try_type("/part"), "stay");
  EXPECT_TRUE(is_stored());
  alice.type("/part");
  EXPECT_FALSE(is_stored());
  EXPECT_EQ(alice.status().active, "status");
}

TEST_F(Channels, LeavingNeedsTheRelayEvenAfterADisconnect) {
  Person& bob = arrive("bob");
  alice.type("/query bob");
  alice.type("/quit");
  // After a disconnect the channel and the query are both still there; a refused "/part" must not
  // drop either, as the exchange after reconnecting shows.
  EXPECT_EQ(alice.try_type("/part #mirelan"), "not connected");
  EXPECT_EQ(alice.try_type("/part bob"), "not connected");

  alice.connect(relay);
  EXPECT_TRUE(can_talk(alice, bob));
}

// Whatever the user does on another relay meanwhile, a join that waits here takes the Welcome that a keyholder sends,
// before or after the user is back.
TEST_F(Channels, AJoinThatWaitsOutlastsAVisitToAnotherRelay) {
  TestRelay other(RelayMode::sync);
  struct Visit {
    const char* what;
    std::function<void(Person&, const std::string& channel)> there;
    // True if alice sends the Welcome while bob is away, so that it waits for him at the relay;
    // false if she does so after his return.
    bool admitted_meanwhile;
  };
  const Visit visits[] = {
      {"a visit", [](Person&, const std::string&) {}, true},
      {"a restart there", [](Person& user, const std::string&) { user.restart(); }, false},
      {"a restart there into the last version",
       [&](Person& user, const std::string&) {
         // The pin is that of the relay where the join waits, not of the one bob is visiting.
         store_as_last_version(user, relay.pin());
         user.restart();
       },
       false},
      {"leaving a channel of the same name there",
       [](Person& user, const std::string& channel) {
         user.type("/create " + channel);
         user.type("/part " + channel);
       },
       false},
  };
  Person& bob = arrive("bob");
  int count = 0;
  for (const Visit& visit : visits) {
    SCOPED_TRACE(visit.what);
    // Each visit gets a channel of its own, #lab1 to #lab4, so one that fails cannot disturb the
    // next.
    const std::string channel = fmt::format("#lab{}", ++count);
    alice.type("/create " + channel);
    alice.type("/invite " + bob.nick());
    bob.type("/join " + channel);
    ASSERT_EQ(bob.last_line(channel), waiting_line);

    bob.connect(other);
    bob.beat();
    visit.there(bob, channel);
    if (visit.admitted_meanwhile) alice.beat();
    bob.connect(relay);
    // Without a Welcome yet, the join must still be shown as waiting on return. In the other case
    // it may already be done.
    if (!visit.admitted_meanwhile) {
      EXPECT_THAT(bob.status().channels, Contains(channel));
      EXPECT_TRUE(bob.status().waiting_for_key);
    }
    settle();
    // Exactly one such line: the join is completed, and not a second time.
    const bool admitted = std::ranges::count(bob.log(channel), "sys: joined") == 1;
    EXPECT_TRUE(admitted);
    if (admitted) EXPECT_TRUE(can_talk(channel, {alice, bob}));
  }
}

TEST_F(Channels, OneThatIsTooLargeForAWelcomeTakesNobodyMore) {
  std::vector<std::string> knockers;
  for (int i = 0; i < 70; ++i) {
    Identity knocker = must(create_identity("knocker"));
    knockers.push_back(own_account_id(knocker));
    // The packages are genuine, because alice builds real Commits and Welcomes from them. The
    // relay does not know these accounts, so their packages and the delivery of each Welcome are
    // answered by script.
    const std::string package = to_base64(must(build_key_package(knocker, unix_now())));
    relay.once<client_msg::FetchKeyPackage>(Verdict::answer({server_msg::KeyPackage{.package = package}}));
    relay.once<client_msg::Direct>(Verdict::answer({server_msg::Ok{}}));
  }
  relay.once<client_msg::Sync>(Verdict::answer({server_msg::Snapshot{.joins = {{channel_id("#mirelan"), knockers}}}}));
  relay.forget_requests();
  alice.beat();
  const size_t admitted = relay.sent<client_msg::Direct>().size();
  relay.forget_requests();

  // The Welcome grows with the group, so admissions succeed up to some size and then fail. The
  // exact number depends on encoding sizes, hence a lower bound.
  EXPECT_GT(admitted, 50);
  // Alice herself is the one extra name.
  EXPECT_EQ(alice.status().names.size(), 1 + admitted) << "nobody is a member without a Welcome";
  EXPECT_THAT(alice.troubles(), Contains(testing::EndsWith("frame too large")).Times(70 - admitted));
  // Each admission moves the epoch on by one from 0, so a refused one has left no Commit behind.
  EXPECT_EQ(alice.status().epoch, admitted);
}

// A removal that we did not ask for, which the relay may have feigned, is no departure: we knock again, and what waited
// to be shown in the channel still shows.
TEST_F(Channels, LinesThatWaitOutlastARemovalThatWasNotAskedFor) {
  Person& bob = arrive("bob");
  Impostor& eve = infiltrate();
  // Nobody has claimed "zed", so bob must ask the relay about the nick before he shows the line.
  eve.say({.kind = "msg", .nick = "zed", .text = "waits"});
  bob.type("/msg #mirelan mine");  // which takes the heartbeat's one more request, so that the question waits
  bob.beat();
  // The rest proves nothing unless the line is still waiting here.
  ASSERT_THAT(bob.chat("#mirelan"), Not(Contains(HasSubstr("waits"))));

  const GroupAccounts departure{channel_id("#mirelan"), {bob.account()}};
  // Adds bob's supposed departure to an otherwise genuine answer, and just to the one that alice
  // gets.
  const auto add_it = [=](ServerMsg& reply) { std::get<server_msg::Snapshot>(reply).parts.push_back(departure); };
  relay.once<client_msg::Sync>(Verdict::rewrite(add_it), alice.account());
  alice.beat();
  settle();
  EXPECT_THAT(bob.log("#mirelan"), Contains(waiting_line));
  // Matches however the unconfirmed nick itself is displayed.
  EXPECT_THAT(bob.chat("#mirelan"), Contains(HasSubstr("> waits")));
  EXPECT_TRUE(can_talk("#mirelan", {alice, bob}));
}

// A line and a file under a nick that the relay has still to be asked about wait for its answer as the user leaves.
// They go with the channel, also when the relay hears of the departure only after a restart.
class LeavingWhileLinesWait : public Scene, public testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(, LeavingWhileLinesWait, testing::Bool(),
                         [](const auto& info) { return info.param ? "after_a_restart" : "at_once"; });

TEST_P(LeavingWhileLinesWait, ShowsNeitherAndFetchesNoFile) {
  Person& alice = arrive("alice");
  Impostor& eve = infiltrate();
  const SealedAttachment note = must(seal_attachment("note.txt", "", Bytes{'h', 'i'}));
  // The file can really be fetched, so the absence of a fetch below is due to leaving and not to a
  // missing blob.
  eve.ask(client_msg::PutBlob{.blob_id = note.meta.id, .seq = 0, .last = true, .data = to_base64(note.sealed)});
  eve.say({.kind = "msg", .nick = "zed", .text = "waits"});
  eve.say({.kind = "file", .nick = "zed", .file = note.meta});
  alice.type("/msg #mirelan mine");  // which takes the heartbeat's one more request, so that the question waits
  alice.beat();
  ASSERT_THAT(alice.chat("#mirelan"), ElementsAre("<alice> mine"));

  // From here on, what alice sends is counted from the departure alone.
  relay.forget_requests();
  if (GetParam()) {
    // The notice is lost with the link, so the departure has to survive the restart and be
    // reported on the next login.
    relay.once<client_msg::PartNotice>(Verdict::cut_before());
    EXPECT_NE(alice.try_type("/part #mirelan"), "ok");
    alice.restart();
    alice.connect(relay);
  } else {
    alice.type("/part #mirelan");
  }
  settle();
  EXPECT_THAT(alice.log("#mirelan"), Contains("sys: left"));
  // Her own line stays in the history; leaving discards just what was still waiting.
  EXPECT_THAT(alice.chat("#mirelan"), ElementsAre("<alice> mine"));
  EXPECT_THAT(relay.sent<client_msg::GetBlob>(alice.account()), IsEmpty());
  EXPECT_THAT(relay.sent<client_msg::LookupNick>(alice.account()), IsEmpty());
}

}  // namespace
}  // namespace mirelan::test
