// Making the link, losing it, and getting it back.
#include "base/base64.hpp"
#include "scene.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;

using Connect = Scene;

TEST_F(Connect, ShowsTheLinkInTheStatusUntilItIsLeft) {
  Person& alice = arrive("alice");
  StatusSnapshot status = alice.status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.link, LinkState::connected);
  EXPECT_EQ(status.tls_group, "SecP384r1MLKEM1024");
  EXPECT_EQ(status.tls_suite, "TLS_AES_256_GCM_SHA384");
  EXPECT_EQ(status.active, "#mirelan");
  EXPECT_THAT(status.servers, ElementsAre(SavedServer{relay.address(), relay.address(), relay.pin()}));

  alice.type("/quit");
  // Gives alice the chance to reconnect by herself; after "/quit" she must not.
  settle();
  status = alice.status();
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.link, LinkState::disconnected);
  EXPECT_EQ(status.tls_group, "none");
  EXPECT_EQ(status.active, "status");
  EXPECT_THAT(alice.log("status"), ElementsAre("sys: disconnected"));
}

TEST_F(Connect, TrustsOnlyThePinnedRelayAndRemembersOnlyAPinThatHeld) {
  Person& alice = person("alice");
  const auto connect = [&](std::string name, std::optional<std::string> pin) {
    return error_of(alice.finish(alice->connect(relay.address(), std::move(name), std::move(pin))));
  };
  EXPECT_EQ(connect("localhost", {}), "certificate pin required; pass the operator pin on first connect");
  // 127 digits instead of the 128 that a SHA-512 digest has in hex.
  EXPECT_EQ(connect("localhost", relay.pin().substr(1)), "certificate pin must be a SHA-512 hex digest");
  EXPECT_EQ(connect("not a name", relay.pin()), "invalid server name");
  EXPECT_THAT(connect("localhost", std::string(128, 'a')), HasSubstr("certificate pin mismatch"));
  // The wrong pin shows during the TLS handshake, so not even a login request went out.
  EXPECT_THAT(relay.tags(), IsEmpty());
  EXPECT_THAT(alice->saved_servers(), IsEmpty());

  EXPECT_EQ(connect("localhost", relay.pin()), "ok");
  // The relay was saved by the connect that succeeded. From then on another pin is refused
  // outright, and leaving the pin out, as below, uses the saved one.
  EXPECT_EQ(connect("localhost", std::string(128, 'a')),
            "this relay is saved with another certificate pin; remove it first");
  EXPECT_EQ(connect("localhost", {}), "ok");
}

// A connect that cannot succeed with what it was given leaves the link that stands, and what waits to go over it.
TEST_F(Connect, WhatTheUserGaveIsCheckedBeforeTheLinkIsLeft) {
  const auto [alice, bob] = arrive_in_order("alice", "bob");
  // The message is queued and not yet sent: it has to outlast every failed connect below.
  must(alice->send_message(LineKind::msg, "still here"));
  relay.forget_requests();
  // Nothing needs to listen here, since each of these cases has to fail before an address is
  // dialled.
  const std::string elsewhere = "127.0.0.1:9";
  // Includes the colon, so that it can be appended to a host.
  const std::string port = relay.address().substr(relay.address().rfind(':'));
  const std::string no_address = "relay needs host:port";
  // Each case spoils one argument and leaves the others valid. Of the addresses, a bare "::1" is
  // refused because its colons cannot be told from the one before the port, and brackets are
  // accepted around IPv6 addresses alone.
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {elsewhere, "localhost", relay.pin().substr(1), "certificate pin must be a SHA-512 hex digest"},
      {elsewhere, "localhost", std::string(128, 'g'), "certificate pin must be a SHA-512 hex digest"},
      {elsewhere, "not a name", relay.pin(), "invalid server name"},
      {relay.address(), "localhost", std::string(128, 'a'),
       "this relay is saved with another certificate pin; remove it first"},
      {"127.0.0.1", "localhost", relay.pin(), no_address},
      {"127.0.0.1:", "localhost", relay.pin(), no_address},
      {"127.0.0.1:port", "localhost", relay.pin(), no_address},
      {"127.0.0.1:0", "localhost", relay.pin(), no_address},
      {"127.0.0.1:65536", "localhost", relay.pin(), no_address},
      {"127.0.0.1:-1", "localhost", relay.pin(), no_address},
      {"::1" + port, "localhost", relay.pin(), no_address},
      {"[127.0.0.1]" + port, "localhost", relay.pin(), no_address},
      {port, "localhost", relay.pin(), no_address},
      {"[]" + port, "localhost", relay.pin(), no_address},
      {"no host" + port, "localhost", relay.pin(), no_address},
  };
  for (const auto& [addr, server_name, pin, error] : cases) {
    EXPECT_EQ(error_of(alice.finish(alice->connect(addr, server_name, pin))), error) << addr << " " << pin;
    // Saving a relay applies the same rule to the address as connecting to it.
    if (error == no_address) EXPECT_EQ(error_of(alice->save_server("", addr, pin)), error) << addr;
    EXPECT_EQ(alice.status().link, LinkState::connected);
  }
  // Alice has sent nothing at all, not even the queued message, so the link was neither left nor
  // used.
  EXPECT_THAT(relay.tags(alice.account()), IsEmpty());
  settle();
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> still here"));
  EXPECT_THAT(alice.troubles(), IsEmpty());
  EXPECT_EQ(alice.try_connect(relay), "ok");
}

