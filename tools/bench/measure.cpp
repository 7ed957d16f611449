/*
 * Takes samples and reduces them to medians. A sampler usually wraps time_of, which answers the
 * mean of several runs, and medians_of calls the samplers round by round, with compare as its case
 * of two. The signing keys are the only state that lasts between calls.
 */
#include "measure.hpp"

#include <algorithm>
#include <ctime>

#include "crypto/ml_dsa.hpp"
#include "crypto/random.hpp"

namespace mirelan::bench {
namespace {

double read_clock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

double wall_clock() { return read_clock(CLOCK_MONOTONIC); }

double processor_clock() { return read_clock(CLOCK_PROCESS_CPUTIME_ID); }

Result<double> time_of(Clock clock, const std::function<Result<>()>& step, int runs) {
  const double start = clock();
  for (int run = 0; run < runs; ++run) TRY(step());
  return (clock() - start) / runs;
}

// Needs at least one sample. Of an even number it answers the upper of the middle two, so 4, 1, 3,
// 2 gives 3. The vector is taken by value because nth_element reorders it.
double median(std::vector<double> samples) {
  const auto middle = samples.begin() + std::ssize(samples) / 2;
  std::ranges::nth_element(samples, middle);
  return *middle;
}

Result<Figures> compare(int rounds, const Sampler& product, const Sampler& floor) {
  TRY_ASSIGN(const std::vector<double> medians, medians_of(rounds, {product, floor}));
  return Figures{.product = medians[0], .floor = medians[1]};
}

Result<std::vector<double>> medians_of(int rounds, const std::vector<Sampler>& samplers) {
  std::vector<std::vector<double>> samples(samplers.size(), std::vector<double>(rounds));
  for (int round = 0; round < rounds; ++round) {
    // The test comes before the decrement, so the unsigned index ends at 0 and does not wrap.
    for (size_t each = samplers.size(); each-- > 0;) {
      TRY_ASSIGN(samples[each][round], samplers[each]());
    }
  }
  std::vector<double> medians(samplers.size());
  std::ranges::transform(samples, medians.begin(), [](std::vector<double>& taken) { return median(std::move(taken)); });
  return medians;
}

Result<double> sample_signature() {
  // Both keys are made on the first call, before time_of reads its clock, so no sample includes
  // their making.
  static const auto signer = crypto::ml_dsa_signing_key(crypto::random_secret(crypto::ml_dsa_seed_size));
  static const auto verifier = crypto::ml_dsa_verifying_key(signer->public_key());
  const auto sign_and_verify = []() -> Result<> {
    const ByteView message = bytes_of("short");
    if (!verifier->verify(message, signer->sign(message))) return fail("a good signature was refused");
    return ok();
  };
  return time_of(processor_clock, sign_and_verify, signatures_per_sample);
}

}  // namespace mirelan::bench
