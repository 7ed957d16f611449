// A relay is its pin. What is kept of it is kept under the pin, whichever address reached it, and the relay in scope
// changes only when a login to another relay succeeds or when the user removes it.
#include <fmt/format.h>

#include "scene.hpp"

namespace mirelan::test {
namespace {

using testing::Field;

constexpr size_t max_stranger_queries = 32;

class RelayScope : public Scene {
 protected:
  // The same relay under another name for its host.
  std::string second_address() const {
    const std::string& addr = relay.address();
    return "localhost" + addr.substr(addr.rfind(':'));
  }
  void connect_at(const std::string& addr, const std::string& pin, Person::Where where = Person::Where::current()) {
    must(alice.finish(alice->connect(addr, "localhost", pin)), where);
  }
  // Pat opens a query with the user, and the two talk there and in "#mirelan".
  void talk_with_pat() {
    pat.type("/query alice");
    settle();
    pat.type("hello alice");
    settle();
    alice->set_active("pat");
    alice.type("hello pat");
    pat->set_active("#mirelan");
    pat.type("in the channel");
    settle();
    ASSERT_THAT(alice.chat("pat"), ElementsAre("<pat> hello alice", "<alice> hello pat"));
  }
  bool holds_query(const Person& peer) const {
    return std::ranges::count(alice.status().query_accounts, peer.account()) == 1;
  }

  Person& alice = arrive("alice");
  Person& pat = arrive("pat");
  std::deque<Impostor> strangers;
};

// An operator who moves the relay, or a second name for its host: its conversations, the lines the user took part in,
// and the queries that the user answered are the relay's at either address.
TEST_F(RelayScope, TheSameRelayAtAnotherAddressShowsItsLinesAndKeepsItsMarks) {
  talk_with_pat();
  const Lines channel = alice.chat("#mirelan");
  const Lines query = alice.chat("pat");
  connect_at(second_address(), relay.pin());
  EXPECT_EQ(alice.status().pin, relay.pin());
  EXPECT_EQ(alice.chat("#mirelan"), channel);
  EXPECT_EQ(alice.chat("pat"), query);

  // The user answered pat's query under the first address, so no wave of strangers closes it under the second.
  for (size_t i = 0; i < max_stranger_queries + 1; ++i) {
    strangers.emplace_back(relay).open_query(alice.account(), std::nullopt);
    alice.beat();
  }
  EXPECT_TRUE(holds_query(pat));
  EXPECT_FALSE(holds_query(pat) && alice.chat("pat").empty());
  EXPECT_TRUE(can_talk(alice, pat));

  const Lines said_at_the_second = alice.chat("pat");
  alice.restart();
  alice.connect(relay);
  EXPECT_EQ(alice.chat("pat"), said_at_the_second);
  EXPECT_TRUE(holds_query(pat));
}

// A relay removed, and another at its address: the one there now shows nothing of what the one before kept, and the
// one before shows it all when it is saved again elsewhere.
TEST_F(RelayScope, AnotherRelayAtTheAddressOfARemovedOneShowsNoneOfItsLines) {
  talk_with_pat();
  const Lines channel = alice.chat("#mirelan");
  const std::string addr = relay.address();
  must(alice->remove_server_entry(addr));
  relay.stop();
  {
    TestRelay newcomer(RelayMode::sync, addr);
    ASSERT_NE(newcomer.pin(), relay.pin());
    must(alice->save_server("", addr, newcomer.pin()));
    alice.connect(newcomer);
    EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());
    EXPECT_THAT(alice.chat("pat"), IsEmpty());
    EXPECT_THAT(alice.status().queries, IsEmpty());
    must(alice->remove_server_entry(addr));
  }
  relay.restart();
  connect_at(second_address(), relay.pin());
  EXPECT_EQ(alice.chat("#mirelan"), channel);
}

// An older vault kept lines and marks by the address of their relay. Each goes to the pin saved for the address, once:
// what no saved relay claims shows under none, whichever relay is saved at its address later.
TEST_F(RelayScope, AnOlderVaultsLinesGoToThePinSavedForTheirAddress) {
  talk_with_pat();
  TestRelay later(RelayMode::sync);
  alice.restart_older([&](VaultPlain& state) {
    for (HistoryLine& line : state.history) {
      if (std::exchange(line.pin, std::nullopt)) line.server = relay.address();
    }
    for (StoredConversation& mark : state.took_part_in) {
      if (std::exchange(mark.pin, std::nullopt)) mark.server = relay.address();
    }
    state.history.push_back({.target = "#mirelan",
                             .nick = "eve",
                             .text = "on a relay since removed",
                             .kind = "msg",
                             .server = later.address()});
  });
  alice.connect(relay);
  EXPECT_THAT(alice.chat("#mirelan"), Contains("<pat> in the channel"));
  EXPECT_THAT(alice.chat("#mirelan"), Not(Contains("<eve> on a relay since removed")));
  EXPECT_THAT(alice.chat("pat"), ElementsAre("<pat> hello alice", "<alice> hello pat"));

  alice.restart();
  alice.connect(later);
  EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());
  alice.connect(relay);
  for (size_t i = 0; i < max_stranger_queries + 1; ++i) {
    strangers.emplace_back(relay).open_query(alice.account(), std::nullopt);
    alice.beat();
  }
  EXPECT_TRUE(holds_query(pat)) << "the mark by address holds under the pin";
  EXPECT_EQ(
      std::ranges::count(alice.saved_state().history, std::optional<std::string>(unclaimed_relay), &HistoryLine::pin),
      1)
      << "it is kept";
}

