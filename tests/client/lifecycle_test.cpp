// Creating and unlocking a vault, and what unlocking makes of the files that it finds.
#include "os/file_lock.hpp"
#include "os/files.hpp"
#include "scene.hpp"
#include "vault/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

class Lifecycle : public Scene {
 protected:
  // Gives "ok" or the error's text, so that refusals can be compared as plain strings.
  std::string create(std::string_view nick, const SecretText& secret = passphrase) {
    return error_of(Client::create_vault_files(vault, secret, nick, {}));
  }
  // The Client holds the vault's lock while it lives, so it has to go out of scope before the next
  // unlock.
  Result<Client> unlock(const SecretText& secret = passphrase) { return Client::unlock_vault(vault, secret, {}); }
  // Writes the vault file alone, with a new identity on each call and just the fields that the
  // test sets.
  void write_vault(const VaultPlain& plain) {
    must(write_vault_file(vault, passphrase, must(create_identity("alice")), plain));
  }

  // Has to stand before vault, whose initialiser uses it: members are initialised in order of
  // declaration.
  TempDir folder;
  fs::path vault = folder / "mirelan.vault";
};

TEST_F(Lifecycle, CreatingRefusesBadInputAndNeverReplacesAVault) {
  EXPECT_THAT(create("a"), StartsWith("nick must be 2-24 chars"));
  EXPECT_EQ(create("alice", SecretText("1234567")), "passphrase must be at least 8 characters");
  EXPECT_FALSE(fs::exists(vault) || fs::exists(state_file_path(vault)));

  EXPECT_EQ(create("alice"), "ok");
  EXPECT_TRUE(fs::exists(state_file_path(vault)));
  EXPECT_EQ(create("bob"), "vault already exists");
  EXPECT_EQ(error_of(unlock(SecretText("wrong horse battery"))), "vault authentication failed");
  EXPECT_EQ(must(unlock()).status_snapshot().nick, "alice");
}

TEST_F(Lifecycle, AVaultThatAnotherProgramHoldsIsRefused) {
  const auto elsewhere = [&] { return must(os::FileLock::try_acquire(lock_file_path(vault))); };
  {
    // The lock needs a name: a temporary would be released at the end of the statement, before
    // create() runs.
    const auto other_program = elsewhere();
    EXPECT_EQ(create("alice"), "vault is in use");
  }
  ASSERT_EQ(create("alice"), "ok");
  {
    const auto other_program = elsewhere();
    EXPECT_EQ(error_of(unlock()), "vault is in use");
  }
  const Client client = must(unlock());
  EXPECT_FALSE(elsewhere());
}

TEST_F(Lifecycle, ADamagedStateFileIsKeptAsideAndReported) {
  Person& alice = person("alice");
  const std::string account = alice.account();
  alice.type("/nick alicia");
  Bytes damaged = must(os::read_file(alice.state_path()));
  damaged.back() ^= 1;
  must(os::replace_file(alice.state_path(), damaged));

  alice.restart();
  // Saving comes before the checks, so the damaged copy has to survive the writing of a new state
  // file.
  must(alice->save_vault());
  EXPECT_EQ(alice.account(), account);
  // "alicia" was in the state file alone; with that set aside, the vault's own nick returns.
  EXPECT_EQ(alice.nick(), "alice");
  const Lines log = alice.log("status");
  ASSERT_THAT(log, ElementsAre(StartsWith("warn: state file could not be opened")));
  const std::string kept_as = log[0].substr(log[0].rfind(' ') + 1);
  EXPECT_EQ(must(os::read_file(alice.state_path().replace_filename(kept_as))), damaged);
}

TEST_F(Lifecycle, AStateFileThatCannotBeReadFailsTheUnlock) {
  Person& alice = person("alice");
  alice.type("/nick alicia");
  {
    const BrokenDisk broken(alice);
    // Unlike damage, a failed read has to stop the unlock: going on without the state would bring
    // back "alice", though the file with "alicia" is intact.
    EXPECT_THAT(error_of(Client::unlock_vault(alice.vault_path(), passphrase, {})), StartsWith("io: "));
  }
  alice.restart();
  EXPECT_EQ(alice.nick(), "alicia");
}

TEST_F(Lifecycle, AnOlderVaultGetsAFileKeyAndAListOfRelays) {
  const std::string pin(128, 'a');
  write_vault({.pins = {{"old.example:1", pin}}, .server = "old.example:1"});
  {
    Client client = must(unlock());
    // Made from the single server and its pin, with the address doubling as the entry's name.
    EXPECT_THAT(client.saved_servers(), ElementsAre(SavedServer{"old.example:1", "old.example:1", pin}));
    EXPECT_EQ(client.status_snapshot().pin, pin);
    must(client.save_server("new", "new.example:1", pin));
  }
  EXPECT_EQ(must(unlock()).status_snapshot().server, "new.example:1") << "the key outlasts the unlock that made it";

  // A key that is present but malformed is refused, where a missing one, as above, is made anew.
  write_vault({.files_key = SecretText(std::string(64, 'g'))});
  EXPECT_EQ(error_of(unlock()), "vault file key is invalid");
}

TEST_F(Lifecycle, SavingWithNothingLoadedKeepsTheConversations) {
  Person& alice = arrive("alice");
  alice.type("/create ops");
  alice.type("/quit");
  EXPECT_THAT(alice.status().channels, IsEmpty());
  // /quit has emptied the list in memory, and this save must not take that for having left the
  // channels.
  must(alice->save_vault());

  alice.restart();
  EXPECT_THAT(alice.status().channels, ElementsAre("#mirelan", "#ops"));
}

TEST_F(Lifecycle, AnIdleSessionWritesNothing) {
  Person& alice = arrive("alice");
  const Bytes before = must(os::read_file(alice.state_path()));
  settle();
  // Compared as a bool, so a failure does not print both files byte by byte.
  EXPECT_TRUE(must(os::read_file(alice.state_path())) == before);
}

}  // namespace
}  // namespace mirelan::test
