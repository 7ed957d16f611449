// Creating, unlocking and saving the vault, and choosing whose conversations are loaded.
#include <algorithm>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"
#include "client/saved_relays.hpp"
#include "crypto/random.hpp"
#include "os/paths.hpp"
#include "vault/local_file.hpp"
#include "vault/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan {
namespace {

namespace fs = std::filesystem;

SecretText new_files_key() { return to_secret_hex(crypto::random_secret(files_key_size)); }

Result<Secret> files_key_of(const VaultPlain& vault) {
  if (!vault.files_key) return fail("vault is missing file key");
  std::optional<Secret> key = from_secret_hex(*vault.files_key);
  if (!key || key->size() != files_key_size) return fail("vault file key is invalid");
  return *std::move(key);
}

// Replaces the vault file's record by the state file's newer one. A state file that does not open is moved out of
// the next save's way; the answer is then the warning to give.
Result<std::optional<std::string>> adopt_state_file(const fs::path& vault_path, VaultPlain& vault) {
  TRY_ASSIGN(const Secret files_key, files_key_of(vault));
  Result<std::optional<VaultPlain>> state = load_state_file(vault_path, files_key);
  if (!state) {
    if (state.error().kind() == AppError::Kind::Io) return failure(state.error());
    TRY_ASSIGN(const fs::path aside, move_state_file_aside(vault_path));
    return fmt::format("state file could not be opened ({}); it was kept as {}", state.error().text(),
                       os::path_to_utf8_lossy(aside.filename()));
  }
  if (std::optional<VaultPlain>& newer = *state) {
    if (!newer->identity) newer->identity = std::move(vault.identity);
    newer->files_key = std::move(vault.files_key);  // the key that opened it, and the one the vault file holds
    vault = *std::move(newer);
  }
  return std::nullopt;
}

// Older vaults know a relay only by its pin.
void list_pinned_servers(VaultPlain& vault) {
  if (!vault.servers.empty()) return;
  for (const auto& [addr, pin] : vault.pins) vault.servers.push_back({.name = addr, .addr = addr, .pin = pin});
}

std::string current_pin(const VaultPlain& vault) {
  const SavedServer* const current = current_server(vault);
  return current ? ascii_lower(current->pin) : "";
}

}  // namespace

uint64_t unix_now() {
  using namespace std::chrono;
  return std::max<int64_t>(0, floor<seconds>(system_clock::now()).time_since_epoch().count());
}

Result<Client> Client::create_vault_files(const fs::path& vault_path, const SecretText& passphrase,
                                          std::string_view nick, ClientServices services) {
  TRY(check_nick(nick));
  TRY_ASSIGN(VaultLock lock, VaultLock::acquire(vault_path));
  if (vault_file_exists(vault_path)) return fail("vault already exists");

  TRY_ASSIGN(Identity identity, create_identity(nick));
  Secret files_key = crypto::random_secret(files_key_size);
  VaultPlain vault{.files_key = to_secret_hex(files_key)};
  TRY(write_vault_file(vault_path, passphrase, identity, vault));
  Client client(vault_path, std::move(lock), std::move(identity), std::move(vault), std::move(files_key), {},
                std::move(services));
  TRY(client.save_vault());
  return client;
}

Result<Client> Client::unlock_vault(const fs::path& vault_path, const SecretText& passphrase, ClientServices services) {
  TRY_ASSIGN(VaultLock lock, VaultLock::acquire(vault_path));
  TRY_ASSIGN(OpenedVault opened, open_vault_file(vault_path, passphrase));
  VaultPlain& vault = opened.plain;
  if (!vault.files_key || vault.files_key->size() != 2 * files_key_size) {
    vault.files_key = new_files_key();
    TRY(write_vault_file(vault_path, passphrase, opened.identity, vault));
  }
  TRY_ASSIGN(const std::optional<std::string> warning, adopt_state_file(vault_path, vault));
  list_pinned_servers(vault);

  // From here on the live identity is the only copy of the keys.
  TRY_ASSIGN(Identity identity, restore_identity(*std::exchange(vault.identity, {}), std::exchange(vault.storage, {})));
  TRY_ASSIGN(Secret files_key, files_key_of(vault));
  TRY_ASSIGN(StoredJournal journal, load_journal(identity.provider.key_store));
  Client client(vault_path, std::move(lock), std::move(identity), std::move(vault), std::move(files_key),
                std::move(journal), std::move(services));
  if (const SavedServer* current = current_server(client.vault_)) TRY(client.enter_scope(*current));
  client.trust_.settle_older_records(
      [&](std::string_view fingerprint) { return client.scope_.session.holds_key(fingerprint); });

  // A state file set aside may name files that the vault file does not.
  if (warning) {
    client.push_system_line(LineKind::warn, status_target, *warning);
  } else {
    client.files_.remove_unneeded([&](std::string_view id) { return client.still_needs_file(id); });
  }
  for (const UnsentMessage& place : client.journal_.unsent) client.report_undelivered(place);
  return client;
}

Client::Client(fs::path vault_path, VaultLock lock, Identity identity, VaultPlain vault, Secret files_key,
               StoredJournal journal, ClientServices services)
    : services_(std::move(services)),
      vault_path_(std::move(vault_path)),
      lock_(std::move(lock)),
      files_(files_dir_path(vault_path_), std::move(files_key)),
      identity_(std::move(identity)),
      account_id_(own_account_id(identity_)),
      vault_(std::move(vault)),
      history_(vault_, identity_.nick),
      trust_(vault_),
      scope_(take_relay_records(vault_, std::exchange(journal.strangers, {}), current_pin(vault_))),
      journal_(take_relay_business(scope_.records(), std::move(journal), vault_, current_pin(vault_))),
      saved_revision_(identity_.provider.key_store.revision()) {}

Result<> Client::save_vault() {
  journal_.unsent.clear();
  for (const QueuedMessage& message : scope_.session.outbox) journal_.unsent.push_back(message.place);
  store_journal(identity_.provider.key_store, scope_.stored_journal(journal_));

  const auto write = [&] { return write_state_file(vault_path_, files_.key(), identity_, vault_); };
  vault_.relays = scope_.stored_records();
  vault_.conversations_by_pin = scope_.stored_conversation_lists();
  // What an older version reads as the conversations of whichever relay it takes.
  if (const auto& list = scope_.record().conversations) vault_.conversations = *list;
  const Result<> written = trust_.lend(vault_, [&] { return history_.lend(vault_, write); });
  vault_.relays.clear();
  vault_.conversations_by_pin.clear();
  TRY(written);
  dirty_ = false;
  saved_revision_ = identity_.provider.key_store.revision();
  // Once the state that no longer names them is saved, so that a crash cannot leave a line without its file.
  files_.remove(history_.take_unnamed_files(), [this](std::string_view id) { return still_needs_file(id); });
  return ok();
}

Result<> Client::save_if_dirty() {
  if (!dirty_ && saved_revision_ == identity_.provider.key_store.revision()) return ok();
  return save_vault();
}

// Before any link: the relay that the first link goes to, with its conversations loaded. Nothing that was meant for
// another relay comes along.
Result<> Client::enter_scope(const SavedServer& relay) {
  TRY_ASSIGN(RelaySession staged, scope_.stage(identity_, ascii_lower(relay.pin), vault_.conversations));
  for (const QueuedMessage& message : scope_.enter(std::move(staged), relay.addr)) report_undelivered(message.place);
  return ok();
}

}  // namespace mirelan