// Whatever keeps another relay from taking the login, the relay in scope stays, with its lines, and what is said
// meanwhile is kept under it. The lost link is then made again to it.
TEST_F(RelayScope, AConnectThatReachesNoRelayLeavesTheRelayInScope) {
  talk_with_pat();
  alice->set_active("#mirelan");
  const Lines channel = alice.chat("#mirelan");
  TestRelay other(RelayMode::sync);
  struct Case {
    std::string_view what;
    std::function<void()> arrange;
    std::string pin;
  };
  const Case cases[] = {
      {"a relay that is not there", [&] { other.stop(); }, other.pin()},
      {"another certificate", [] {}, std::string(128, 'c')},
      {"a refused login", [&] { other.once<client_msg::Auth>(Verdict::refuse("go away")); }, other.pin()},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    test.arrange();
    EXPECT_NE(error_of(alice.finish(alice->connect(other.address(), "localhost", test.pin))), "ok");
    EXPECT_EQ(alice.status().pin, relay.pin());
    EXPECT_EQ(alice.status().server, relay.address());
    EXPECT_EQ(alice.chat("#mirelan"), channel);
    alice.type("/names");
    const std::string names = alice.last_line("#mirelan");
    ASSERT_THAT(names, StartsWith("sys: names:"));

    alice.beat();
    EXPECT_TRUE(alice.status().connected);
    EXPECT_EQ(alice.status().pin, relay.pin());
    EXPECT_THAT(alice.log("#mirelan"), Contains(names));
    other.restart();
  }
  EXPECT_THAT(alice->saved_servers(), ElementsAre(Field(&SavedServer::addr, relay.address())));
}

// Saving another relay makes it current without a link, and removing it leaves none current: a lost link then goes
// back to the relay that it was to.
TEST_F(RelayScope, ALostLinkGoesBackToItsRelayWhenNoneIsCurrent) {
  TestRelay other(RelayMode::sync);
  must(alice->save_server("other", other.address(), other.pin()));
  must(alice->remove_server_entry(other.address()));
  ASSERT_EQ(alice.status().server, "");
  relay.cut_links();
  alice.beat();
  EXPECT_EQ(alice.status().link, LinkState::reconnecting);
  alice.beat();
  EXPECT_TRUE(alice.status().connected);
  EXPECT_EQ(alice.last_line("status"), "sys: reconnected");
  EXPECT_TRUE(can_talk("#mirelan", {alice, pat}));

  // Removed, it is tried no more.
  must(alice->remove_server_entry(relay.address()));
  relay.forget_requests();
  alice.beat();
  alice.beat();
  EXPECT_THAT(relay.tags(alice.account()), IsEmpty());
}

// The relay in use removed: its link and its scope end, and nothing more is kept under it. Another address that stays
// saved for its pin keeps it in scope.
TEST_F(RelayScope, RemovingTheRelayInUseEndsItsScope) {
  must(alice->save_server("again", second_address(), relay.pin()));
  connect_at(relay.address(), relay.pin());
  must(alice->remove_server_entry(second_address()));
  EXPECT_TRUE(alice.status().connected) << "the address that reached it stays";

  must(alice->remove_server_entry(relay.address()));
  EXPECT_EQ(alice.status().link, LinkState::disconnected);
  EXPECT_EQ(alice.status().pin, "");
  EXPECT_THAT(alice.status().channels, IsEmpty());
  alice.type("/help");
  alice.beat();
  const VaultPlain saved = alice.saved_state();
  ASSERT_THAT(saved.history.back().text, StartsWith("commands:"));
  EXPECT_EQ(saved.history.back().pin, std::nullopt);
}

}  // namespace
}  // namespace mirelan::test
