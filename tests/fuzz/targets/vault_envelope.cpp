// The vault file and the state file as they lie on the disk.
#include "fuzz/target.hpp"
#include "support/results.hpp"
#include "vault/envelope.hpp"
#include "vault/local_file.hpp"

namespace mirelan::fuzz {
namespace {

// Opens the same bytes as a vault under a passphrase and as a state file under a key, and accepts
// no content but the one that the seeds seal.
constexpr std::string_view content = "what was sealed";
const SecretText passphrase("correct horse");
const Secret files_key(files_key_size);

}  // namespace

std::vector<Bytes> seeds() {
  return {test::must(seal_vault(passphrase, bytes_of(content))),
          test::must(seal_local_file(files_key, bytes_of(content)))};
}

bool run(ByteView input) {
  const Result<Secret> vault = open_vault(passphrase, input);
  const Result<Secret> state = open_local_file(files_key, input);
  if (vault || state) {
    expect(text_of(vault ? *vault : *state) == content, "nothing opens but what was sealed");
    return true;
  }
  // Reached only when both have failed, so the vault's result does hold an error. The state file's
  // error is not looked at.
  const AppError::Kind kind = vault.error().kind();
  expect(kind == AppError::Kind::VaultFormat || kind == AppError::Kind::VaultAuth, "damage is reported as damage");
  return false;
}

}  // namespace mirelan::fuzz
