// The saved relays, invites to one, and the choice of the relay to connect to.
#include "scene.hpp"

namespace mirelan::test {
namespace {

using RelayList = Scene;

// A pin is a SHA-512 digest in hex, hence 128 characters. The second spells the same digits in
// upper case, so an entry that compares equal to the first shows that pins are stored in lower
// case.
const std::string pin(128, 'a');
const std::string loud_pin(128, 'A');
const std::string other_pin(128, 'b');
const std::string repinned = "this relay is saved with another certificate pin; remove it first";

TEST_F(RelayList, ReadsBothFormsOfAnInvite) {
  Person& alice = person("alice");
  // The link form is trimmed, skips slashes before the query and parameters it doesn't know, and
  // reads plus as a space but leaves %20 as written. Of two pins the last counts, and without a
  // name the address serves as one. The plain form splits at Unicode spaces too, here U+2003, and
  // ignores words after the pin.
  const std::pair<std::string, SavedServer> cases[] = {
      {" mirelan://a:1//?x=y&name=My+Relay%20&pin=" + loud_pin + "\n", {"My Relay%20", "a:1", pin}},
      {"mirelan://b:1?pin=" + other_pin + "&pin=" + pin, {"b:1", "b:1", pin}},
      {"c:1\u2003" + loud_pin + " and more", {"c:1", "c:1", pin}},
  };
  for (const auto& [invite, server] : cases) {
    EXPECT_EQ(must(alice->add_invite(invite)), server) << invite;
    // An accepted invite goes to the end of the list and becomes the current relay at once, with
    // no connect in between.
    EXPECT_EQ(alice->saved_servers().back(), server);
    EXPECT_EQ(alice.status().server, server.addr);
  }
}

TEST_F(RelayList, RefusesWhatNamesNoRelayOrNoPin) {
  Person& alice = person("alice");
  // The message tells which check refused: "host:port" has its colon, so it gets past the invite's
  // own check and fails the relay's, as does an address with several colons. The scheme is matched
  // by case, so the upper-case link is read as a plain address with no pin after it.
  const std::pair<std::string, const char*> cases[] = {
      {" \n", "invite is empty"},
      {"mirelan://host/?pin=" + pin, "invite needs host:port"},
      {"mirelan://host:port?pin=" + pin, "relay needs host:port"},
      {"host " + pin, "invite needs host:port and pin"},
      {"::1:1 " + pin, "relay needs host:port"},
      {"host:1", "invite pin must be 128 hex characters"},
      {"mirelan://host:1?pin=g" + pin.substr(1), "invite pin must be 128 hex characters"},
      {"MIRELAN://host:1?pin=" + pin, "invite pin must be 128 hex characters"},
  };
  for (const auto& [invite, error] : cases) EXPECT_EQ(error_of(alice->add_invite(invite)), error) << invite;
  EXPECT_EQ(error_of(alice->save_server("", "host", pin)), "relay needs host:port");
  EXPECT_EQ(error_of(alice->save_server("", "host:1", "abc")), "certificate pin must be a SHA-512 hex digest");
  // A refused entry leaves nothing half saved, so prepare finds no relay to choose and returns
  // false.
  EXPECT_THAT(alice->saved_servers(), IsEmpty());
  EXPECT_FALSE(must(alice->prepare()));
}

TEST_F(RelayList, SavingAnAddressAgainUpdatesItAndRemovingForgetsItsPin) {
  Person& alice = person("alice");
  must(alice->save_server(" home ", " a:1 ", pin));
  // A blank name keeps "home", and the upper-case pin counts as the saved one, so this is no
  // change of pin.
  must(alice->save_server(" ", "a:1", " " + loud_pin + " "));
  must(alice->save_server("", relay.address(), relay.pin()));
  must(alice->remove_server_entry(relay.address()));
  alice.restart();

  EXPECT_THAT(alice->saved_servers(), ElementsAre(SavedServer{"home", "a:1", pin}));
  // The removed relay was the current one, being saved last. Its place stays empty: a:1 does not
  // move up.
  EXPECT_EQ(alice.status().server, "");
  // Without a pin argument, connect depends on a saved one, so this refusal shows that the pin
  // went with the entry.
  EXPECT_THAT(error_of(alice.finish(alice->connect(relay.address(), "localhost", std::nullopt))),
              StartsWith("certificate pin required"));
}

TEST_F(RelayList, BuiltInRelaysKeepTheirPinsAndTheUsersNames) {
  const SavedServer first{"mirelan", "a:1", pin}, second{"spare", "b:1", pin};
  Person& alice = person("alice", {.builtin_servers = {first, second}});
  EXPECT_TRUE(must(alice->prepare()));
  EXPECT_EQ(alice.status().server, "a:1");

  EXPECT_EQ(error_of(alice->save_server("mine", "b:1", other_pin)), repinned);
  must(alice->save_server("mine", "b:1", pin));
  // A second prepare must neither bring back the name "spare" nor move the choice from b:1 to the
  // first built-in relay.
  EXPECT_TRUE(must(alice->prepare()));
  EXPECT_THAT(alice->saved_servers(), ElementsAre(first, SavedServer{"mine", "b:1", pin}));
  EXPECT_EQ(alice.status().server, "b:1");

  // Removing a built-in relay lasts only until the next prepare, which restores it and makes it
  // current, though b:1 was current before.
  must(alice->remove_server_entry("a:1"));
  EXPECT_TRUE(must(alice->prepare()));
  EXPECT_EQ(alice.status().server, "a:1");
}

// Whoever hands out an invite for a saved address must not be able to put their own certificate behind it.
TEST_F(RelayList, NeverReplacesTheSavedPinOfAnAddress) {
  Person& alice = arrive("alice");
  must(alice->save_server("spare", "a:1", pin));
  // Saved after the spare one so that this relay is current, which the check after the restart
  // relies on.
  must(alice->save_server("home", relay.address(), relay.pin()));
  const std::vector<SavedServer> saved = alice->saved_servers();

  // Each way in is tried: link, plain text, a relay that is not current, a direct save with a
  // space before the address, and connect.
  const std::string elsewhere = "mirelan://" + relay.address() + "?name=evil&pin=" + other_pin;
  EXPECT_EQ(error_of(alice->add_invite(elsewhere)), repinned);
  EXPECT_EQ(error_of(alice->add_invite(relay.address() + " " + other_pin)), repinned);
  EXPECT_EQ(error_of(alice->add_invite("a:1 " + other_pin)), repinned);
  EXPECT_EQ(error_of(alice->save_server("evil", " " + relay.address(), other_pin)), repinned);
  EXPECT_EQ(error_of(alice.finish(alice->connect(relay.address(), "localhost", other_pin))), repinned);
  EXPECT_TRUE(alice.status().connected);

  alice.restart();
  EXPECT_EQ(alice->saved_servers(), saved);
  EXPECT_EQ(alice.status().server, relay.address());
  EXPECT_EQ(alice.try_connect(relay), "ok");

  // With the saved pin, an invite may rename the relay, and the entry keeps its place in the list.
  const std::string renamed = "mirelan://" + relay.address() + "?name=work&pin=" + relay.pin();
  EXPECT_EQ(must(alice->add_invite(renamed)).name, "work");
  EXPECT_THAT(alice->saved_servers(), ElementsAre(SavedServer{"work", relay.address(), relay.pin()}, saved[1]));
}

// A connect that fails on what it was given keeps the link, and the relay chooser shows while it stands.
TEST_F(RelayList, RemovingTheRelayInUseEndsItsLink) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  bob.type("/msg #mirelan said before");
  settle();
  TestRelay other(RelayMode::sync);
  EXPECT_THAT(error_of(alice.finish(alice->connect(other.address(), "localhost", std::nullopt))),
              StartsWith("certificate pin required"));
  ASSERT_TRUE(alice.status().connected);

