// Inputs that are scripts for a real client: lines, each a word and its argument.
#pragma once

#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace mirelan::fuzz {

std::vector<std::string_view> lines_of(ByteView input);

// For LLVMFuzzerCustomMutator. Running a script is slow, so this changes several lines at once, and mostly into ones
// that mean something: the words and arguments of the seeds, paired anew.
size_t mutate_lines(uint8_t* data, size_t size, size_t max_size, unsigned seed);

}  // namespace mirelan::fuzz
