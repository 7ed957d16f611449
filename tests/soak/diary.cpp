#include "diary.hpp"

#include <algorithm>
#include <span>

namespace mirelan::soak {
namespace {

// A client takes in far fewer lines than this between two heartbeats.
constexpr size_t max_unseen_lines = Diary::history_size / 2;

Lines only(std::string_view target, std::span<const HistoryLine> lines) {
  Lines found;
  std::ranges::copy_if(lines, std::back_inserter(found), [&](const auto& line) { return line.target == target; });
  return found;
}

}  // namespace

bool Diary::catch_up(const Lines& saved) {
  for (size_t unseen = 0; unseen <= std::min(saved.size(), max_unseen_lines); ++unseen) {
    if (saved.size() != std::min(lines.size() + unseen, history_size)) continue;
    if (!std::equal(saved.rbegin() + unseen, saved.rend(), lines.rbegin())) continue;
    lines.insert(lines.end(), saved.end() - unseen, saved.end());
    return true;
  }
  return false;
}

Lines Diary::history(std::string_view target) const {
  return only(target, std::span(lines).last(std::min(lines.size(), history_size)));
}

bool Diary::bears_out(const Lines& history) const {
  if (history.empty()) return true;
  const Lines own = only(history.front().target, lines);
  return !std::ranges::search(own, history).empty();
}

std::string describe(const HistoryLine& line) {
  return fmt::format("{} {} <{}> {:.80}", line.target, line.kind, line.nick,
                     line.text.substr(0, line.text.find(" ..")));
}

}  // namespace mirelan::soak
