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

// Memory rises and falls with the collector, so it is watched for a while, with the heartbeat at its own pace.
constexpr auto sample_pause = 500ms;
int samples_watched(Effort effort) { return rounds(effort, 15); }

Result<double> watch_memory(Effort effort, const Child& window) {
  std::vector<double> samples(samples_watched(effort));
  for (double& sample : samples) {
    std::this_thread::sleep_for(sample_pause);
    sample = window.memory().all;
  }
  return median(samples);
}

Result<std::string> shown_page(Child& window) {
  TRY_ASSIGN(const std::string answer, run_in_page(window, std::string(static_page_script)));
  return json::read<std::string>(answer);
}

// What the floors are made from, taken from the product's window on the full vault, as it is open for as long as a
// sample is watched and a little longer: the page's calls with their answers, and the page that they drew.
struct Recorded {
  std::filesystem::path calls;
  std::filesystem::path static_page;
  std::string page;
};

Result<Recorded> record_product(Effort effort, const FullVault& vault) {
  Recorded recorded{.calls = vault.folder / "calls.jsonl", .static_page = vault.folder / "static-page.html"};
  {
    TRY_ASSIGN(Child window, open_window({PRODUCT_WINDOW_PROGRAM, vault.folder, recorded.calls}));
    TRY(run_in_page(window, fmt::format(open_vault_script, passphrase, FullVault::lines)));
    std::this_thread::sleep_for(sample_pause * (samples_watched(effort) + 4));
    TRY_ASSIGN(recorded.page, shown_page(window));
  }  // ended, so that the record is whole
  if (!(std::ofstream(recorded.static_page) << recorded.page))
    return fail("cannot write {}", recorded.static_page.native());
  return recorded;
}

// The page with nothing of the program behind it, opened as the product's is, on the product's answers.
Result<Child> open_page_alone(const Recorded& recorded) {
  TRY_ASSIGN(Child window, open_window({PAGE_WINDOW_PROGRAM, recorded.calls}));
  TRY(run_in_page(window, fmt::format(open_vault_script, passphrase, FullVault::lines)));
  return window;
}

// The floor of the row with a budget is the page itself, which runs its script on the answers that the product gave, so
// that what is measured is the program behind the page. The same lines on a static page, which runs no script, and an
// empty window are shown beside it, for what the script and the whole window cost.
Result<> measure_memory(Table& table, Effort effort, const FullVault& vault) {
  TRY_ASSIGN(const Recorded recorded, record_product(effort, vault));
  const auto product = [&]() -> Result<double> {
    TRY_ASSIGN(const Child window, open_full_vault(vault));
    return watch_memory(effort, window);
  };
  const auto page_alone = [&]() -> Result<double> {
    TRY_ASSIGN(Child window, open_page_alone(recorded));
    TRY_ASSIGN(const double memory, watch_memory(effort, window));
    TRY_ASSIGN(const std::string page, shown_page(window));
    if (page != recorded.page) return fail("the page on the recorded answers does not show what the product showed");
    return memory;
  };
  const auto lines_alone = [&]() -> Result<double> {
    TRY_ASSIGN(const Child window, open_window({EMPTY_WINDOW_PROGRAM, recorded.static_page}));
    return watch_memory(effort, window);
  };
  const auto empty = [&]() -> Result<double> {
    TRY_ASSIGN(const Child window, open_window({EMPTY_WINDOW_PROGRAM}));
    return watch_memory(effort, window);
  };
  TRY_ASSIGN(const std::vector<double> medians,
             medians_of(rounds(effort, 3), {product, page_alone, lines_alone, empty}));

  const std::string_view name = "window: memory with the vault open";
  table.add({.name = name, .floor = "its page on replayed calls", .unit = Unit::bytes, .budget = 1.1},
            {.product = medians[0], .floor = medians[1]});
  table.add({.name = name, .floor = "its lines on a static page", .unit = Unit::bytes},
            {.product = medians[0], .floor = medians[2]});
  table.add({.name = name, .floor = "an empty window", .unit = Unit::bytes},
            {.product = medians[0], .floor = medians[3]});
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
