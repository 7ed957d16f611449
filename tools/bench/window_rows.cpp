#include <fstream>
#include <thread>

#include "json/codec.hpp"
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

// What the page shows, as a document of its own: the markup that the page's script has made, without the script.
constexpr std::string_view static_page_script = R"js(
  const page = document.documentElement.cloneNode(true);
  for (const script of page.querySelectorAll("script")) script.remove();
  return `<!doctype html>${page.outerHTML}`;
)js";

// Answers when its page has made its first call, or when a static page has loaded. No two windows are ever open
// together, or they would share the pages of their libraries.
Result<Child> open_window(std::vector<std::string> arguments) {
  TRY_ASSIGN(Child window, Child::start(std::move(arguments)));
  TRY(window.read_line());
  return window;
}

// Answers the JSON of what the script returned, if anything.
Result<std::string> run_in_page(Child& window, std::string script) {
  std::erase(script, '\n');
  TRY(window.write_line(std::move(script)));
  TRY_ASSIGN(std::string answer, window.read_line());
  if (answer.starts_with('!')) return fail("in the page: {}", answer.substr(1));
  return answer;
}

Result<Child> open_full_vault(const FullVault& vault) {
  TRY_ASSIGN(Child window, open_window({PRODUCT_WINDOW_PROGRAM, vault.folder}));
  TRY(run_in_page(window, fmt::format(open_vault_script, passphrase, FullVault::lines)));
  return window;
}

Result<> measure_start(Table& table, Effort effort, const FullVault& vault) {
  const auto start = [](std::vector<std::string> arguments) -> Result<double> {
    const double launched = wall_clock();
    TRY_ASSIGN(const Child window, open_window(std::move(arguments)));
    return wall_clock() - launched;
  };
  const std::vector<std::string> product = {PRODUCT_WINDOW_PROGRAM, vault.folder};
  TRY_ASSIGN(const Figures figures, compare(rounds(effort, 15), std::bind_front(start, product),
                                            std::bind_front(start, std::vector<std::string>{EMPTY_WINDOW_PROGRAM})));
  table.add({.name = "window: start to first command", .floor = "an empty window", .budget = 1.2}, figures);
  return ok();
}

// The product's page with the full vault open, saved so that a window with no program behind it can show it.
Result<std::filesystem::path> save_static_page(const FullVault& vault) {
  TRY_ASSIGN(Child window, open_full_vault(vault));
  TRY_ASSIGN(const std::string answer, run_in_page(window, std::string(static_page_script)));
  TRY_ASSIGN(const std::string page, json::read<std::string>(answer));
  std::filesystem::path file = vault.folder / "static-page.html";
  if (!(std::ofstream(file) << page)) return fail("cannot write {}", file.native());
  return file;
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

// The floor shows the same lines in the same markup and style sheet, so that what is measured is the program and
// what it keeps beyond the drawing. An empty window is shown beside it, for the whole cost of the window.
Result<> measure_memory(Table& table, Effort effort, const FullVault& vault) {
  TRY_ASSIGN(const std::filesystem::path static_page, save_static_page(vault));
  const auto product = [&] { return watch_memory(effort, open_full_vault(vault)); };
  const auto lines_alone = [&] { return watch_memory(effort, open_window({EMPTY_WINDOW_PROGRAM, static_page})); };
  const auto empty = [&] { return watch_memory(effort, open_window({EMPTY_WINDOW_PROGRAM})); };
  TRY_ASSIGN(const std::vector<double> medians, medians_of(rounds(effort, 3), {product, lines_alone, empty}));

  const std::string_view name = "window: memory with the vault open";
  table.add({.name = name, .floor = "its lines on a static page", .unit = Unit::bytes, .budget = 1.1},
            {.product = medians[0], .floor = medians[1]});
  table.add({.name = name, .floor = "an empty window", .unit = Unit::bytes},
            {.product = medians[0], .floor = medians[2]});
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
