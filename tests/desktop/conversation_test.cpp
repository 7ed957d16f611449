/*
 * Lets Ana and Bob talk through the relay and checks what each side then sees: history, invites,
 * typing and notifications. The fixture brings Bob in before each test, and settle carries
 * messages across, because a program takes in what the other sent when it polls. Most commands
 * name no target, so the order matters: the last channel made, query opened or set_active call
 * decides where a text goes. Taking notifications also empties the list, so each check sees what
 * came since the previous one.
 */
#include "base/base64.hpp"
#include "chat.hpp"

namespace mirelan::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;

class Conversation : public Chat {
 protected:
  Conversation() { bob_arrives(); }

  void ana_invites_bob_to_ops() {
    // The command carries a nick but no channel, so callers create the channel first and do not
    // switch away before this.
    ana->run("invite_channel", {{"nick", "bob"}});
    settle();
  }
};

TEST_F(Conversation, GoesFromAnInviteToAChannelAndAQuery) {
  ana->run("create_channel", {{"name", "ops"}});
  ana_invites_bob_to_ops();
  EXPECT_THAT(bob->status().invites, ElementsAre("#ops"));
  bob->run("join_channel", {{"name", "ops"}});
  settle();
  // The same "/me" stays plain text through send_text and becomes an action through run_command.
  // On Ana's side the query is filed under Bob's nick, not her own.
  bob->run("send_text", {{"text", "/me is no command here"}});
  bob->run("open_query", {{"nick", "ana"}});
  bob->run("run_command", {{"line", "/me whispers"}});
  settle();

  EXPECT_THAT(ana->history("#ops"), Contains("msg bob: /me is no command here"));
  EXPECT_THAT(ana->history("bob"), Contains("me bob: whispers"));
}

TEST_F(Conversation, KeepsAnInviteUntilTheRelayHasItsRefusal) {
  ana->run("create_channel", {{"name", "ops"}});
  ana_invites_bob_to_ops();

  // The refusal holds for one request. The invite therefore outlasts the first attempt, goes with
  // the second, and is unknown to the third; the name works with or without the "#".
  relay.once<client_msg::DeclineInvite>(Verdict::refuse("not now"));
  EXPECT_EQ(error_of(bob->call("decline_invite", {{"name", "#ops"}})), "not now");
  EXPECT_THAT(bob->status().invites, ElementsAre("#ops"));
  bob->run("decline_invite", {{"name", "ops"}});
  EXPECT_THAT(bob->status().invites, IsEmpty());
  EXPECT_EQ(error_of(bob->call("decline_invite", {{"name", "ops"}})), "that invite is no longer open");
}

TEST_F(Conversation, ShowsTypingOnlyFromAConversation) {
  ana->run("send_text", {{"text", "so that Bob knows her nick"}});
  const auto seen_after_typing = [&](const std::string& target, bool active) {
    ana->run("set_active", {{"target", target}});
    // Args holds strings only and active has to be a JSON boolean, so the arguments are written by
    // hand.
    must(ana->start("set_typing", fmt::format(R"({{"active":{}}})", active)).get());
    settle();
    return bob->status().typing;
  };
  EXPECT_THAT(seen_after_typing("status", true), IsEmpty());
  EXPECT_THAT(seen_after_typing("#mirelan", true), ElementsAre("ana"));
  EXPECT_THAT(seen_after_typing("#mirelan", false), IsEmpty());
}

using Notifications = Conversation;

TEST_F(Notifications, TellOfWhatOthersWrite) {
  ana->run("send_text", {{"text", "<b>hi</b>"}});
  ana->run("run_command", {{"line", "/me waves"}});
  ana->run("run_command", {{"line", "/topic a system line"}});
  ana->run("send_file", {{"name", "a.txt"}, {"mime", ""}, {"data", to_base64(bytes_of("text"))}});
  settle();

  // The topic change is the one line of the four that is not announced. Markup in a text arrives
  // unchanged.
  EXPECT_THAT(bob->take_notifications(),
              ElementsAre("#mirelan · Mirelan | ana: <b>hi</b>", "#mirelan · Mirelan | ana waves",
                          "#mirelan · Mirelan | ana sent a file"));
  EXPECT_THAT(ana->take_notifications(), IsEmpty());
}

TEST_F(Notifications, SpareOnlyWhatTheUserIsLookingAt) {
  // Only a focused window that shows the very conversation keeps quiet. With focus but on
  // "status", or on "#mirelan" without focus, the message is announced once.
  const std::tuple<bool, std::string, size_t> cases[] = {
      {true, "#mirelan", 0}, {true, "status", 1}, {false, "#mirelan", 1}};
  for (const auto& [focused, active, expected] : cases) {
    bob->window().set_focused(focused);
    bob->run("set_active", {{"target", active}});
    ana->run("send_text", {{"text", "hi"}});
    settle();
    EXPECT_EQ(bob->take_notifications().size(), expected) << focused << " " << active;
  }
}

// "Message" on a member not yet heard opens a query named by the account id, which takes the nick once the relay
// confirms it: the same one entry, its lines, the view, and the title of what is announced from it.
TEST_F(Notifications, NameAQueryByTheNickItsAccountTakes) {
  const std::string account = bob->status().account_id;
  ASSERT_THAT(ana->status().names, Contains(account));
  ana->run("open_query", {{"nick", account}});
  ana->run("send_text", {{"text", "are you there"}});
  settle();
  // Without focus the reply is announced even though its query is the active view. Emptying the
  // list next leaves that reply as the only entry to compare.
  ana->window().set_focused(false);
  std::ignore = ana->take_notifications();

  bob->run("set_active", {{"target", "ana"}});
  bob->run("send_text", {{"text", "here I am"}});
  settle();

  const StatusSnapshot status = ana->status();
  EXPECT_THAT(status.queries, ElementsAre("bob"));
  EXPECT_THAT(status.query_accounts, ElementsAre(account));
  EXPECT_EQ(status.active, "bob");
  EXPECT_THAT(ana->history("bob"), IsSupersetOf({"msg ana: are you there", "msg bob: here I am"}));
  EXPECT_THAT(ana->history(account), IsEmpty());
  EXPECT_THAT(ana->take_notifications(), ElementsAre("bob · Mirelan | bob: here I am"));
}

TEST_F(Notifications, TellOfAnInviteOnceEachTimeItComes) {
  ana->run("create_channel", {{"name", "ops"}});
  // The second round shows that declining clears the way for a new announcement, while the several
  // polls within a round do not repeat it.
  for (int time = 0; time < 2; ++time) {
    ana_invites_bob_to_ops();
    EXPECT_THAT(bob->take_notifications(), ElementsAre("Mirelan | Invite to #ops"));
    bob->run("decline_invite", {{"name", "#ops"}});
    bob->poll();
  }
}

}  // namespace
}  // namespace mirelan::test
