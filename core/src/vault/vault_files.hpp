// A vault on disk. Its record is kept twice: in the vault file, sealed with the passphrase and hardly ever rewritten,
// and in the state file, sealed with the file key that the record holds and rewritten by every save.
//
// Every write creates the folders it needs and is all or nothing (see os::replace_file).
#pragma once

#include <filesystem>
#include <optional>

#include "base/secret.hpp"
#include "error.hpp"
#include "identity.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

struct OpenedVault {
  Identity identity;
  VaultPlain plain;
};

bool vault_file_exists(const std::filesystem::path& vault_path);

Result<OpenedVault> open_vault_file(const std::filesystem::path& vault_path, const SecretText& passphrase);

// Nothing only when there is no such file. An `Io` error says nothing about the file's content; every other error
// means that it is damaged or belongs to another key.
Result<std::optional<VaultPlain>> load_state_file(const std::filesystem::path& vault_path, const Secret& files_key);

// Keeps a state file that does not open from being overwritten by the next save. Answers where it now is.
Result<std::filesystem::path> move_state_file_aside(const std::filesystem::path& vault_path);

// These two write `plain` with the live identity and its key store in place of the record's own.
Result<> write_vault_file(const std::filesystem::path& vault_path, const SecretText& passphrase,
                          const Identity& identity, const VaultPlain& plain);
Result<> write_state_file(const std::filesystem::path& vault_path, const Secret& files_key, const Identity& identity,
                          const VaultPlain& plain);

// Any other file that is sealed with the file key: a stored attachment.
Result<Secret> read_sealed_file(const std::filesystem::path& path, const Secret& files_key);
Result<> write_sealed_file(const std::filesystem::path& path, const Secret& files_key, ByteView content);

}  // namespace mirelan
