/*
 * Runs the desktop program's commands by name and checks their replies, their error texts and the
 * mirelan.state file they leave behind. The first fixture starts each test on an empty folder, so
 * a test creates the vault before it can use one. An unlock starts over from what is on disk,
 * which tells saved state from state that was only in memory. The BusyClient tests keep a sync
 * from finishing and watch which commands wait for it.
 */
#include "chat.hpp"
#include "os/files.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::StartsWith;

class VaultCommands : public testing::Test {
 protected:
  // Declared before the program, whose initialiser takes its path; members are destroyed in
  // reverse, so the program is gone before its folder.
  TempDir folder;
  Program program{folder.path()};
};

TEST_F(VaultCommands, LeaveTheSlotAloneWhenTheyFail) {
  EXPECT_THAT(error_of(program.call("unlock", {{"passphrase", passphrase}})), StartsWith("io: "));
  EXPECT_EQ(error_of(program.call("create_vault", {{"nick", "ana"}, {"passphrase", "1234567"}})),
            "passphrase must be at least 8 characters");
  EXPECT_EQ(error_of(program.call("status")), "vault is locked");

  program.create_vault("ana");
  // A marker in memory: a failed command that replaced the open client would bring back "status"
  // as the active target.
  program.run("set_active", {{"target", "#kept"}});
  EXPECT_EQ(error_of(program.call("create_vault", {{"nick", "bob"}, {"passphrase", passphrase}})),
            "vault already exists");
  EXPECT_EQ(error_of(program.call("unlock", {{"passphrase", ""}})), "vault authentication failed");
  EXPECT_EQ(program.status().active, "#kept");

  // A successful unlock does replace the client, which shows that the marker would have caught it.
  program.unlock();
  EXPECT_EQ(program.status().active, "status");
}

TEST_F(VaultCommands, LetOnlyOneOfTwoCreateTheVault) {
  auto first = program.start("create_vault", R"({"nick":"ana","passphrase":"ana's passphrase"})");
  auto second = program.start("create_vault", R"({"nick":"bob","passphrase":"bob's passphrase"})");
  const std::array outcomes{error_of(first.get()), error_of(second.get())};
  // Either call may win the race, so the outcomes are matched in any order.
  ASSERT_THAT(outcomes, testing::UnorderedElementsAre("ok", "vault already exists"));

  // Opening with the winner's passphrase and finding the winner's nick rules out a vault mixed
  // from both calls.
  const std::string winner = outcomes[0] == "ok" ? "ana" : "bob";
  program.run("unlock", {{"passphrase", winner + "'s passphrase"}});
  EXPECT_EQ(program.status().nick, winner);
}

TEST_F(VaultCommands, AnswerTheStatusInItsFixedForm) {
  program.create_vault("ana");
  EXPECT_FALSE(program.run<bool>("prepare_session"));
  EXPECT_FALSE(program.run<bool>("connect_default"));

  // The fingerprint and account id are not known beforehand, so they come from the parsed reply;
  // comparing the rest as text pins the field order, and null against empty.
  const StatusSnapshot status = program.status();
  EXPECT_EQ(program.run("status").text,
            R"({"connected":false,"link":"disconnected","vault_unlocked":true,"nick":"ana","fingerprint":")" +
                status.fingerprint + R"(","account_id":")" + status.account_id +
                R"(","pin":"","tls_group":"none","tls_suite":"none",)"
                R"("mls_suite":"MLS_256_MLKEM1024_AES256GCM_SHA512_MLDSA87","epoch":null,"waiting_for_key":false,)"
                R"("active":"status","channels":[],"queries":[],"query_accounts":[],"names":[],"name_accounts":[],)"
                R"("online":[],"typing":[],"invites":[],"can_invite":false,"server_can_read":false,)"
                R"("server_sees_connection":true,"server":"","servers":[]})");
}

