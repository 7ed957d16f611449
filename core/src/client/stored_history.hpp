// The lines kept between runs, and the bounds that they share: 2,000 lines, 16 MiB of text and 1 GiB of the
// attachments that they name, in all.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/records.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan {

class StoredHistory {
 public:
  static constexpr size_t max_lines = 2'000;
  static constexpr size_t max_text_bytes = 16 * 1024 * 1024;
  static constexpr uint64_t max_file_bytes = uint64_t{1} << 30;

  // Whether the user took part in a conversation: wrote there, or opened or joined it. Only the owner can tell.
  using TookPart = std::function<bool(std::string_view target)>;

  StoredHistory() = default;
  // Older files do not say where the user took part; the lines written under `own_nick` then tell.
  StoredHistory(std::vector<HistoryLine> lines, const std::vector<std::string>& took_part, std::string_view own_nick);

  // Over a bound, lines go from the conversation that holds the most, oldest first (over the attachments' bound, its
  // oldest lines that name one). So a flood trims only
  // conversations that hold at least as much as the flooded one, and a line of a conversation that the user never
  // took part in pushes out only lines of such conversations.
  void append(HistoryLine line, const TookPart& took_part);

  const std::vector<HistoryLine>& lines() const { return lines_; }
  // The lines of a target that show while `server` is current: those stored under it or under none.
  std::vector<HistoryLine> lines_of(std::string_view target, const std::optional<std::string>& server) const;
  // The newest of them.
  const HistoryLine* newest_of(std::string_view target, const std::optional<std::string>& server) const;
  bool names_file(std::string_view file_id) const { return file_lines_.contains(file_id); }
  // The attachments whose last line has been trimmed since the last call.
  std::vector<std::string> take_unnamed_files() { return std::exchange(unnamed_files_, {}); }

  // The lines of a conversation that has taken another name: those stored under that relay's address, or under none.
  void rename(const std::string& from, const std::string& to, const std::optional<std::string>& server);

  void mark_taken_part(std::string_view target);
  bool marked_taken_part(std::string_view target) const { return took_part_.contains(target); }

  // Saving writes the lines from where they are: they stay in the record only while `write` runs.
  template <class Write>
  auto lend(VaultPlain& vault, Write&& write) {
    vault.history = std::move(lines_);
    vault.took_part.assign(took_part_.begin(), took_part_.end());
    auto written = std::forward<Write>(write)();
    lines_ = std::exchange(vault.history, {});
    vault.took_part.clear();
    return written;
  }

 private:
  struct Tally {
    size_t lines = 0;
    size_t bytes = 0;
    uint64_t file_bytes = 0;  // of the attachments that its lines name, once for each line
  };
  enum class Measure { lines, bytes, file_bytes };

  bool within_bounds() const {
    return kept_lines_ <= max_lines && text_bytes_ <= max_text_bytes && file_bytes_ <= max_file_bytes;
  }
  Measure exceeded() const;
  void count(const HistoryLine& line);
  void uncount(const HistoryLine& line);
  void trim(bool newest_took_part, const TookPart& took_part);
  std::optional<std::string> next_to_trim(const std::set<std::string, std::less<>>& taken_part, bool spare_them,
                                          Measure measure) const;

  std::vector<HistoryLine> lines_;  // oldest first
  std::set<std::string, std::less<>> took_part_;
  TextMap<Tally> tallies_;  // by target
  struct Named {
    size_t lines = 0;
    uint64_t size = 0;  // as its first line gave it, which is what counts until its last line goes
  };

  TextMap<Named> file_lines_;  // by attachment id
  uint64_t file_bytes_ = 0;    // of the attachments that some line names, once each
  std::vector<std::string> unnamed_files_;
  size_t kept_lines_ = 0;
  size_t text_bytes_ = 0;
};

}  // namespace mirelan