TEST_F(Connect, ReachesARelayAtABracketedIPv6Address) {
  Person& alice = arrive("alice");
  // Port 0 lets the system choose a free one; address() then gives the actual port.
  TestRelay six(RelayMode::sync, "[::1]:0");
  ASSERT_THAT(six.address(), StartsWith("[::1]:"));
  // Saving it also makes it the relay that connect_default goes to, ahead of the one alice is
  // connected to.
  must(alice->save_server("six", six.address(), six.pin()));
  EXPECT_TRUE(must(alice.finish(alice->connect_default())));
  EXPECT_TRUE(alice.status().connected);
  EXPECT_EQ(alice.status().server, six.address());
}

// A relay that the user made current, and where nothing listens, is tried again and again: the user is told why once.
TEST_F(Connect, AReconnectThatFailsSaysWhyOnceWhileItRepeats) {
  Person& alice = arrive("alice");
  TestRelay other(RelayMode::sync);
  // Stopped only after it had an address, so connections to that port are refused at once instead
  // of timing out.
  other.stop();
  must(alice->save_server("other", other.address(), other.pin()));
  EXPECT_THAT(alice.try_connect(other), HasSubstr("refused"));
  alice.beat();
  // Taken after the first failed attempt, which may save its message; the three that follow must
  // not write the file again.
  const auto saved_at = std::filesystem::last_write_time(alice.state_path());
  for (int attempt = 0; attempt < 3; ++attempt) alice.beat();
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);
  EXPECT_EQ(std::filesystem::last_write_time(alice.state_path()), saved_at) << "an attempt that fails again saves";
  const Lines told = alice.log("status");
  ASSERT_THAT(told, ElementsAre(StartsWith("fail: could not reconnect: io: ")));
  EXPECT_THAT(told[0], HasSubstr("refused"));

  // Comes back at the same address, which alice has kept trying.
  other.restart();
  alice.beat();
  EXPECT_EQ(alice.status().link, LinkState::connected);
  EXPECT_THAT(alice.log("status"), ElementsAre("sys: reconnected")) << "the failures stay with the relay before";
  alice.connect(relay);
  EXPECT_THAT(alice.log("status"), ElementsAre(told[0]));
}

TEST_F(Connect, FailsWhenTheLoginGoesAstray) {
  Person& alice = person("alice");
  // Each script spoils the login one step later: the greeting, the nonce in it, the kind of the
  // answer to Auth, and finally a refusal.
  relay.greet_once({server_msg::Pong{}});
  EXPECT_EQ(alice.try_connect(relay), "expected challenge, got Pong");
  relay.greet_once({server_msg::Challenge{"abc"}});
  EXPECT_EQ(alice.try_connect(relay), "bad nonce");
  relay.once<client_msg::Auth>(Verdict::answer({server_msg::Ok{}}));
  EXPECT_EQ(alice.try_connect(relay), "expected auth reply, got Ok");
  relay.once<client_msg::Auth>(Verdict::refuse("go away"));
  EXPECT_EQ(alice.try_connect(relay), "go away");

  settle();
  EXPECT_FALSE(alice.status().connected) << "a link that never stood is not tried again";
  // Each script was good for one use, so the relay now answers normally and the earlier failures
  // have left nothing behind.
  EXPECT_EQ(alice.try_connect(relay), "ok");
}

