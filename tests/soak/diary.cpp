#include "diary.hpp"

#include <algorithm>
#include <map>
#include <span>

namespace mirelan::soak {
namespace {

// A client takes in far fewer lines than this between two heartbeats.
constexpr size_t max_unseen_lines = Diary::history_size / 2;

// A conversation of one relay. "#mirelan" is on every relay, and so may be any other name.
using Place = std::pair<std::string_view, std::string_view>;

Place place_of(const HistoryLine& line) { return {line.pin ? std::string_view(*line.pin) : "", line.target}; }

Lines only(Place place, std::span<const HistoryLine> lines) {
  Lines found;
  std::ranges::copy_if(lines, std::back_inserter(found), [&](const auto& line) { return place_of(line) == place; });
  return found;
}

}  // namespace

// Whether `kept` is what trimming the oldest lines of some conversations leaves of `shown`.
bool is_trimmed_from(std::span<const HistoryLine> kept, std::span<const HistoryLine> shown) {
  std::map<Place, size_t> left;  // the lines that trimming took
  for (const HistoryLine& line : shown) ++left[place_of(line)];
  for (const HistoryLine& line : kept) {
    if (left[place_of(line)]-- == 0) return false;
  }
  // Each conversation keeps its newest lines, and the order among them is the order in which they were shown.
  size_t at = 0;
  for (const HistoryLine& line : shown) {
    size_t& trimmed = left[place_of(line)];
    if (trimmed > 0) {
      --trimmed;
    } else if (at == kept.size() || kept[at++] != line) {
      return false;
    }
  }
  return at == kept.size();
}

bool Diary::catch_up(const Lines& saved, Moment now) {
  for (size_t unseen = 0; unseen <= std::min(saved.size(), max_unseen_lines); ++unseen) {
    if (saved.size() != std::min(lines.size() + unseen, history_size)) continue;
    std::vector<HistoryLine> shown(lines);
    shown.insert(shown.end(), saved.end() - unseen, saved.end());
    if (!is_trimmed_from(saved, shown)) continue;
    lines = std::move(shown);
    shown_by.resize(lines.size(), now);
    kept = saved;
    kept_until = lines.size();
    return true;
  }
  return false;
}

void Diary::add(HistoryLine line, Moment now) {
  lines.push_back(std::move(line));
  shown_by.push_back(now);
}

Lines Diary::expected_history(std::string_view pin, std::string_view target) const {
  Lines expected = only({pin, target}, kept);
  const Lines since = only({pin, target}, std::span(lines).subspan(kept_until));
  expected.insert(expected.end(), since.begin(), since.end());
  return expected;
}

bool Diary::bears_out_history(std::string_view pin, std::string_view target, const Lines& history) const {
  const Lines expected = expected_history(pin, target);
  const size_t shown_since = lines.size() - kept_until;  // each may have pushed out a line of any conversation
  if (history.size() > expected.size() || history.size() + shown_since < expected.size()) return false;
  return std::equal(history.rbegin(), history.rend(), expected.rbegin());
}

bool Diary::bears_out(const Lines& history) const {
  if (history.empty()) return true;
  const Lines own = only(place_of(history.front()), lines);
  return !std::ranges::search(own, history).empty();
}

std::string describe(const HistoryLine& line) {
  return fmt::format("{} {} <{}> {:.80}", line.target, line.kind, line.nick,
                     line.text.substr(0, line.text.find(" ..")));
}

}  // namespace mirelan::soak
