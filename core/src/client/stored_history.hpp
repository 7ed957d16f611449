// The lines kept between runs, and the bounds that they share: 2,000 lines, 16 MiB of text and 1 GiB of the
// attachments that they name, in all.
#pragma once

#include <functional>
#include <map>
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

  // A relay is named by its pin, and is absent for what is stored under none.
  using Relay = std::optional<std::string>;
  // Whether the user took part in a conversation of a relay: wrote there, or opened or joined it. Only the owner can
  // tell.
  using TookPart = std::function<bool(const Relay& relay, std::string_view target)>;

  StoredHistory() = default;
  // Takes the lines and the marks out of the record. An older record keeps them by their relay's address, and each
  // goes to the pin saved for that address, once: what no saved relay claims is kept under none that shows it. Older
  // still, a record marks a conversation by its name alone, which then holds on every relay that keeps lines of it;
  // and before that it has no marks, and the lines written under `own_nick` tell.
  StoredHistory(VaultPlain& vault, std::string_view own_nick);

  // Each relay's conversations count apart: "#mirelan" is on every relay, and lines stored under no relay are a
  // conversation of their own. Over a bound, lines go from the conversation that holds the most, oldest first (over
  // the attachments' bound, its oldest lines that name one). So a flood trims only conversations that hold at least
  // as much as the flooded one, and a line of a conversation that the user never took part in pushes out only lines
  // of such conversations.
  void append(HistoryLine line, const TookPart& took_part);

  const std::vector<HistoryLine>& lines() const { return lines_; }
  // The lines of a target that show while `relay` is in scope: those stored under it or under none.
  std::vector<HistoryLine> lines_of(std::string_view target, const Relay& relay) const;
  // Whether there are any, without a look at the lines.
  bool keeps(std::string_view target, const Relay& relay) const;
  // The newest of them.
  const HistoryLine* newest_of(std::string_view target, const Relay& relay) const;
  bool names_file(std::string_view file_id) const { return file_lines_.contains(file_id); }
  // The attachments whose last line has been trimmed since the last call.
  std::vector<std::string> take_unnamed_files() { return std::exchange(unnamed_files_, {}); }

  // The lines of a conversation that has taken another name: those stored under that relay, or under none. Their
  // marks go with them.
  void rename(const std::string& from, const std::string& to, const Relay& relay);
  // The same on every relay that keeps lines or a mark under the name, whether it is saved or not.
  void rename_everywhere(const std::string& from, const std::string& to);

  void mark_taken_part(const Relay& relay, std::string_view target);
  bool marked_taken_part(const Relay& relay, std::string_view target) const {
    return took_part_.contains(StoredConversation{.target = std::string(target), .pin = relay});
  }

  // Saving writes the lines from where they are: they stay in the record only while `write` runs.
  template <class Write>
  auto lend(VaultPlain& vault, Write&& write) {
    vault.history = std::move(lines_);
    vault.took_part_in.assign(took_part_.begin(), took_part_.end());
    auto written = std::forward<Write>(write)();
    lines_ = std::exchange(vault.history, {});
    vault.took_part_in.clear();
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
  std::optional<StoredConversation> next_to_trim(const std::set<StoredConversation>& taken_part, bool spare_them,
                                                 Measure measure) const;

  std::vector<HistoryLine> lines_;  // oldest first
  std::set<StoredConversation> took_part_;
  std::map<StoredConversation, Tally> tallies_;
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
