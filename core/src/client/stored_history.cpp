#include "client/stored_history.hpp"

#include <algorithm>

namespace mirelan {

namespace {

bool is_written(const HistoryLine& line) { return line.kind == "msg" || line.kind == "me" || line.kind == "file"; }

bool shows(const HistoryLine& line, std::string_view target, const std::optional<std::string>& server) {
  return line.target == target && (!line.server || !server || line.server == server);
}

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

std::vector<HistoryLine> StoredHistory::lines_of(std::string_view target,
                                                 const std::optional<std::string>& server) const {
  std::vector<HistoryLine> shown;
  std::ranges::copy_if(lines_, std::back_inserter(shown),
                       [&](const HistoryLine& line) { return shows(line, target, server); });
  return shown;
}

const HistoryLine* StoredHistory::newest_of(std::string_view target, const std::optional<std::string>& server) const {
  const auto newest = std::ranges::find_if(lines_.rbegin(), lines_.rend(),
                                           [&](const HistoryLine& line) { return shows(line, target, server); });
  return newest == lines_.rend() ? nullptr : &*newest;
}

void StoredHistory::rename(const std::string& from, const std::string& to, const std::optional<std::string>& server) {
  if (from == to) return;
  Tally moved;
  for (HistoryLine& line : lines_) {
    if (line.target != from || (line.server && line.server != server)) continue;
    ++moved.lines;
    moved.bytes += line.text.size();
    if (line.file_id) moved.file_bytes += line.file_size.value_or(0);
    line.target = to;
  }
  if (moved.lines > 0) {
    Tally& into = tallies_[to];
    into.lines += moved.lines;
    into.bytes += moved.bytes;
    into.file_bytes += moved.file_bytes;
    const auto left = tallies_.find(from);
    left->second.lines -= moved.lines;
    left->second.bytes -= moved.bytes;
    left->second.file_bytes -= moved.file_bytes;
    if (left->second.lines == 0) tallies_.erase(left);
  }
  // What is left under the old name, on another relay, keeps the mark too.
  if (took_part_.contains(from)) {
    took_part_.insert(to);
    if (!tallies_.contains(from)) took_part_.erase(from);
  }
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
  if (!line.file_id) return;
  tally.file_bytes += line.file_size.value_or(0);
  Named& named = file_lines_[*line.file_id];
  if (named.lines++ == 0) {
    named.size = line.file_size.value_or(0);
    file_bytes_ += named.size;
  }
}

void StoredHistory::uncount(const HistoryLine& line) {
  const auto tally = tallies_.find(line.target);
  tally->second.bytes -= line.text.size();
  if (line.file_id) tally->second.file_bytes -= line.file_size.value_or(0);
  if (--tally->second.lines == 0) tallies_.erase(tally);
  --kept_lines_;
  text_bytes_ -= line.text.size();
  if (!line.file_id) return;
  const auto named = file_lines_.find(*line.file_id);
  if (--named->second.lines > 0) return;
  file_bytes_ -= named->second.size;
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
  TextMap<size_t> oldest_file_kept;
  while (!within_bounds()) {
    const Measure measure = exceeded();
    const std::optional<std::string> victim = next_to_trim(taken_part, !newest_took_part, measure);
    if (!victim) break;
    const bool for_files = measure == Measure::file_bytes;
    size_t& at = (for_files ? oldest_file_kept : oldest_kept)[*victim];
    while (trimmed[at] || lines_[at].target != *victim || (for_files && !lines_[at].file_id)) ++at;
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

StoredHistory::Measure StoredHistory::exceeded() const {
  if (kept_lines_ > max_lines) return Measure::lines;
  return text_bytes_ > max_text_bytes ? Measure::bytes : Measure::file_bytes;
}

// The conversation with the most of what is over its bound: lines first, then text, then attachments. Of two that
// hold as much, the one that the user never took part in goes first.
std::optional<std::string> StoredHistory::next_to_trim(const std::set<std::string, std::less<>>& taken_part,
                                                       bool spare_them, Measure measure) const {
  const auto size_of = [measure](const Tally& tally) -> uint64_t {
    if (measure == Measure::lines) return tally.lines;
    return measure == Measure::bytes ? tally.bytes : tally.file_bytes;
  };
  const TextMap<Tally>::value_type* chosen = nullptr;
  bool chosen_took_part = false;
  for (const auto& entry : tallies_) {
    const bool took_part = taken_part.contains(entry.first);
    if ((took_part && spare_them) || size_of(entry.second) == 0) continue;
    const uint64_t size = size_of(entry.second);
    const uint64_t best = chosen ? size_of(chosen->second) : 0;
    if (!chosen || size > best || (size == best && chosen_took_part && !took_part)) {
      chosen = &entry;
      chosen_took_part = took_part;
    }
  }
  if (!chosen) return std::nullopt;
  return chosen->first;
}

}  // namespace mirelan
