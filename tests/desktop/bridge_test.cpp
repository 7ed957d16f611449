/*
 * Drives a running program through its commands and checks the JSON or error text that comes back.
 * The Bridge tests share a fixture whose vault is locked from the start, since none has been made
 * yet, and cover unknown names, bad arguments and refusals. The Boot tests make their own programs
 * in order to vary the data folder. Calls expected to fail go through call or start and error_of,
 * while run fails the test on an error.
 */
#include <fstream>

#include "program.hpp"
#include "support/temp_dir.hpp"

namespace mirelan::test {
namespace {

using testing::StartsWith;

class Bridge : public testing::Test {
 protected:
  // Declared before the program and so destroyed after it: the program still has its folder while
  // it closes.
  TempDir folder;
  Program program{folder.path()};
};

TEST_F(Bridge, MatchesNamesExactly) {
  for (const std::string name : {"Boot", "boot ", "", "heartbeat"}) {
    EXPECT_EQ(error_of(program.call(name)), "Command " + name + " not found");
  }
}

// The vault is locked, so any other answer shows that the arguments are read first.
TEST_F(Bridge, ReportsTheFirstBadArgument) {
  // Each row holds the command, its arguments, the key that is blamed and the start of the cause.
  // In the first two rows passphrase is missing or a number as well, yet nick is blamed, because
  // it is read first. The cause is matched as a prefix, so the empty one in the last row accepts
  // any wording for the unfinished JSON.
  const std::array<std::string, 4> cases[] = {
      {"create_vault", "{}", "nick", "command create_vault missing required key nick"},
      {"create_vault", R"({"passphrase":7,"nick":null})", "nick", "invalid type: null"},
      {"connect", R"({"addr":"a:1","server_name":"a","pin":""})", "serverName",
       "command connect missing required key serverName"},
      {"set_typing", R"({"active":"true"})", "active", "invalid type: string"},
      {"history", R"({"other":{"target":"status"}})", "target", "command history missing required key target"},
      {"history", R"(["status"])", "target", "invalid type: "},
      {"send_text", R"({"text":"\ud800"})", "text", "lone surrogate"},
      {"send_text", R"({"text":"cut off)", "text", ""},
  };
  for (const auto& [command, args, key, cause] : cases) {
    EXPECT_THAT(error_of(program.start(command, args).get()),
                StartsWith(fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause)));
  }
}

TEST_F(Bridge, NeverQuotesAPassphrase) {
  // A number has the wrong type here, and an error that repeated the offending value would show
  // it.
  EXPECT_THAT(error_of(program.start("unlock", R"({"passphrase":12345678})").get()),
              testing::AllOf(StartsWith("invalid args"), testing::Not(testing::HasSubstr("12345678"))));
}

TEST_F(Bridge, RefusesWhatNeedsTheVaultWhileItIsLocked) {
  // Every key that any command reads; each ignores the others'.
  const std::string_view args = R"({"addr":"a:1","serverName":"a","pin":"","line":"","text":"","target":"","id":"",
      "active":true,"name":"a","nick":"","invite":"","mime":"","data":""})";
  const auto expect_locked = [&] {
    for (const char* command : {"prepare_session", "status",         "connect_default",    "connect",
                                "disconnect",      "poll",           "run_command",        "send_text",
                                "set_active",      "set_typing",     "create_channel",     "join_channel",
                                "invite_channel",  "decline_invite", "open_query",         "set_nick",
                                "servers",         "add_server",     "add_invite",         "remove_server",
                                "history",         "send_file",      "attachment_preview", "save_attachment"}) {
      EXPECT_EQ(error_of(program.start(command, args).get()), "vault is locked") << command;
    }
    EXPECT_EQ(program.run("persist_session").text, "null");
    EXPECT_EQ(program.run("lock_vault").text, "null");
  };

  // A folder without a vault and one whose vault was locked again must give the same refusals.
  expect_locked();
  program.create_vault("ana");
  program.run("lock_vault");
  expect_locked();
}

std::string boot_answer(bool exists, const fs::path& vault) {
  return fmt::format(R"({{"vault_exists":{},"vault_path":"{}"}})", exists, vault.string());
}

TEST(Boot, MakesTheDataFolderAndTellsWhetherTheVaultIsThere) {
  const TempDir root;
  const fs::path folder = root / "new/deep";
  Program program(folder);
  EXPECT_EQ(program.run("boot").text, boot_answer(false, folder / "mirelan.vault"));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  program.create_vault("ana");
  EXPECT_EQ(program.run("boot").text, boot_answer(true, folder / "mirelan.vault"));
}

TEST(Boot, AnswersWithoutAUsableDataFolder) {
  EXPECT_EQ(Program(std::nullopt).run("boot").text, boot_answer(false, "./mirelan.vault"));

  const TempDir root;
  // A plain file stands where a parent folder is needed, so the data folder cannot be made. Boot
  // still answers with the path, and the failure comes out at create_vault, which has to write
  // there.
  std::ofstream(root / "file") << "in the way";
  Program program(root / "file/folder");
  EXPECT_EQ(program.run("boot").text, boot_answer(false, root / "file/folder/mirelan.vault"));
  EXPECT_THAT(error_of(program.call("create_vault", {{"nick", "ana"}, {"passphrase", passphrase}})),
              StartsWith("io: "));
}

}  // namespace
}  // namespace mirelan::test
