/*
 * Reads and writes the vault file, sealed under the passphrase, and the state file and single
 * files, sealed under the file key. Vault and state hold the same JSON record, written from the
 * live identity together with the plain data. The state file is built, sealed and opened within
 * one buffer, while the vault file passes through the hex envelope. Writing makes the parent
 * folder first and then replaces the file whole.
 */
#include "vault/vault_files.hpp"

#include <string>

#include "json/codec.hpp"
#include "os/files.hpp"
#include "vault/envelope.hpp"
#include "vault/local_file.hpp"
#include "vault/paths.hpp"

namespace mirelan {
namespace {

namespace fs = std::filesystem;

// Enough for nearly any record, so that its megabytes are not moved while they are written.
size_t room_for(const Identity& identity, const VaultPlain& plain) {
  constexpr size_t per_byte = 4;    // "255,"
  constexpr size_t per_line = 256;  // its keys and its short fields
  // Covers the fields that are not counted below. With 10,000 bytes in the key store and 100 lines
  // of 50 bytes, the room is 65,536 + 40,000 + 30,600 = 136,136 bytes.
  size_t room = 64 * 1024;
  for (const auto& [key, value] : identity.provider.key_store.pairs()) room += per_byte * (key.size() + value.size());
  for (const HistoryLine& line : plain.history) room += per_line + line.text.size();
  return room;
}

// Every chat message passes through here, so the live key store is written from where it is, not copied into a record.
void write_vault_plain(json::Writer& writer, const Identity& identity, const VaultPlain& plain) {
  writer.raw('{');
  json::for_each_field(plain, [&](std::string_view key, const auto& value) {
    writer.next_field(key);
    // These two fields come from the live identity, and whatever `plain` holds in them is not
    // written. They are matched by name, so renaming one in VaultPlain would let the stale value
    // through.
    if (key == "identity") {
      json::write_value(writer, stored_identity(identity));
    } else if (key == "storage") {
      json::write_value(writer, identity.provider.key_store.pairs());
    } else {
      json::write_value(writer, value);
    }
  });
  writer.raw('}');
}

// In place, because mapping a second buffer of this size takes longer than parsing it.
Result<VaultPlain> open_state(const Secret& files_key, std::span<uint8_t> file) {
  TRY_ASSIGN(const ByteView text, open_local_file_in_place(files_key, file));
  return json::read<VaultPlain>(text);
}

Result<> write_file(const fs::path& path, ByteView content) {
  TRY(os::create_private_folders(path.parent_path()));
  TRY(os::replace_file(path, content));
  return ok();
}

}  // namespace

bool vault_file_exists(const fs::path& vault_path) {
  std::error_code unreadable;
  // Given an error code, exists() reports failure through it instead of throwing, and a path that
  // cannot be examined counts as absent.
  return fs::exists(vault_path, unreadable);
}

Result<OpenedVault> open_vault_file(const fs::path& vault_path, const SecretText& passphrase) {
  TRY_ASSIGN(const Bytes envelope, os::read_file(vault_path));
  TRY_ASSIGN(const Secret text, open_vault(passphrase, envelope));
  TRY_ASSIGN(VaultPlain plain, json::read<VaultPlain>(text));
  if (!plain.identity) return fail("vault is missing identity");
  // Both arguments are copied, so the `plain` that is returned keeps its own identity and storage
  // as they were read.
  TRY_ASSIGN(Identity identity, restore_identity(*plain.identity, plain.storage));
  return OpenedVault{std::move(identity), std::move(plain)};
}

Result<std::optional<VaultPlain>> load_state_file(const fs::path& vault_path, const Secret& files_key) {
  IoResult<Bytes> file = os::read_file(state_file_path(vault_path));
  // A missing state file is an empty answer, not a failure, so the caller can tell it from one
  // that cannot be read or decrypted.
  if (!file && os::is_not_found(file.error())) return std::nullopt;
  if (!file) return failure(file.error());
  Result<VaultPlain> state = open_state(files_key, *file);
  // Opening in place leaves the record's plain text in this buffer, even if parsing then fails. It
  // is wiped on both outcomes, and only after parsing, which still reads from it.
  wipe(file->data(), file->size());
  return state;
}

Result<fs::path> move_state_file_aside(const fs::path& vault_path) {
  return os::move_aside(state_file_path(vault_path), "unreadable");
}

Result<> write_vault_file(const fs::path& vault_path, const SecretText& passphrase, const Identity& identity,
                          const VaultPlain& plain) {
  json::Writer writer(room_for(identity, plain));
  write_vault_plain(writer, identity, plain);
  TRY_ASSIGN(const Bytes envelope, seal_vault(passphrase, std::move(writer).finish()));
  return write_file(vault_path, envelope);
}

Result<> write_state_file(const fs::path& vault_path, const Secret& files_key, const Identity& identity,
                          const VaultPlain& plain) {
  json::Writer writer(room_for(identity, plain));
  // Blank room for the nonce, as for the tag below. Sealing overwrites both; without them it would
  // take the first 12 and the last 16 bytes of the JSON for its own.
  writer.raw(std::string(local_file_head_size, ' '));
  write_vault_plain(writer, identity, plain);
  writer.raw(std::string(local_file_tail_size, ' '));
  Secret file = std::move(writer).finish();
  // Until this succeeds the buffer is plain text, so a failure has to return before anything is
  // written to disk.
  TRY(seal_local_file_in_place(files_key, file.writable()));
  return write_file(state_file_path(vault_path), file);
}

Result<Secret> read_sealed_file(const fs::path& path, const Secret& files_key) {
  TRY_ASSIGN(const Bytes sealed, os::read_file(path));
  return open_local_file(files_key, sealed);
}

Result<> write_sealed_file(const fs::path& path, const Secret& files_key, ByteView content) {
  TRY_ASSIGN(const Bytes sealed, seal_local_file(files_key, content));
  return write_file(path, sealed);
}

}  // namespace mirelan