TEST_F(Connect, ALinkThatNeverCameUpIsNotShownAsConnecting) {
  Person& alice = person("alice");
  relay.stop();
  EXPECT_NE(alice.try_connect(relay), "ok");
  EXPECT_EQ(alice.status().link, LinkState::disconnected);

  relay.restart();
  // This time the TLS link does come up and the login fails on it, so the group already negotiated
  // must disappear from the status again.
  relay.greet_once({server_msg::Pong{}});
  EXPECT_EQ(alice.try_connect(relay), "expected challenge, got Pong");
  StatusSnapshot status = alice.status();
  EXPECT_EQ(status.link, LinkState::disconnected);
  EXPECT_EQ(status.tls_group, "none");

  // The contrast: a link that once stood and is then lost is retried.
  alice.connect(relay);
  relay.stop();
  alice.beat();
  // A failed attempt to reconnect is no error of the beat itself.
  EXPECT_EQ(alice.try_beat(), "ok");
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);
}

TEST_F(Connect, ARefusedNickEndsTheSession) {
  arrive("alice");
  // Another account that wants the same nick.
  Person& second = person("alice");
  EXPECT_THAT(second.try_connect(relay), HasSubstr("already in use"));
  settle();
  // Trying again with the same nick would fail the same way, so the link is given up instead of
  // being retried.
  EXPECT_EQ(second.status().link, LinkState::disconnected);

  // Without a link the new nick is just noted, and claimed at the next login.
  second.type("/nick alicia");
  EXPECT_EQ(second.try_connect(relay), "ok");
}

TEST_F(Connect, ALinkLostOverTheNickIsTriedAgain) {
  Person& alice = arrive("alice");
  relay.cut_links();
  alice.beat();
  // The reconnect gets through the login and loses the link at the nick. That is a lost link and
  // not a refusal, so alice must go on trying.
  relay.once<client_msg::ClaimNick>(Verdict::cut_before());
  alice.beat();
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);

  alice.beat();
  EXPECT_EQ(alice.status().link, LinkState::connected);
  EXPECT_THAT(alice.troubles(), ElementsAre(link_lost, "status: could not reconnect: io: early eof"));
}

// Every login publishes a key package, and a relay that drops every link would otherwise fill the state file.
TEST_F(Connect, KeepsOnlyTheNewestKeyPackagesHoweverOftenItLogsIn) {
  Person& alice = arrive("alice");
  for (int login = 0; login < 40; ++login) {
    relay.cut_links();
    // The first beat notices the cut and the second logs in again.
    alice.beat();
    alice.beat();
    ASSERT_EQ(alice.status().link, LinkState::connected);
  }
  const std::vector<client_msg::PublishKeyPackage> published =
      relay.sent<client_msg::PublishKeyPackage>(alice.account());
  // Must stop the test if it fails, because the index published.size() - 32 below relies on it.
  ASSERT_GT(published.size(), 40);

  const Identity saved = alice.saved_identity();
  const auto& pairs = saved.provider.key_store.pairs();
  EXPECT_EQ(std::ranges::count_if(pairs,
                                  [](const auto& pair) { return text_of(pair.first).starts_with("mls/key-package/"); }),
            32);
  RawClient stranger;
  // A stranger adds alice to a group with the given package. She can open the resulting Welcome
  // only while she still holds the private part of that package.
  const auto welcome_for = [&](const client_msg::PublishKeyPackage& package) {
    ConversationGroup group = must(mls_create_group(stranger.identity, "", Bytes(32, 7), unix_now()));
    return must(mls_add_member(group, stranger.identity, from_base64(package.package).value(), unix_now())).welcome;
  };
  EXPECT_EQ(error_of(mls_stage_welcome(saved, welcome_for(published.front()))),
            "mls: staged welcome: the Welcome is for no key package that we hold");
  // The oldest of the 32 that are kept: with 41 published, for instance, index 9, while indexes 0
  // to 8 are gone.
  EXPECT_EQ(error_of(mls_stage_welcome(saved, welcome_for(published[published.size() - 32]))), "ok");
  EXPECT_EQ(error_of(mls_stage_welcome(saved, welcome_for(published.back()))), "ok");
}

TEST_F(Connect, SucceedsWithoutTheDefaultChannel) {
  Person& alice = person("alice");
  relay.once<client_msg::GroupStatus>(Verdict::refuse("not today"));
  EXPECT_EQ(alice.try_connect(relay), "ok");
  // The connect itself succeeds; the failure is reported to the user separately.
  EXPECT_THAT(alice.troubles(), ElementsAre("status: could not join #mirelan: not today"));
}

