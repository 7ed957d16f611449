// The record in a vault, sealed after it was mutated: once as the vault file, once as the state file of a sound one.
#include "base/hex.hpp"
#include "fuzz/records.hpp"
#include "fuzz/user.hpp"
#include "os/files.hpp"
#include "support/results.hpp"
#include "vault/envelope.hpp"
#include "vault/local_file.hpp"
#include "vault/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan::fuzz {
namespace {

using test::must;

// Seals a mutated record and opens it the way a client would, in two places: as the state file
// next to a vault that holds the short record, and then as the vault itself with no state file.
// Each trial writes into a temporary folder of its own, unlocks, prepares the client and checks
// that it is sound. The key here seals the state file and also stands in the record as hex, so the
// two have to stay the same.
const Secret files_key(files_key_size);

// The entries refer to each other: one pin belongs to relay:1 in the pins, the servers and the
// history, and is the key of the maps by pin, while one account is bob throughout. A new entry
// should keep to these values.
VaultPlain record_of(const Identity& identity) {
  const std::string pin(128, 'a');
  const std::string peer(32, 'b');
  return {
      .identity = stored_identity(identity),
      .storage = export_key_store(identity),
      .conversations = {"#lobby", "bob"},
      .history = {{"#lobby", "bob", "a.txt", 1, "file", "00", "a.txt", 5, "text/plain", "relay:1", pin},
                  {.target = "status", .nick = "*", .text = "connected", .kind = "sys"}},
      .pins = {{"relay:1", pin}},
      .tofu = {{"bob", peer}},
      .server = "relay:1",
      .files_key = to_secret_hex(files_key),
      .query_account = {{"bob", peer}},
      .nick_by_account = {{peer, "bob"}},
      .pending_joins = {"#den"},
      .servers = {{"home", "relay:1", pin}},
      .home_pin = pin,
      .conversations_by_pin = {{pin, {"#lobby"}}},
      .relays = {{pin,
                  {.strangers = {peer},
                   .pending_joins = {"#lab"},
                   .replaced_groups = {std::string(32, 'c')},
                   .refused_openings = {{peer, "bob"}}}}},
  };
}

// Gives false if the client does not unlock or does not prepare, and true only after the soundness
// check.
bool unlock_with(ByteView vault_record, std::optional<ByteView> state_record) {
  const test::TempDir folder;
  const std::filesystem::path vault = folder / "vault";
  must(os::replace_file(vault, must(seal_vault(passphrase, vault_record))));
  if (state_record) must(write_sealed_file(state_file_path(vault), files_key, *state_record));
  Result<Client> client = unlock(vault);
  if (!client || !client->prepare()) return false;
  expect_sound_client(*std::move(client), vault);
  return true;
}

// Without a group and a public key, whose bytes would take nearly all of the mutations.
const Bytes& short_record() {
  static const Bytes text = [] {
    VaultPlain record = record_of(must(create_identity("ann")));
    record.identity->keys.public_.resize(4);
    return to_bytes(json::write(record));
  }();
  return text;
}

}  // namespace

std::vector<Bytes> seeds() {
  Identity identity = must(create_identity("ann"));
  // The group and the journal go into the identity's key store before record_of is called, since
  // that exports the store as it is at that moment.
  must(mls_create_group(identity, "#lobby", channel_group_id_v1("#lobby"), 1));
  store_journal(identity.provider.key_store,
                {.unsent = {{.target = "#lobby", .pin = std::string(128, 'a')}}, .unheard_queries = {"00"}});
  return {short_record(), to_bytes(json::write(record_of(identity)))};
}

bool run(ByteView input) {
  const auto record = json::read<VaultPlain>(input);
  // Records are compared and not bytes, so an input may be spaced differently from what is
  // written.
  if (record) expect(must(json::read<VaultPlain>(json::write_secret(*record))) == *record, "it reads back the same");
  const bool opened_as_state = unlock_with(short_record(), input);
  // A record that parses may still be refused as state; one that does not parse must leave the
  // vault usable.
  expect(record || opened_as_state, "an unreadable state file locks nobody out");
  // The vault trial stands first, so it runs even when the state trial has failed.
  return unlock_with(input, std::nullopt) && opened_as_state;
}

}  // namespace mirelan::fuzz
