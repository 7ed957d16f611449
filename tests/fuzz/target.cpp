// Joins a target to libFuzzer.
#include "fuzz/target.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "fuzz/surroundings.hpp"
#include "os/files.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace mirelan::fuzz {
namespace {

// Two streams, or a key that an input has made could be one that the seeds hold already.
enum RandomStream { for_seeds, for_inputs };

bool run_afresh(ByteView input) {
  restart_randomness(for_inputs);
  return run(input);
}

// Answers the size of the longest.
size_t write_seeds(const std::vector<Bytes>& all, const test::TempDir& folder) {
  size_t longest = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    expect(run_afresh(all[i]), fmt::format("seed {} is accepted", i));
    test::must(os::replace_file(folder / std::to_string(i), all[i]));
    longest = std::max(longest, all[i].size());
  }
  return longest;
}

// Our defaults go before the caller's arguments and the seeds after them. A file among them is a finding to replay.
std::vector<std::string> prepare(std::vector<std::string> arguments) {
  restart_randomness(for_seeds);
  const std::vector<Bytes> all = seeds();
  if (std::any_of(arguments.begin() + 1, arguments.end(),
                  [](const std::string& argument) { return std::filesystem::is_regular_file(argument); })) {
    return arguments;
  }
  static const test::TempDir folder;
  const size_t max_size = 4096 + 2 * write_seeds(all, folder);
  arguments.insert(arguments.begin() + 1, {fmt::format("-max_len={}", max_size), "-timeout=60", "-malloc_limit_mb=64"});
  arguments.push_back(folder.path());
  return arguments;
}

}  // namespace

void expect(bool holds, std::string_view rule) {
  if (holds) return;
  fmt::print(stderr, "does not hold: {}\n", rule);
  std::abort();
}

std::vector<Bytes> texts(std::initializer_list<std::string_view> each) {
  std::vector<Bytes> all;
  for (const std::string_view text : each) all.push_back(to_bytes(text));
  return all;
}

Bytes mutate_bytes(ByteView bytes) {
  Bytes room = concat(bytes, Bytes(32));
  room.resize(LLVMFuzzerMutate(room.data(), bytes.size(), room.size()));
  return room;
}

}  // namespace mirelan::fuzz

// Room enough for one input. With the defaults, much of the time goes into touching new pages.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64:max_uar_stack_size_log=16"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> arguments = mirelan::fuzz::prepare({*argv, *argv + *argc});
  static std::vector<char*> pointers(arguments.size() + 1);
  std::ranges::transform(arguments, pointers.begin(), [](std::string& argument) { return argument.data(); });
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mirelan::fuzz::run_afresh({data, size});
  return 0;
}
