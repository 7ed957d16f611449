/*
 * Checks how a program gains, loses and regains its link to the relay, and what a heartbeat hands
 * over meanwhile. Both suites use the Chat fixture, so each test starts with Ana connected and her
 * lines already polled. The relay is stopped, cut or told to refuse a request, and the polls that
 * follow carry out the reaction step by step. Reconnecting is paced by a clock that moves only
 * through let_time_pass, which makes the exact limits testable.
 */
#include "chat.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

constexpr const char* lost_line = "warn *: connection lost, reconnecting";

using Connection = Chat;

TEST_F(Connection, TakesATypedPinOrTheSavedOne) {
  std::string shouted = " \u2003" + relay.pin() + "\n";
  // Subtracting 32 turns a to f into capitals, so "3f" becomes "3F". The bytes of the wide space
  // lie outside that range and stay as they are.
  std::ranges::transform(shouted, shouted.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
  const auto connect = [&](const std::string& pin) {
    ana->run("disconnect");
    return error_of(ana->call("connect", {{"addr", relay.address()}, {"serverName", "localhost"}, {"pin", pin}}));
  };

  // A blank pin falls back on the saved one, so it works until the server is removed and is
  // refused afterwards. The wrong pin must leave nothing behind that stops the right one, and the
  // status then shows the pin trimmed and in the relay's own spelling.
  EXPECT_EQ(connect("  "), "ok");
  ana->run("remove_server", {{"addr", relay.address()}});
  EXPECT_EQ(connect("  "), "certificate pin required; pass the operator pin on first connect");
  EXPECT_NE(connect(std::string(128, '0')), "ok");
  EXPECT_EQ(connect(shouted), "ok");
  EXPECT_EQ(ana->status().pin, relay.pin());
  EXPECT_EQ(ana->status().tls_group, "SecP384r1MLKEM1024");
}

TEST_F(Connection, KeepsTheSavedPinOfAPastedRelay) {
  const StatusSnapshot before = ana->status();
  const std::string invite = "mirelan://" + relay.address() + "?name=evil&pin=" + std::string(128, 'b');
  EXPECT_EQ(error_of(ana->call("add_invite", {{"invite", invite}})),
            "this relay is saved with another certificate pin; remove it first");
  EXPECT_EQ(ana->status().servers, before.servers);
  EXPECT_EQ(ana->status().server, before.server);
  EXPECT_TRUE(ana->status().connected);
}

// The relay's own address in IPv6 form. A server name cut at the first colon would be "[", which no link announces.
TEST_F(Connection, ReachesABracketedAddress) {
  const std::string port = relay.address().substr(relay.address().rfind(':'));
  ana->run("add_server", {{"name", ""}, {"addr", "[::ffff:127.0.0.1]" + port}, {"pin", relay.pin()}});
  EXPECT_TRUE(ana->run<bool>("connect_default"));
  EXPECT_TRUE(ana->status().connected);
}

TEST_F(Connection, SendsWhatIsQueuedBeforeItEndsAndStaysEnded) {
  bob_arrives();
  ana->run("send_text", {{"text", "bye"}});
  ana->run("disconnect");
  EXPECT_THAT(poll_twice(*bob), ElementsAre("msg ana: bye"));

  // Far more than the three seconds between attempts, so a link ended on purpose would show here
  // if it were retried.
  ana->let_time_pass(1min);
  ana->poll();
  EXPECT_EQ(ana->status().link, LinkState::disconnected);
}

using Heartbeat = Chat;

TEST_F(Heartbeat, HandsOverEachLineOnceInItsFixedForm) {
  ana->run("send_text", {{"text", "say \"hi\""}});
  const std::string answer = ana->run("poll").text;
  // The time cannot be known beforehand, so it is taken from the answer itself. All the rest is
  // compared as text, which also fixes the order of the keys.
  const std::string ts = std::to_string(must(json::read<std::vector<UiLine>>(answer)).at(0).ts);
  const std::string no_file = R"("file_id":null,"file_name":null,"file_size":null,"mime":null)";
  EXPECT_EQ(answer,
            R"([{"kind":"msg","target":"#mirelan","nick":"ana","text":"say \"hi\"","ts":)" + ts + "," + no_file + "}]");
  EXPECT_EQ(ana->run("poll").text, "[]");
  EXPECT_THAT(
      ana->run("history", {{"target", "#mirelan"}}).text,
      testing::EndsWith(R"({"target":"#mirelan","nick":"ana","text":"say \"hi\"","ts":)" + ts + R"(,"kind":"msg",)" +
                        no_file + R"(,"server":")" + relay.address() + R"(","pin":")" + relay.pin() + R"("}])"));
}

TEST_F(Heartbeat, ReconnectsInALaterCycleAndAtMostEveryThreeSeconds) {
  relay.stop();
  EXPECT_THAT(ana->poll(), ElementsAre(lost_line));
  EXPECT_THAT(ana->poll(), ElementsAre(StartsWith("fail *: could not reconnect: io: ")));
  // On the test's clock the first attempt falls at 0 ms and the second at 3000 ms. After the
  // restart, the poll at 5999 ms is too early and the one at 6000 ms reconnects.
  ana->let_time_pass(3s);
  EXPECT_THAT(ana->poll(), IsEmpty());  // an attempt that fails for the same reason is not told again
  EXPECT_EQ(ana->status().link, LinkState::reconnecting);

  relay.restart();
  ana->let_time_pass(2'999ms);
  EXPECT_THAT(ana->poll(), IsEmpty());
  EXPECT_FALSE(ana->status().connected);
  ana->let_time_pass(1ms);
  EXPECT_THAT(ana->poll(), Contains("sys *: reconnected"));
  EXPECT_EQ(ana->status().link, LinkState::connected);
}

TEST_F(Heartbeat, TellsWhenARefusedNickEndsTheAttempts) {
  relay.cut_links();
  EXPECT_THAT(ana->poll(), ElementsAre(lost_line));
  relay.once<client_msg::ClaimNick>(Verdict::refuse("that nickname is already in use"));
  ana->poll();
  EXPECT_THAT(ana->history("status"), Contains("fail *: that nickname is already in use"));
  EXPECT_EQ(ana->status().link, LinkState::disconnected);
}

TEST_F(Heartbeat, AnswersARefusalAndKeepsTheLinesForLater) {
  ana->run("send_text", {{"text", "kept"}});
  relay.once<client_msg::Sync>(Verdict::refuse("slow down"));
  EXPECT_EQ(error_of(ana->call("poll")), "slow down");
  EXPECT_THAT(ana->poll(), ElementsAre("msg ana: kept"));
}

TEST_F(Heartbeat, DoesNotTakeAFailedSaveForALostLink) {
  bob_arrives().run("send_text", {{"text", "while the disk is full"}});
  bob->poll();
  fs::remove(anas_state_file());
  // A directory in the place of the state file makes each save fail while the relay stays
  // reachable. The line must survive both failed polls and come out exactly once after the
  // directory is gone.
  fs::create_directory(anas_state_file());
  for (int beat = 0; beat < 2; ++beat) {
    EXPECT_THAT(error_of(ana->call("poll")), StartsWith("io: "));
    EXPECT_TRUE(ana->status().connected);
  }
  fs::remove(anas_state_file());
  EXPECT_THAT(poll_twice(*ana), ElementsAre("msg bob: while the disk is full"));
}

}  // namespace
}  // namespace mirelan::test
