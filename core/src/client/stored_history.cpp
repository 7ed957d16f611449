#include "client/stored_history.hpp"

#include <algorithm>

namespace mirelan {

namespace {

bool is_written(const HistoryLine& line) { return line.kind == "msg" || line.kind == "me" || line.kind == "file"; }

bool shows(const HistoryLine& line, std::string_view target, const std::optional<std::string>& server) {
  return line.target == target && (!line.server || !server || line.server == server);
}

}  // namespace

StoredHistory::StoredHistory(VaultPlain& vault, std::string_view own_nick)
    : lines_(std::exchange(vault.history, {})), took_part_(vault.took_part_in.begin(), vault.took_part_in.end()) {
  const std::set<std::string, std::less<>> by_name(vault.took_part.begin(), vault.took_part.end());
  const bool unmarked = by_name.empty() && took_part_.empty();
  for (const HistoryLine& line : lines_) {
    if (by_name.contains(line.target) || (unmarked && line.nick == own_nick && is_written(line))) {
      mark_taken_part(line.server, line.target);
    }
    count(line);
  }
  vault.took_part.clear();
  vault.took_part_in.clear();
  // What an older version kept beyond today's bounds goes by the same rule as a flood.
  if (!within_bounds()) {
    trim(true, [this](const auto& server, auto target) { return marked_taken_part(server, target); });
  }
}

void StoredHistory::append(HistoryLine line, const TookPart& took_part) {
  const bool newest_took_part = took_part(line.server, line.target);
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

bool StoredHistory::keeps(std::string_view target, const std::optional<std::string>& server) const {
  const auto of = [&](const auto& conversation) { return conversation.first.target == target; };
  if (!server) return std::ranges::any_of(tallies_, of);
  return tallies_.contains(StoredConversation{server, std::string(target)}) ||
         tallies_.contains(StoredConversation{std::nullopt, std::string(target)});
}

const HistoryLine* StoredHistory::newest_of(std::string_view target, const std::optional<std::string>& server) const {
  const auto newest = std::ranges::find_if(lines_.rbegin(), lines_.rend(),
                                           [&](const HistoryLine& line) { return shows(line, target, server); });
  return newest == lines_.rend() ? nullptr : &*newest;
}

void StoredHistory::rename(const std::string& from, const std::string& to, const std::optional<std::string>& server) {
  if (from == to) return;
  Tally of_relay;
  Tally of_none;
  for (HistoryLine& line : lines_) {
    if (line.target != from || (line.server && line.server != server)) continue;
    Tally& moved = line.server ? of_relay : of_none;
    ++moved.lines;
    moved.bytes += line.text.size();
    if (line.file_id) moved.file_bytes += line.file_size.value_or(0);
    line.target = to;
  }
  const auto move = [&](const std::optional<std::string>& where, const Tally& moved) {
    if (took_part_.erase(StoredConversation{where, from}) > 0) took_part_.insert(StoredConversation{where, to});
    if (moved.lines == 0) return;
    Tally& into = tallies_[StoredConversation{where, to}];
    into.lines += moved.lines;
    into.bytes += moved.bytes;
    into.file_bytes += moved.file_bytes;
    tallies_.erase(StoredConversation{where, from});  // all of its lines have moved
  };
  if (server) move(server, of_relay);
  move(std::nullopt, of_none);
}

void StoredHistory::mark_taken_part(const std::optional<std::string>& server, std::string_view target) {
  if (!marked_taken_part(server, target)) took_part_.insert(StoredConversation{server, std::string(target)});
}

void StoredHistory::count(const HistoryLine& line) {
  Tally& tally = tallies_[StoredConversation{line.server, line.target}];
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
  const auto tally = tallies_.find(StoredConversation{line.server, line.target});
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
  std::set<StoredConversation> taken_part;
  for (const auto& [conversation, tally] : tallies_) {
    if (took_part(conversation.server, conversation.target)) taken_part.insert(conversation);
  }
  std::vector<bool> trimmed(lines_.size());
  std::map<StoredConversation, size_t> oldest_kept;
  std::map<StoredConversation, size_t> oldest_file_kept;
  while (!within_bounds()) {
    const Measure measure = exceeded();
    const std::optional<StoredConversation> victim = next_to_trim(taken_part, !newest_took_part, measure);
    if (!victim) break;
    const bool for_files = measure == Measure::file_bytes;
    size_t& at = (for_files ? oldest_file_kept : oldest_kept)[*victim];
    const auto other = [&](const HistoryLine& line) {
      return line.target != victim->target || line.server != victim->server;
    };
    while (trimmed[at] || other(lines_[at]) || (for_files && !lines_[at].file_id)) ++at;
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
std::optional<StoredConversation> StoredHistory::next_to_trim(const std::set<StoredConversation>& taken_part,
                                                              bool spare_them, Measure measure) const {
  const auto size_of = [measure](const Tally& tally) -> uint64_t {
    if (measure == Measure::lines) return tally.lines;
    return measure == Measure::bytes ? tally.bytes : tally.file_bytes;
  };
  const decltype(tallies_)::value_type* chosen = nullptr;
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