TEST_F(Connect, TriesAgainAtMostEveryThreeSeconds) {
  Person& alice = arrive("alice");
  relay.cut_links();
  alice.beat();
  relay.once<client_msg::Auth>(Verdict::refuse("busy"));
  // The first attempt is made at once and meets the refusal, which starts the three seconds.
  EXPECT_EQ(alice.try_beat(0ms), "ok");
  // 2999 ms later it is still too early. The refusal is used up, so an attempt now would succeed
  // and the next check would find alice connected.
  EXPECT_EQ(alice.try_beat(2999ms), "ok");
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);
  // Completes the 3000 ms, and the attempt goes through.
  EXPECT_EQ(alice.try_beat(1ms), "ok");
  EXPECT_EQ(alice.status().link, LinkState::connected);
}

// On a link that stayed up, the reply that is still to come would be taken for the next request's.
TEST_F(Connect, AFrameThatCannotBeReadEndsTheLink) {
  Person& alice = arrive("alice");
  // Half a JSON object arrives ahead of the reply that the command is waiting for.
  relay.once<client_msg::ClaimNick>(Verdict::push({Frame::payload("{")}));
  EXPECT_THAT(alice.try_type("/nick alicia"), StartsWith("json: "));
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);
  settle();
  EXPECT_THAT(alice.log("status"), ElementsAre("warn: connection lost, reconnecting", "sys: reconnected"));
}

TEST_F(Connect, AReplyThatNeverComesEndsTheLink) {
  Person& alice = person("alice", {.link_deadline = 3s});
  relay.once<client_msg::ClaimNick>(Verdict::stall());
  EXPECT_THAT(alice.try_connect(relay), HasSubstr("timed out"));
  // The nick is claimed after the login, so this link had stood and is tried again.
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);
}

// Pushes may come ahead of a reply, but neither for ever nor without end: a relay could hold every command so.
TEST_F(Connect, PushesThatKeepTheReplyAwayEndTheLink) {
  // The payload size is set separately from the number, so that either bound can be exceeded
  // without the other.
  const auto pushes = [](size_t count, size_t size) {
    return std::vector<Frame>(count, server_msg::Direct{std::string(32, 'a'), std::string(size, 'A'), "direct"});
  };
  // Ann gets a push every 100 ms, each well within the link's 3 s, but together they outlast the
  // 500 ms allowed for a reply. Bea gets nine pushes where eight are allowed. Cat gets just four,
  // whose 120,000 bytes exceed 100,000.
  const std::tuple<std::string, ReplyBounds, Verdict, std::string> cases[] = {
      {"ann", {.deadline = 500ms}, Verdict::trickle(pushes(20, 100), 100ms), "timed out waiting for reply"},
      {"bea", {.pushes = 8}, Verdict::answer(pushes(9, 100)), "too many pushes before the reply"},
      {"cat", {.bytes = 100'000}, Verdict::answer(pushes(4, 30'000)), "too many pushes before the reply"},
  };
  for (const auto& [nick, bounds, verdict, error] : cases) {
    Person& someone = arrive(nick, {.link_deadline = 3s, .reply_bounds = bounds});
    // Armed after the arrival, whose own login also claims a nick and would use the verdict up.
    relay.once<client_msg::ClaimNick>(verdict);
    EXPECT_EQ(someone.try_type("/nick " + nick + "2"), error);
    EXPECT_EQ(someone.status().link, LinkState::reconnecting) << nick;
    // One beat to notice the loss, one to reconnect.
    someone.beat();
    someone.beat();
    EXPECT_THAT(someone.log("status"), ElementsAre("warn: connection lost, reconnecting", "sys: reconnected"));
    EXPECT_THAT(someone.troubles(), ElementsAre(link_lost));
  }
}

TEST_F(Connect, ReconnectingKeepsAChannelThatNoCommandHasSaved) {
  Person& alice = arrive("alice");
  // Called directly instead of typed, so no command has saved the state when the next connect
  // replaces the session.
  must(alice.finish(alice->create_channel("ops")));
  alice.connect(relay);
  EXPECT_THAT(alice.status().channels, ElementsAre("#mirelan", "#ops"));

  // The link breaks as alice subscribes to the new channel. The command fails, yet the channel
  // must be there once she has reconnected.
  relay.once<client_msg::Subscribe>(Verdict::cut_before());
  EXPECT_NE(alice.try_type("/create dev"), "ok");
  settle();
  EXPECT_THAT(alice.status().channels, ElementsAre("#dev", "#mirelan", "#ops"));
}

