#include <thread>

#include "rows.hpp"

namespace mirelan::bench {
namespace {

using namespace std::chrono_literals;

// These run in the page. The first does what the buttons of the splash and the gate do.
constexpr std::string_view open_vault_script = R"js(
  await leaveBoot();
  $("pass").value = "{}";
  await openVault();
  if (link !== "connected" || logRows.length !== {}) throw new Error("the history is not on the screen");
)js";

// The page's own heartbeat, without the pauses.
constexpr std::string_view beat_script = R"js(
  clearInterval(pollTimer);
  while (pollBusy) await new Promise((resume) => setTimeout(resume));
  for (let beat = 0; beat < {}; ++beat) await pollOnce();
  if (link !== "connected" || isShown("chat-error")) throw new Error("the heartbeat has failed");
)js";

// Answers when its page has made its first call. The two windows are never open together, or they would share the
// pages of their libraries.
Result<Child> open_window(const char* program, const FullVault& vault) {
  TRY_ASSIGN(Child window, Child::start({program, vault.folder}));
  TRY(window.read_line());
  return window;
}

Result<> run_in_page(Child& window, std::string script) {
  std::erase(script, '\n');
  TRY(window.write_line(std::move(script)));
  TRY_ASSIGN(const std::string error, window.read_line());
  if (!error.empty()) return fail("in the page: {}", error);
  return ok();
}

Result<Child> open_full_vault(const FullVault& vault) {
  TRY_ASSIGN(Child window, open_window(PRODUCT_WINDOW_PROGRAM, vault));
  TRY(run_in_page(window, fmt::format(open_vault_script, passphrase, FullVault::lines)));
  return window;
}

Result<> measure_start(Table& table, Effort effort, const FullVault& vault) {
  const auto start = [&](const char* program) -> Result<double> {
    const double launched = wall_clock();
    TRY_ASSIGN(const Child window, open_window(program, vault));
    return wall_clock() - launched;
  };
  TRY_ASSIGN(const Figures figures, compare(rounds(effort, 15), std::bind_front(start, PRODUCT_WINDOW_PROGRAM),
                                            std::bind_front(start, EMPTY_WINDOW_PROGRAM)));
  table.add({.name = "window: start to first command", .floor = "an empty window", .budget = 1.2}, figures);
  return ok();
}

// Memory rises and falls with the collector, so it is watched for a while, with the heartbeat at its own pace.
Result<double> watch_memory(Effort effort, const Result<Child>& window) {
  if (!window) return failure(window.error());
  std::vector<double> samples(rounds(effort, 15));
  for (double& sample : samples) {
    std::this_thread::sleep_for(500ms);
    sample = window->memory().all;
  }
  return median(samples);
}

Result<> measure_memory(Table& table, Effort effort, const FullVault& vault) {
  const auto product = [&] { return watch_memory(effort, open_full_vault(vault)); };
  const auto empty = [&] { return watch_memory(effort, open_window(EMPTY_WINDOW_PROGRAM, vault)); };
  TRY_ASSIGN(const Figures figures, compare(rounds(effort, 3), product, empty));
  table.add(
      {.name = "window: memory with the vault open", .floor = "an empty window", .unit = Unit::bytes, .budget = 1.3},
      figures);
  return ok();
}

constexpr int beats_per_sample = 10;

// The allocated memory in the course of so many heartbeats.
Result<std::vector<double>> beat(Child& window, int heartbeats) {
  std::vector<double> samples(heartbeats / beats_per_sample);
  for (double& sample : samples) {
    TRY(run_in_page(window, fmt::format(beat_script, beats_per_sample)));
    sample = window.memory().allocated;
  }
  return samples;
}

// The rise from one sample to the next, as the median over all pairs (Theil and Sen). At this pace the collector swings
// the samples by a tenth, which comparing any two moments would take for growth.
double trend(const std::vector<double>& samples) {
  std::vector<double> slopes;
  for (size_t late = 1; late < samples.size(); ++late) {
    for (size_t early = 0; early < late; ++early) {
      slopes.push_back((samples[late] - samples[early]) / static_cast<double>(late - early));
    }
  }
  return median(std::move(slopes));
}

Result<> measure_growth(Table& table, Effort effort, const FullVault& vault) {
  const int heartbeats = effort == Effort::full ? 2000 : 40;
  TRY_ASSIGN(Child window, open_full_vault(vault));
  TRY(beat(window, heartbeats / 4));  // the heaps find their size
  TRY_ASSIGN(const std::vector<double> samples, beat(window, heartbeats));

  const double middle = median(samples);
  const double rise = trend(samples) * static_cast<double>(samples.size());
  const std::string name = fmt::format("window: allocated after {} heartbeats", heartbeats);
  table.add({.name = name, .floor = "before them", .unit = Unit::bytes, .budget = 1.05},
            {.product = middle + rise / 2, .floor = middle - rise / 2});
  return ok();
}

}  // namespace

Result<> measure_window(Table& table, Effort effort, const FullVault& vault) {
  TRY(vault.fill_history());
  TRY(measure_start(table, effort, vault));
  TRY(measure_memory(table, effort, vault));
  return measure_growth(table, effort, vault);
}

}  // namespace mirelan::bench
