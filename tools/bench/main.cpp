// mirelan-bench: what the product costs, set against what the same machine needs for the bare operations.
#include <cerrno>
#include <cstdlib>
#include <set>
#include <span>

#include "os/heap.hpp"
#include "rows.hpp"

namespace mirelan::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view usage = R"(usage: mirelan-bench [--check] [--quick] [groups | floods | commands | window]...
  --check  fails when a row is over its budget
  --quick  takes one sample of each row, only to show that it can
)";

struct Options {
  bool check = false;
  Effort effort = Effort::full;
  // The views point into argv, which outlives them.
  std::set<std::string_view> sections;

  // Naming no section asks for all of them.
  bool wants(std::string_view section) const { return sections.empty() || sections.contains(section); }
};

// One unknown argument voids the whole command line, so a misspelt section is not taken for a
// request to run everything. That goes for --help as well, which gets the usage text and exit
// status 2.
std::optional<Options> parse_options(std::span<char* const> arguments) {
  Options options;
  for (const std::string_view argument : arguments) {
    if (argument == "--check") {
      options.check = true;
    } else if (argument == "--quick") {
      options.effort = Effort::quick;
    } else if (argument == "groups" || argument == "floods" || argument == "commands" || argument == "window") {
      options.sections.insert(argument);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The first section to fail ends the run, though its earlier rows are already printed. The vault
// is made only when one of the last two sections wants it, and serves both.
Result<> measure(Table& table, const Options& options, const fs::path& folder) {
  if (options.wants("groups")) TRY(measure_groups(table, options.effort));
  if (options.wants("floods")) TRY(measure_floods(table, options.effort, folder));
  if (!options.wants("commands") && !options.wants("window")) return ok();
  TRY_ASSIGN(const FullVault vault, FullVault::make(folder, options.effort));
  if (options.wants("commands")) TRY(measure_commands(table, options.effort, vault));
  if (options.wants("window")) TRY(measure_window(table, options.effort, vault));
  return ok();
}

Result<> run(const Options& options) {
  os::keep_freed_memory();  // as the product does, and so for the floors too

  // Not among the temporary files: those may be kept in memory, where a durable write costs nothing.
  std::string folder = BUILD_FOLDER "/run-XXXXXX";
  // mkdtemp writes the name it has chosen over the six X's, so the buffer must be writable and
  // `folder` holds the real path afterwards.
  if (!mkdtemp(folder.data())) return failure(IoError(std::error_code(errno, std::generic_category())));

  Table table;
  // Kept instead of being passed on at once, so that the folder is removed after a failure too.
  // The vault that measure() made is destroyed by then. An error in removing is ignored, as it
  // says nothing about the figures.
  const Result<> measured = measure(table, options, folder);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  TRY(measured);

  fmt::print("\nS is one bare ML-DSA-87 signature and its verification.\n");
  if (options.check && table.rows_over_budget() > 0) return fail("rows over budget: {}", table.rows_over_budget());
  return ok();
}

}  // namespace
}  // namespace mirelan::bench

int main(int argc, char** argv) {
  using namespace mirelan::bench;
  const auto options = parse_options({argv + 1, argv + argc});
  if (!options) {
    fmt::print(stderr, "{}", usage);
    // Distinct from the status 1 of a run that failed or, with --check, went over a budget.
    return 2;
  }
  const auto outcome = run(*options);
  if (!outcome) fmt::print(stderr, "mirelan-bench: {}\n", outcome.error().text());
  return outcome ? EXIT_SUCCESS : EXIT_FAILURE;
}
