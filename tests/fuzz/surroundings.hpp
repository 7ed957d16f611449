// What the product finds beneath it in a fuzzer: randomness that repeats, Argon2id at its lowest cost, and a disk that
// is not waited for. All three are swapped in below the product, whose own code is the same as ever.
#pragma once

#include <cstdint>

namespace mirelan::fuzz {

// From now on the random bytes are those of this stream, from its beginning.
void restart_randomness(uint32_t stream);

}  // namespace mirelan::fuzz