  must(alice->remove_server_entry(relay.address()));
  EXPECT_EQ(alice.status().link, LinkState::disconnected);
  // Cleared after the removal, so that whatever is recorded for alice's account from here on was
  // sent without a saved relay. The beat gives her the chance to try.
  relay.forget_requests();
  bob.type("/msg #mirelan said after the removal");
  settle();
  alice.beat();
  EXPECT_THAT(relay.tags(alice.account()), IsEmpty());

  must(alice->save_server("other", other.address(), other.pin()));
  EXPECT_TRUE(must(alice->prepare()));
  // Both relays have a #mirelan, so lines of the first would show here if history were kept by
  // channel name alone. It is checked again once the link is up.
  EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());
  EXPECT_TRUE(must(alice.finish(alice->connect_default())));
  EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());

  // Nor is a lost link tried again once its relay is gone.
  other.cut_links();
  alice.beat();
  must(alice->remove_server_entry(other.address()));
  // What the earlier beat may have sent while the relay was still saved must not count. The
  // restart then checks that no retry comes back from the vault.
  other.forget_requests();
  alice.beat();
  EXPECT_EQ(alice.status().link, LinkState::disconnected);
  alice.restart();
  alice.beat();
  EXPECT_THAT(other.tags(alice.account()), IsEmpty());
  EXPECT_FALSE(must(alice->prepare()));
}

// Making another relay current, or removing one, does not move what the link brings to the relay it was made to.
TEST_F(RelayList, KeepsLinesUnderTheRelayWhoseLinkCarriedThem) {
  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  TestRelay other(RelayMode::sync);
  // Saving makes the other relay current while the link to the first stays up, which is the
  // mismatch under test.
  must(alice->save_server("other", other.address(), other.pin()));
  bob.type("/msg #mirelan while the other was current");
  settle();
  must(alice->remove_server_entry(other.address()));
  EXPECT_TRUE(alice.status().connected);
  bob.type("/msg #mirelan while none was");
  settle();
  EXPECT_THAT(alice.chat("#mirelan"), ElementsAre("<bob> while the other was current", "<bob> while none was"));

  must(alice->save_server("other", other.address(), other.pin()));
  // Nothing settles before the switch, so the message is still queued when alice leaves. Its line
  // and the undelivered note belong to the first relay: they are absent on the other and appear on
  // return, even after a restart.
  must(alice->send_message(LineKind::msg, "left in the queue"));
  alice.connect(other);
  EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());
  EXPECT_THAT(alice.log("#mirelan"), Not(Contains(undelivered_line)));
  alice.restart();
  alice.connect(relay);
  EXPECT_THAT(alice.chat("#mirelan"),
              ElementsAre("<bob> while the other was current", "<bob> while none was", "<alice> left in the queue"));
  EXPECT_THAT(alice.log("#mirelan"), Contains(undelivered_line));
}

TEST_F(RelayList, PreparingShowsTheConversationsBeforeAnyRequest) {
  Person& alice = arrive("alice");
  // This name sorts before #mirelan, so the active channel checked below is not simply the first
  // in the list.
  alice.type("/create aaa");
  alice.type("/quit");
  relay.forget_requests();

  EXPECT_TRUE(must(alice->prepare()));
  EXPECT_THAT(alice.status().channels, ElementsAre("#aaa", "#mirelan"));
  EXPECT_EQ(alice.status().active, "#mirelan");
  // The status already reads connecting although prepare has sent nothing.
  EXPECT_EQ(alice.status().link, LinkState::connecting);
  EXPECT_THAT(relay.tags(), IsEmpty());
}

}  // namespace
}  // namespace mirelan::test