TEST_F(VaultCommands, KeepTheRelayListAndTheNick) {
  const std::string pin(128, 'a');
  program.create_vault("ana");
  // Listed below as "work" with the pin in lower case: the name is trimmed and the pin normalised.
  program.run("add_server", {{"name", " work "}, {"addr", "work:1"}, {"pin", std::string(128, 'A')}});
  program.run("add_server", {{"name", ""}, {"addr", "gone:2"}, {"pin", pin}});
  EXPECT_EQ(program.run("add_invite", {{"invite", "mirelan://club:3/?name=the+club&pin=" + pin}}).text,
            R"({"name":"the club","addr":"club:3","pin":")" + pin + R"("})");
  EXPECT_EQ(error_of(program.call("add_server", {{"name", ""}, {"addr", "x"}, {"pin", ""}})), "relay needs host:port");
  program.run("remove_server", {{"addr", "gone:2"}});
  program.run("set_nick", {{"nick", "anna"}});

  program.unlock();  // lets the Client go unsaved
  // No command to save was given, so this list shows what the commands above wrote by themselves:
  // gone:2 stays removed, and the refused "x" left no entry.
  EXPECT_EQ(program.run<std::vector<SavedServer>>("servers"),
            (std::vector<SavedServer>{{"work", "work:1", pin}, {"the club", "club:3", pin}}));
  EXPECT_EQ(program.status().server, "club:3");
  EXPECT_EQ(program.status().nick, "anna");
}

TEST_F(VaultCommands, SaveOnPersistAndOnLock) {
  program.create_vault("ana");
  // The file is removed in each round, so finding it afterwards means that this very command wrote
  // it. The lock comes last because it closes the vault.
  for (const std::string command : {"status", "persist_session", "lock_vault"}) {
    fs::remove(folder / "mirelan.state");
    program.run(command);
    EXPECT_EQ(fs::exists(folder / "mirelan.state"), command != "status") << command;
  }
  program.unlock();
}

TEST_F(VaultCommands, LockTheVaultEvenWhenItCannotBeSaved) {
  program.create_vault("ana");
  fs::remove(folder / "mirelan.state");
  // A directory under the file's name cannot be replaced by a file, so saving fails from here on.
  fs::create_directory(folder / "mirelan.state");
  EXPECT_THAT(error_of(program.call("persist_session")), StartsWith("io: "));
  EXPECT_THAT(error_of(program.call("lock_vault")), StartsWith("io: "));
  EXPECT_EQ(error_of(program.call("status")), "vault is locked");
}

using BusyClient = Chat;

TEST_F(BusyClient, HoldsUpOnlyTheCommandsThatNeedIt) {
  HeldSync held(relay, *ana);
  const Bytes state = must(os::read_file(anas_state_file()));
  auto status = ana->start("status");

  // Both must answer while the sync is still held; if either waited for the client, the test would
  // hang here, before the release.
  ana->run("boot");
  ana->run("persist_session");
  EXPECT_TRUE(must(os::read_file(anas_state_file())) == state);
  EXPECT_EQ(status.wait_for(100ms), std::future_status::timeout);

  held.release();
  EXPECT_EQ(error_of(status.get()), "ok");
}

TEST_F(BusyClient, IsSavedByALockBeforeAnUnlockReadsIt) {
  HeldSync held(relay, *ana);
  auto command = ana->start("run_command", R"({"line":"/topic"})");
  EXPECT_EQ(command.wait_for(100ms), std::future_status::timeout);
  auto lock = ana->start("lock_vault");
  EXPECT_EQ(lock.wait_for(100ms), std::future_status::timeout);
  auto unlock = ana->start("unlock", json::write(Args{{"passphrase", passphrase}}));
  // Allowed a whole second, so that an unlock that did not wait for the lock would have time to
  // finish and be noticed.
  EXPECT_EQ(unlock.wait_for(1s), std::future_status::timeout);

  held.release();
  for (auto* reply : {&held.poll, &command, &lock, &unlock}) EXPECT_EQ(error_of(reply->get()), "ok");
  // The answer to /topic arrived after the lock was asked for, so finding it here means that the
  // lock waited, saved it, and the unlock read it back.
  EXPECT_THAT(ana->history("#mirelan"), Contains("sys *: no topic"));
}

}  // namespace
}  // namespace mirelan::test
