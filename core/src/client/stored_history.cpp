/*
 * Keeps the stored lines oldest first, with running totals beside them so that the bounds are
 * checked without a scan. The constructor takes lines and marks out of the vault, append() adds to
 * them, and both trim once a bound is passed. count() and uncount() keep the totals as lines come
 * and go, and rename() moves them between conversations, so any other change to the lines must
 * keep them in step. Trimming repeats exceeded() for the bound, next_to_trim() for the
 * conversation and uncount() for its oldest line, then closes the gaps in one pass.
 */
#include "client/stored_history.hpp"

#include <algorithm>

#include "client/saved_relays.hpp"

namespace mirelan {

namespace {

bool is_written(const HistoryLine& line) { return line.kind == "msg" || line.kind == "me" || line.kind == "file"; }

bool shows(const HistoryLine& line, std::string_view target, const StoredHistory::Relay& relay) {
  // With no relay given, only lines stored under none match.
  return line.target == target && (!line.pin || line.pin == relay);
}

StoredConversation conversation_of(const HistoryLine& line) { return {.target = line.target, .pin = line.pin}; }

// Read once: what is read again has its pin.
void take_older_relays(VaultPlain& vault) {
  for (HistoryLine& line : vault.history) {
    if (line.server && !line.pin) line.pin = pin_saved_for(vault, line.server);
  }
  for (StoredConversation& mark : vault.took_part_in) {
    if (mark.server && !mark.pin) mark.pin = pin_saved_for(vault, mark.server);
    mark.server.reset();
  }
}

}  // namespace

// The comma expression fills in the pins before the lines are moved out. The marks are copied
// after that, because lines_ is declared before took_part_, so swapping the two members would copy
// marks that have no pin yet.
StoredHistory::StoredHistory(VaultPlain& vault, std::string_view own_nick)
    : lines_((take_older_relays(vault), std::exchange(vault.history, {}))),
      took_part_(vault.took_part_in.begin(), vault.took_part_in.end()) {
  const std::set<std::string, std::less<>> by_name(vault.took_part.begin(), vault.took_part.end());
  // Settled before the loop, since the loop itself adds marks and would otherwise stop the search
  // by nick after its first find.
  const bool unmarked = by_name.empty() && took_part_.empty();
  for (const HistoryLine& line : lines_) {
    if (by_name.contains(line.target) || (unmarked && line.nick == own_nick && is_written(line))) {
      mark_taken_part(line.pin, line.target);
    }
    count(line);
  }
  vault.took_part.clear();
  vault.took_part_in.clear();
  // What an older version kept beyond today's bounds goes by the same rule as a flood.
  if (!within_bounds()) {
    // Passing true spares no conversation: the largest gives up lines even if the user took part
    // in it, and a mark only breaks ties.
    trim(true, [this](const Relay& relay, auto target) { return marked_taken_part(relay, target); });
  }
}

void StoredHistory::append(HistoryLine line, const TookPart& took_part) {
  const bool newest_took_part = took_part(line.pin, line.target);
  // The new line is counted and stored before trimming, so it can itself be the one that goes.
  count(line);
  lines_.push_back(std::move(line));
  if (!within_bounds()) trim(newest_took_part, took_part);
}

std::vector<HistoryLine> StoredHistory::lines_of(std::string_view target, const Relay& relay) const {
  std::vector<HistoryLine> shown;
  std::ranges::copy_if(lines_, std::back_inserter(shown),
                       [&](const HistoryLine& line) { return shows(line, target, relay); });
  return shown;
}

bool StoredHistory::keeps(std::string_view target, const Relay& relay) const {
  // uncount() and rename() erase a tally that has no lines left, so an entry here means at least
  // one line.
  return tallies_.contains(StoredConversation{.target = std::string(target), .pin = relay}) ||
         tallies_.contains(StoredConversation{.target = std::string(target), .pin = std::nullopt});
}

const HistoryLine* StoredHistory::newest_of(std::string_view target, const Relay& relay) const {
  const auto newest = std::ranges::find_if(lines_.rbegin(), lines_.rend(),
                                           [&](const HistoryLine& line) { return shows(line, target, relay); });
  return newest == lines_.rend() ? nullptr : &*newest;
}

void StoredHistory::rename(const std::string& from, const std::string& to, const Relay& relay) {
  if (from == to) return;
  Tally of_relay;
  Tally of_none;
  for (HistoryLine& line : lines_) {
    if (line.target != from || (line.pin && line.pin != relay)) continue;
    Tally& moved = line.pin ? of_relay : of_none;
    ++moved.lines;
    moved.bytes += line.text.size();
    if (line.file_id) moved.file_bytes += line.file_size.value_or(0);
    line.target = to;
  }
  // Adds to a tally that the new name may already have, so two conversations can merge. The
  // overall totals stay as they are, since no line is added or removed.
  const auto move = [&](const Relay& where, const Tally& moved) {
    if (took_part_.erase(StoredConversation{.target = from, .pin = where}) > 0)
      took_part_.insert(StoredConversation{.target = to, .pin = where});
    if (moved.lines == 0) return;
    Tally& into = tallies_[StoredConversation{.target = to, .pin = where}];
    into.lines += moved.lines;
    into.bytes += moved.bytes;
    into.file_bytes += moved.file_bytes;
    tallies_.erase(StoredConversation{.target = from, .pin = where});  // all of its lines have moved
  };
  if (relay) move(relay, of_relay);
  move(std::nullopt, of_none);
}

void StoredHistory::rename_everywhere(const std::string& from, const std::string& to) {
  // The relays are gathered first because rename() changes both containers that are searched here.
  // No relay is always among them, for lines stored under none.
  std::set<Relay> relays{std::nullopt};
  for (const auto& [conversation, tally] : tallies_) {
    if (conversation.target == from) relays.insert(conversation.pin);
  }
  for (const StoredConversation& mark : took_part_) {
    if (mark.target == from) relays.insert(mark.pin);
  }
  for (const Relay& relay : relays) rename(from, to, relay);
}

void StoredHistory::mark_taken_part(const Relay& relay, std::string_view target) {
  if (!marked_taken_part(relay, target))
    took_part_.insert(StoredConversation{.target = std::string(target), .pin = relay});
}

void StoredHistory::count(const HistoryLine& line) {
  Tally& tally = tallies_[conversation_of(line)];
  ++tally.lines;
  tally.bytes += line.text.size();
  ++kept_lines_;
  text_bytes_ += line.text.size();
  if (!line.file_id) return;
  // The tally adds the size for each line, the overall total once for each attachment. Two lines
  // of one conversation that name the same 10 MiB file give its tally 20 MiB but file_bytes_ 10
  // MiB.
  tally.file_bytes += line.file_size.value_or(0);
  Named& named = file_lines_[*line.file_id];
  if (named.lines++ == 0) {
    named.size = line.file_size.value_or(0);
    file_bytes_ += named.size;
  }
}

void StoredHistory::uncount(const HistoryLine& line) {
  // The line must have been counted under its present target and pin, because the lookup is not
  // checked for a miss.
  const auto tally = tallies_.find(conversation_of(line));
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
  // Queued for take_unnamed_files(), which hands the ids over and empties the list.
  unnamed_files_.push_back(*line.file_id);
}

// One pass over the lines however many go, since a single long line can push out thousands of short ones.
void StoredHistory::trim(bool newest_took_part, const TookPart& took_part) {
  // Asked once for each conversation, so the callback does not run again for every line trimmed.
  std::set<StoredConversation> taken_part;
  for (const auto& [conversation, tally] : tallies_) {
    if (took_part(conversation.pin, conversation.target)) taken_part.insert(conversation);
  }
  std::vector<bool> trimmed(lines_.size());
  std::map<StoredConversation, size_t> oldest_kept;
  std::map<StoredConversation, size_t> oldest_file_kept;
  while (!within_bounds()) {
    const Measure measure = exceeded();
    const std::optional<StoredConversation> victim = next_to_trim(taken_part, !newest_took_part, measure);
    if (!victim) break;
    const bool for_files = measure == Measure::file_bytes;
    // Each conversation has its own position, which only moves forward, so earlier lines are not
    // searched again. Attachments need a second one, because that search passes over lines without
    // a file that the other must still find. Neither runs off the end, since the victim has a
    // total above zero and so still has a line to give.
    size_t& at = (for_files ? oldest_file_kept : oldest_kept)[*victim];
    const auto other = [&](const HistoryLine& line) {
      return line.target != victim->target || line.pin != victim->pin;
    };
    while (trimmed[at] || other(lines_[at]) || (for_files && !lines_[at].file_id)) ++at;
    trimmed[at] = true;
    uncount(lines_[at]);
  }
  const auto first = std::ranges::find(trimmed, true) - trimmed.begin();
  // Everything before the first trimmed line stays put. If B goes from A, B, C, D, then C moves to
  // index 1, D to index 2, and the size becomes 3.
  size_t kept = first;
  for (size_t at = first; at < lines_.size(); ++at) {
    if (!trimmed[at]) lines_[kept++] = std::move(lines_[at]);
  }
  lines_.resize(kept);
}

StoredHistory::Measure StoredHistory::exceeded() const {
  if (kept_lines_ > max_lines) return Measure::lines;
  // Means something only while a bound is exceeded: with the first two ruled out, it must be the
  // attachments.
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
    // Say A, with a mark, holds 1,500 lines and B, without one, 501: that is one too many. A loses
    // its oldest line, unless the newest line came to a conversation without a mark; then A is
    // spared and B loses one. Skipping zero sizes also keeps trim() from looking for an attachment
    // where there is none.
    if ((took_part && spare_them) || size_of(entry.second) == 0) continue;
    const uint64_t size = size_of(entry.second);
    const uint64_t best = chosen ? size_of(chosen->second) : 0;
    // On a full tie the conversation that comes first in the map's order stays chosen.
    if (!chosen || size > best || (size == best && chosen_took_part && !took_part)) {
      chosen = &entry;
      chosen_took_part = took_part;
    }
  }
  if (!chosen) return std::nullopt;
  return chosen->first;
}

}  // namespace mirelan
