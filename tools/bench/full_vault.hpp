// A vault as large as one gets in ordinary use, and the relay that its conversations are on.
#pragma once

#include <filesystem>

#include "child.hpp"
#include "measure.hpp"
#include "vault/records.hpp"

namespace mirelan::bench {

inline constexpr char passphrase[] = "correct horse";
inline constexpr char short_message[] = "The pass is clear and the wind has dropped. Shall we start at six?";

// Ten channels of ten members, who were all admitted by its owner and have all spoken in each.
struct FullVault {
  static constexpr size_t lines = 2000;
  static constexpr size_t max_text_bytes = 16 * 1024 * 1024;  // of the history, in all

  // Makes it and the others' vaults under `folder`. A quick run makes do with three channels of three.
  static Result<FullVault> make(const std::filesystem::path& folder, Effort effort);

  // Replaces its history by a full one, all in the channel that is in view after connecting. Not while it is open.
  // Each line is at least `line_size` bytes long.
  Result<> fill_history(size_t line_size = 0) const;

  // Where the program finds the vault when `folder` is its XDG_DATA_HOME.
  std::filesystem::path data_folder() const;
  std::filesystem::path path() const { return data_folder() / "mirelan.vault"; }

  std::filesystem::path folder;
  SavedServer relay;
  Child relay_process;  // a process of its own, so that this one's processor time and writes are the client's
};

}  // namespace mirelan::bench
