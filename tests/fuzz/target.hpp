// What each file of targets/ defines. Every input meets the same keys and the same state, so a finding can be replayed.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace mirelan::fuzz {

// Valid inputs to begin with. Each must be accepted, or the target would only ever see the product's first check.
std::vector<Bytes> seeds();

// Hands the input to the product, and answers whether that accepted it.
bool run(ByteView input);

// Ends the run with a finding unless the rule holds.
void expect(bool holds, std::string_view rule);

std::vector<Bytes> texts(std::initializer_list<std::string_view> each);

// One of libFuzzer's own mutations.
Bytes mutate_bytes(ByteView bytes);

}  // namespace mirelan::fuzz
