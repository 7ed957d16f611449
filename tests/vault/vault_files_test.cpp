/*
 * Tests the vault file, the state file beside it, sealed attachments and the vault lock. The
 * fixture gives each test its own folder, a live identity and a record; the file functions derive
 * the other names from the vault's path, so tests can plant files under those names and read them
 * back. Independent cryptography stands on the other side wherever a layout is checked, since a
 * round trip alone would not notice a mistake made in both directions. The lock tests start a
 * child process, because one process may take the same lock twice.
 */
#include "vault/vault_files.hpp"

#include "json/codec.hpp"
#include "os/child.hpp"
#include "os/folder.hpp"
#include "other_program.hpp"
#include "vault/local_file.hpp"
#include "vault/paths.hpp"
#include "vault/vault_lock.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

class VaultFiles : public testing::Test {
 protected:
  // The live key store gets an entry that the record lacks, so storing the record's own copy would
  // show.
  VaultFiles() { identity.provider.key_store.put(bytes_of("group"), Secret(bytes_of("ratchet"))); }

  // What a write of `plain` has to store.
  VaultPlain with_live_identity() const {
    VaultPlain expected = plain;
    expected.identity = stored_identity(identity);
    expected.storage = export_key_store(identity);
    return expected;
  }

  // Order matters here: the vault's path is built from the folder, and the constructor's body
  // needs the identity, which is ready by then because members are initialised first.
  const Folder folder;
  const fs::path vault = folder / "mirelan.vault";
  const SecretText passphrase{"correct horse"};
  const Secret key{Bytes(32, 7)};
  Identity identity = must(create_identity("ada"));
  // Identity and storage are stale on purpose. A write has to replace both with the live ones and
  // keep the rest, here the history.
  VaultPlain plain{.identity = StoredIdentity{.nick = "stale"},
                   .storage = {{to_bytes("stale"), Secret(1)}},
                   .history = {{.target = "#den", .nick = "bob", .text = "hello", .ts = 1, .kind = "msg"}}};
};

TEST_F(VaultFiles, TheVaultFileGivesBackTheLiveIdentityAndTheRecord) {
  // Neither of the two folders exists yet, so the write has to create them.
  const fs::path nested = folder / "new" / "folders" / "mirelan.vault";
  EXPECT_FALSE(vault_file_exists(nested));
  must(write_vault_file(nested, passphrase, identity, plain));
  EXPECT_TRUE(vault_file_exists(nested));

  const OpenedVault opened = must(open_vault_file(nested, passphrase));
  EXPECT_TRUE(opened.plain == with_live_identity());
  // The identity rebuilt for use is compared too, not just the record it came from.
  EXPECT_TRUE(stored_identity(opened.identity) == stored_identity(identity));
  EXPECT_TRUE(export_key_store(opened.identity) == export_key_store(identity));
}

TEST_F(VaultFiles, ARefusedWriteTouchesNothing) {
  folder.write("mirelan.vault", "old");
  folder.write("mirelan.state", "old");
  // Seven characters, one too few. The old content below shows that the refusal comes before the
  // file is touched.
  EXPECT_EQ(error_of(write_vault_file(vault, SecretText("1234567"), identity, plain)),
            "passphrase must be at least 8 characters");
  EXPECT_EQ(error_of(write_state_file(vault, Secret(16), identity, plain)), "bad local file key");
  EXPECT_EQ(folder.read("mirelan.vault"), "old");
  EXPECT_EQ(folder.read("mirelan.state"), "old");
}

TEST_F(VaultFiles, OpeningSaysWhatIsWrongWithTheContent) {
  // Nothing has been written yet, so this is a failure to read and not a fault of the content.
  EXPECT_EQ(open_vault_file(vault, passphrase).error().kind(), AppError::Kind::Io);
  // Each text is sealed with the right passphrase, so decryption succeeds and the error comes from
  // what is inside. A null identity can be parsed as part of a record, but a vault cannot be
  // opened with it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{}", "json: missing field"},
      {"[null,[],[],[],{},{}]", "vault is missing identity"},
      {R"([["ada",{"private":[],"public":[],"signature_scheme":"ED25519"}],[],[],[],{},{}])",
       "identity is not ML-DSA-87"},
  };
  for (const auto& [content, error] : cases) {
    folder.write("mirelan.vault", other::vault_file(passphrase.view(), content));
    EXPECT_THAT(error_of(open_vault_file(vault, passphrase)), testing::StartsWith(error));
  }
}

