// Five people talk, send files, come and go between conversations and between two relays, one of which they reach at
// two addresses, while their links are cut in mid-frame and their programs are killed.
//
//   run.cpp      the course of a run, and what has to hold when it is over
//   person.cpp   what each of them does, and when bad luck strikes
//   desk.cpp     their programs, and what has to hold at every restart; proxy.cpp and killer.cpp are the bad luck
//   witness.cpp  the relays, and the record of their traffic
//   audit.cpp    each relay's record against the lines that people saw there

#include <charconv>
#include <map>
#include <random>
#include <span>

#include "run.hpp"

namespace mirelan::soak {
namespace {

constexpr std::string_view usage =
    R"(usage: mirelan-soak [--messages N] [--moves N] [--visits N] [--cuts N] [--kills N] [--seed N] [--no-sync]
Without options: 10000 messages, 1000 moves into or out of conversations, 300 visits to the other relay, 500 cuts,
200 kills and a new seed.
)";

std::optional<Options> parse_options(std::span<char* const> arguments) {
  Options options{.seed = std::random_device()()};
  const std::map<std::string_view, uint64_t*> numbers{
      {"--messages", &options.work.messages}, {"--moves", &options.work.moves}, {"--visits", &options.work.visits},
      {"--cuts", &options.work.cuts},         {"--kills", &options.work.kills}, {"--seed", &options.seed}};
  for (auto next = arguments.begin(); next != arguments.end();) {
    const std::string_view name = *next++;
    if (name == "--no-sync") {
      options.sync = false;
      continue;
    }
    if (!numbers.contains(name) || next == arguments.end()) return std::nullopt;
    const std::string_view digits = *next++;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), *numbers.at(name));
    if (error != std::errc() || end != digits.end()) return std::nullopt;
  }
  return options;
}

void print(const Tally& tally) {
  fmt::print("{} Commits, {} messages, {} of them files\n", tally.commits, tally.written, tally.files);
  fmt::print("{:7} were shown to every member\n", tally.shown);
  fmt::print("{:7} crossed a Commit\n", tally.crossed);
  fmt::print("{:7} went only to people who left before reading them\n", tally.unheard);
  fmt::print("{:7} were not delivered, and reported\n", tally.undelivered);
  fmt::print("receivers saw {} of them and {} times \"decrypt failed\"\n", tally.lines_shown, tally.lines_failed);
  fmt::print("{} times a receiver left while its client held one back, the sender's nick unconfirmed\n", tally.dropped);
  fmt::print("{} were reported although delivered, the relay's reply being lost\n", tally.reported_anyway);
}

void print(const Figures& figures) {
  fmt::print("{} visits to the other relay, {} times a relay was linked to at its second address\n", figures.visits,
             figures.links_at_other_addresses);
  fmt::print("{} cuts, {} kills ({} of them during a save)\n", figures.cuts, figures.kills, figures.kills_during_saves);
  for (size_t relay = 0; relay < figures.tallies.size(); ++relay) {
    fmt::print("relay {}: ", relay_names[relay]);
    print(figures.tallies[relay]);
  }
}

int run_and_report(const Options& options) {
  fmt::print("seed {}\n", options.seed);
  std::fflush(stdout);
  Trace trace;
  try {
    print(run(options, trace));
    return 0;
  } catch (const std::exception& broken) {
    const auto path = std::filesystem::temp_directory_path() / fmt::format("mirelan-soak-{}.log", options.seed);
    trace.write_to(path);
    fmt::print("FAILED with --seed {}: {}\nwhat led to it is in {}\n", options.seed, broken.what(), path.string());
    return 1;
  }
}

}  // namespace
}  // namespace mirelan::soak

int main(int argc, char** argv) {
  using namespace mirelan::soak;
  if (const auto options = parse_options({argv + 1, argv + argc})) return run_and_report(*options);
  fmt::print(stderr, "{}", usage);
  return 2;
}
