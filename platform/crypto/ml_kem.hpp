// ML-KEM-1024 (FIPS 203) as HPKE's KEM 0x0042 (draft-ietf-hpke-pq-05). A private key is the 64-byte seed.
#pragma once

#include "crypto/kem.hpp"

namespace mirelan::crypto {

const Kem& ml_kem_1024();

}  // namespace mirelan::crypto