TEST_F(VaultFiles, AnotherProgramReadsOurStateFile) {
  plain.history[0].text = std::string(100'000, '\x01');  // with its escapes, far more than the writer expects
  must(write_state_file(vault, key, identity, plain));
  const Bytes file = to_bytes(folder.read("mirelan.state"));
  const auto text = other::open(key, ByteView(file).first(12), ByteView(file).subspan(12));
  EXPECT_TRUE(text == json::write(with_live_identity()));

  // Key and content are the same as before, so only a fresh nonce can make the first 12 bytes
  // differ. Under GCM, two messages with one key and nonce would reveal how their plaintexts
  // differ.
  must(write_state_file(vault, key, identity, plain));
  EXPECT_NE(folder.read("mirelan.state").substr(0, 12), text_of(file).substr(0, 12)) << "the nonce was used again";
}

TEST_F(VaultFiles, ReadsAnotherProgramsStateFile) {
  // Loading gives the record as stored, stale identity included; the live one is put in only when
  // writing.
  folder.write("mirelan.state", text_of(other::local_file(key, json::write(plain))));
  EXPECT_TRUE(must(load_state_file(vault, key)) == plain);
}

// Were an unreadable state file taken for none, the next save would replace it with the vault file's old content.
TEST_F(VaultFiles, OnlyAMissingStateFileIsNoStateFile) {
  // A missing file is a success without a value, unlike the error below.
  EXPECT_FALSE(must(load_state_file(vault, key)));
  fs::create_symlink("mirelan.state", folder / "mirelan.state");  // a loop, whose metadata cannot be read
  EXPECT_EQ(load_state_file(vault, key).error().kind(), AppError::Kind::Io);
}

TEST_F(VaultFiles, ADamagedStateFileIsReportedAndCanBeKept) {
  // Each case gets one step further: 27 bytes are one short of nonce and tag, the next file is
  // sealed with another key, and the last decrypts but is no complete record.
  const std::pair<Bytes, std::string_view> cases[] = {
      {Bytes(27), "bad local file"},
      {other::local_file(Bytes(32, 8), "{}"), "local file decrypt failed"},
      {other::local_file(key, "{}"), "json: missing field"},
  };
  for (const auto& [file, error] : cases) {
    folder.write("mirelan.state", text_of(file));
    EXPECT_THAT(error_of(load_state_file(vault, key)), testing::StartsWith(error));
    // The move returns the new path and frees the old name for the next round.
    EXPECT_EQ(must(os::read_file(must(move_state_file_aside(vault)))), file);
  }
  // Each file set aside gets a name of its own, the first without a number, so a later one never
  // replaces an earlier one.
  EXPECT_EQ(folder.names(),
            (Names{"mirelan.state.unreadable", "mirelan.state.unreadable-2", "mirelan.state.unreadable-3"}));
}

TEST_F(VaultFiles, AnAttachmentIsStoredSealedInAFolderBesideTheVault) {
  const fs::path path = files_dir_path(vault) / "id";
  // The second round replaces the first file with an empty attachment, which still has a nonce and
  // a tag and must open as empty rather than fail.
  for (const std::string_view content : {"a picture", ""}) {
    must(write_sealed_file(path, key, bytes_of(content)));
    const Bytes file = to_bytes(folder.read("mirelan.files/id"));
    EXPECT_EQ(other::open(key, ByteView(file).first(12), ByteView(file).subspan(12)), content);
    EXPECT_EQ(text_of(must(read_sealed_file(path, key))), content);
  }
}

TEST_F(VaultFiles, NoByteOfASealedFileCanChangeUnnoticed) {
  const Bytes sealed = must(seal_local_file(key, bytes_of("abc")));
  // Three bytes of content make 12 + 3 + 16 = 31, so the flipped bit passes through nonce,
  // ciphertext and tag in turn.
  for (size_t i = 0; i < sealed.size(); ++i) {
    Bytes altered = sealed;
    altered[i] ^= 1;
    EXPECT_EQ(error_of(open_local_file(key, altered)), "local file decrypt failed") << i;
  }
  EXPECT_EQ(error_of(open_local_file(Secret(16), sealed)), "bad local file");
}

TEST_F(VaultFiles, AVaultIsInUseWhileAnotherProcessHoldsIt) {
  {
    const Child other_process(folder.path(), "lock");
    EXPECT_EQ(error_of(VaultLock::acquire(vault)), "vault is in use");
    // The lock belongs to one vault: another is free meanwhile, even in a folder that does not
    // exist yet.
    EXPECT_EQ(error_of(VaultLock::acquire(folder / "new" / "mirelan.vault")), "ok");
  }
  EXPECT_EQ(error_of(VaultLock::acquire(vault)), "ok");
}

TEST_F(VaultFiles, OneProcessHoldsAVaultUntilItsLastLockGoes) {
  // Held in optionals so that each lock can be let go at a chosen point.
  std::optional first = must(VaultLock::acquire(vault));
  std::optional second = must(VaultLock::acquire(vault));
  first.reset();
  // The child cannot get the lock while the second one lives, and its constructor reports that by
  // throwing.
  EXPECT_THROW(Child(folder.path(), "lock"), std::runtime_error);
  second.reset();
  EXPECT_NO_THROW(Child(folder.path(), "lock"));
}

}  // namespace
}  // namespace mirelan::test
