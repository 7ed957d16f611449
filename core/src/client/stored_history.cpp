#include "client/stored_history.hpp"

#include <algorithm>

namespace mirelan {

namespace {

bool is_written(const HistoryLine& line) { return line.kind == "msg" || line.kind == "me" || line.kind == "file"; }

}  // namespace

StoredHistory::StoredHistory(std::vector<HistoryLine> lines, const std::vector<std::string>& took_part,
                             std::string_view own_nick)
    : lines_(std::move(lines)), took_part_(took_part.begin(), took_part.end()) {
  for (const HistoryLine& line : lines_) {
    if (took_part.empty() && line.nick == own_nick && is_written(line)) took_part_.insert(line.target);
    count(line);
  }
  // What an older version kept beyond today's bounds goes by the same rule as a flood.
  if (!within_bounds()) trim(true, [this](std::string_view target) { return marked_taken_part(target); });
}

void StoredHistory::append(HistoryLine line, const TookPart& took_part) {
  const bool newest_took_part = took_part(line.target);
  count(line);
  lines_.push_back(std::move(line));
  if (!within_bounds()) trim(newest_took_part, took_part);
}

const HistoryLine* StoredHistory::newest_of(std::string_view target, const std::optional<std::string>& server) const {
  const auto shows = [&](const HistoryLine& line) {
    return line.target == target && (!line.server || !server || line.server == server);
  };
  const auto newest = std::ranges::find_if(lines_.rbegin(), lines_.rend(), shows);
  return newest == lines_.rend() ? nullptr : &*newest;
}

void StoredHistory::mark_taken_part(std::string_view target) {
  if (!took_part_.contains(target)) took_part_.emplace(target);
}

void StoredHistory::count(const HistoryLine& line) {
  Tally& tally = tallies_[line.target];
  ++tally.lines;
  tally.bytes += line.text.size();
  ++kept_lines_;
  text_bytes_ += line.text.size();
  if (line.file_id) ++file_lines_[*line.file_id];
}

void StoredHistory::uncount(const HistoryLine& line) {
  const auto tally = tallies_.find(line.target);
  tally->second.bytes -= line.text.size();
  if (--tally->second.lines == 0) tallies_.erase(tally);
  --kept_lines_;
  text_bytes_ -= line.text.size();
  if (!line.file_id) return;
  const auto named = file_lines_.find(*line.file_id);
  if (--named->second > 0) return;
  file_lines_.erase(named);
  unnamed_files_.push_back(*line.file_id);
}

// One pass over the lines however many go, since a single long line can push out thousands of short ones.
void StoredHistory::trim(bool newest_took_part, const TookPart& took_part) {
  std::set<std::string, std::less<>> taken_part;
  for (const auto& [target, tally] : tallies_) {
    if (took_part(target)) taken_part.insert(target);
  }
  std::vector<bool> trimmed(lines_.size());
  TextMap<size_t> oldest_kept;
  while (!within_bounds()) {
    const std::optional<std::string> victim = next_to_trim(taken_part, !newest_took_part);
    if (!victim) break;
    size_t& at = oldest_kept[*victim];
    while (trimmed[at] || lines_[at].target != *victim) ++at;
    trimmed[at] = true;
    uncount(lines_[at]);
  }
  const auto first = std::ranges::find(trimmed, true) - trimmed.begin();
  size_t kept = first;
  for (size_t at = first; at < lines_.size(); ++at) {
    if (!trimmed[at]) lines_[kept++] = std::move(lines_[at]);
  }
  lines_.resize(kept);
}

// The conversation with the most lines, or with the most text once the lines are within their bound. Of two that
// hold as much, the one that the user never took part in goes first.
std::optional<std::string> StoredHistory::next_to_trim(const std::set<std::string, std::less<>>& taken_part,
                                                       bool spare_them) const {
  const bool by_lines = kept_lines_ > max_lines;
  const TextMap<Tally>::value_type* chosen = nullptr;
  bool chosen_took_part = false;
  for (const auto& entry : tallies_) {
    const bool took_part = taken_part.contains(entry.first);
    if (took_part && spare_them) continue;
    const size_t size = by_lines ? entry.second.lines : entry.second.bytes;
    const size_t best = !chosen ? 0 : by_lines ? chosen->second.lines : chosen->second.bytes;
    if (!chosen || size > best || (size == best && chosen_took_part && !took_part)) {
      chosen = &entry;
      chosen_took_part = took_part;
    }
  }
  if (!chosen) return std::nullopt;
  return chosen->first;
}

}  // namespace mirelan
