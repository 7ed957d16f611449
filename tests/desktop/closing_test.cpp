#include "chat.hpp"
#include "os/files.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;

// Well above any slowness of the machine, and well below the link's own deadline of 20 s.
constexpr auto soon = 10s;

constexpr const char* undelivered_line = "fail *: message was not delivered";

class Closing : public Chat {
 protected:
  // Clicks the close button and waits until the relay has the queued message, which it never answers.
  void close_into_a_silent_relay() {
    const auto reached = std::make_shared<std::latch>(1);
    relay.script([reached](const Request&) {
      reached->count_down();
      return Verdict::stall();
    });
    ana->window().close();
    reached->wait();
  }
};

TEST_F(Closing, SendsWhatIsQueuedInOrderAndSaves) {
  bob_arrives();
  for (const char* text : {"one", "two", "three"}) ana->run("send_text", {{"text", text}});
  relay.forget_requests();
  ana->close();

  EXPECT_THAT(relay.tags(), ElementsAre("fanout", "fanout", "fanout", "typing"));
  EXPECT_THAT(poll_twice(*bob), ElementsAre("msg ana: one", "msg ana: two", "msg ana: three"));
  restart_ana();
  EXPECT_EQ(ana->history("#mirelan").back(), "msg ana: three");
}

TEST_F(Closing, SavesWithoutARelay) {
  ana->run("disconnect");
  ana->run("send_text", {{"text", "to nobody"}});
  restart_ana();
  EXPECT_THAT(ana->history("status"), Contains("sys *: join a channel or open a query first"));
}

TEST_F(Closing, WritesNothingWhileTheVaultIsLocked) {
  ana->run("lock_vault");
  fs::remove(anas_state_file());
  ana->close();
  EXPECT_FALSE(fs::exists(anas_state_file()));
}

TEST_F(Closing, GivesUpOnABusyClient) {
  ana->run("send_text", {{"text", "stuck"}});
  HeldSync held(relay, *ana);
  const Bytes state = must(os::read_file(anas_state_file()));
  const auto waiting_command = ana->start("status");

  const auto took = ana->close();
  EXPECT_GE(took, 800ms);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(must(os::read_file(anas_state_file())) == state);
  restart_ana();
  EXPECT_EQ(ana->history("#mirelan").back(), undelivered_line);
}

TEST_F(Closing, GivesUpOnARelayThatDoesNotAnswer) {
  for (const char* text : {"one", "two"}) ana->run("send_text", {{"text", text}});
  const auto clicked = std::chrono::steady_clock::now();
  close_into_a_silent_relay();

  EXPECT_FALSE(ana->window().state().visible);
  EXPECT_EQ(ana->run("poll").text, "[]");
  ana->wait_for_exit();
  EXPECT_GE(std::chrono::steady_clock::now() - clicked, 2s);
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, soon);

  restart_ana();
  EXPECT_THAT(ana->history("#mirelan"), Contains(undelivered_line).Times(2));
}

TEST_F(Closing, DoesNotWaitWhenAskedAgain) {
  ana->run("send_text", {{"text", "stuck"}});
  close_into_a_silent_relay();
  EXPECT_LT(ana->close(), 1s);
}

// The heartbeat that was waiting for the Client must not take it to the relay ahead of the queued messages.
TEST_F(Closing, TurnsAwayAHeartbeatThatWasWaiting) {
  HeldSync held(relay, *ana);
  auto waiting = ana->start("poll");
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  relay.forget_requests();

  ana->window().close();
  ana->run("boot");  // is answered after the close request
  held.release();
  ana->wait_for_exit();
  EXPECT_THAT(relay.tags(), ElementsAre("cover"));
}

// A command's lines are on the screen once it has answered, and a crash at that moment must not take them back.
TEST_F(Closing, LosesNoLineThatACommandHasShown) {
  bob_arrives();
  // What the state file holds when the answer comes is all that a crash would leave.
  const auto crash_after = [&](const std::string& command, const Args& args, const std::string& target) {
    ana->run(command, args);
    const fs::path left = home / "left by the crash";
    fs::copy_file(anas_state_file(), left, fs::copy_options::overwrite_existing);
    ana.reset();
    fs::copy_file(left, anas_state_file(), fs::copy_options::overwrite_existing);
    ana = launch("ana");
    ana->unlock();
    const std::vector<std::string> history = ana->history(target);
    EXPECT_TRUE(ana->run<bool>("connect_default"));
    return history;
  };

  EXPECT_THAT(crash_after("create_channel", {{"name", "ops"}}, "#ops"), Contains("sys *: created invite-only channel"));
  ana->run("set_active", {{"target", "#ops"}});
  EXPECT_THAT(crash_after("invite_channel", {{"nick", "bob"}}, "#ops"), Contains("sys *: invited bob"));
}

}  // namespace
}  // namespace mirelan::test
