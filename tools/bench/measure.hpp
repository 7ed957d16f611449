// How a figure is taken.
#pragma once

#include <functional>
#include <vector>

#include "error.hpp"
#include "table.hpp"

namespace mirelan::bench {

// A quick run shows that everything can be measured. Its figures are too noisy to judge by.
enum class Effort { quick, full };

inline int rounds(Effort effort, int in_full) { return effort == Effort::full ? in_full : 1; }

// Seconds since some fixed moment.
using Clock = double (*)();
double wall_clock();
double processor_clock();  // of all of this process's threads, in user and kernel mode

// What one run of `step` takes, as the mean of so many in a row.
Result<double> time_of(Clock clock, const std::function<Result<>()>& step, int runs = 1);

double median(std::vector<double> samples);

// Takes a sample of each in turn, so that whatever else the machine does moves both, and answers their medians.
using Sampler = std::function<Result<double>()>;
Result<Figures> compare(int rounds, const Sampler& product, const Sampler& floor);

// The same for any number of samplers, whose medians come in their order. Each round takes them from the last.
Result<std::vector<double>> medians_of(int rounds, const std::vector<Sampler>& samplers);

// S, the floor of whatever is bound by cryptography: the processor time of one ML-DSA-87 signature and its
// verification, with keys that are ready for use.
Result<double> sample_signature();

// Signing repeats its work a random number of times, so a sample of anything that signs is the mean of this many.
inline constexpr int signatures_per_sample = 16;

}  // namespace mirelan::bench