TEST_F(Connect, AKnockOutlastsADisconnectButDoesNotFollowToAnotherRelay) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  alice.type("/create ops");
  alice.type("/create dev");
  bob.type("/join #dev");
  // Bob leaves while his knock is open, and the invite that lets him in arrives during his
  // absence.
  bob.type("/quit");
  alice.type("/invite bob");
  bob.connect(relay);
  EXPECT_TRUE(bob.status().waiting_for_key);
  settle();
  EXPECT_TRUE(can_talk("#dev", {alice, bob}));

  // This knock stays open when he changes relays, and the other relay must not hear of it.
  bob.type("/join #ops");
  TestRelay other(RelayMode::sync);
  bob.connect(other);
  EXPECT_THAT(bob.status().channels, ElementsAre("#mirelan"));
  EXPECT_EQ(other.sent<client_msg::JoinRequest>().size(), 0);
}

TEST_F(Connect, EachRelayHasItsOwnConversationsHistoryAndQueue) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  gather("#ops", alice, {bob});
  // Queued but not sent before the link is cut, so it must neither go to the other relay nor be
  // forgotten.
  alice.type("/msg #mirelan for this relay only");
  // Would open a query from mallory if it were applied.
  const std::string opening = to_base64(bytes_of(write_direct_envelope({.t = "query", .from_nick = "mallory"})));
  relay.once<client_msg::ClaimNick>(
      Verdict::answer({server_msg::Direct{std::string(32, 'f'), opening, "direct"}, server_msg::Error{"no"}}));
  EXPECT_EQ(alice.try_type("/nick alicia"), "no");  // which leaves the push unapplied
  relay.cut_links();
  alice.beat();

  TestRelay other(RelayMode::fetch);
  alice.connect(other);
  alice.beat();
  // Neither the queued message nor a typing notice has reached the other relay.
  EXPECT_EQ(other.sent<client_msg::Fanout>().size() + other.sent<client_msg::Typing>().size(), 0);
  EXPECT_THAT(alice.status().channels, ElementsAre("#mirelan"));
  EXPECT_THAT(alice.status().queries, IsEmpty());
  EXPECT_THAT(alice.log("#mirelan"), ElementsAre("sys: created public channel"));

  alice.connect(relay);
  // Back at the first relay, alice is told in the channel that her message was not delivered.
  EXPECT_EQ(alice.last_line("#mirelan"), undelivered_line);
  settle();
  EXPECT_TRUE(can_talk("#ops", {alice, bob}));
}

TEST_F(Connect, NothingOfOneRelayFollowsToAnother) {
  const auto [alice, bob] = arrive_in_order("alice", "bob");
  bob->set_typing(true);
  alice->set_typing(true);
  settle();
  alice.type("/create dev");
  alice.type("/create ops");
  alice.type("/invite bob");
  bob.type("/join #dev");
  // Builds up one of each kind: an open invite, a knock that nobody has answered, other people
  // online, and typing on both sides.
  bob->set_typing(true);
  settle();
  StatusSnapshot status = bob.status();
  // Asserted first, because the empty lists after the move mean something only if these were
  // filled before.
  ASSERT_THAT(status.invites, ElementsAre("#ops"));
  ASSERT_THAT(status.online, ElementsAre(alice.account(), bob.account()));
  ASSERT_TRUE(status.waiting_for_key);

  TestRelay other(RelayMode::sync);
  bob.connect(other);
  bob.beat();
  status = bob.status();
  EXPECT_EQ(status.pin, other.pin());
  EXPECT_THAT(status.channels, ElementsAre("#mirelan"));
  EXPECT_FALSE(status.waiting_for_key);
  EXPECT_THAT(status.invites, IsEmpty());
  // Bob sees himself there and nobody from the first relay.
  EXPECT_THAT(status.online, ElementsAre(bob.account()));
  EXPECT_THAT(status.typing, IsEmpty());
  EXPECT_EQ(other.sent<client_msg::JoinRequest>().size() + other.sent<client_msg::Typing>().size(), 0);
}

}  // namespace
}  // namespace mirelan::test
