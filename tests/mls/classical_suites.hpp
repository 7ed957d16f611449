// Cipher suites 1 and 4, for which vectors are published. The product does not know them.
#pragma once

#include <memory>

#include "mls/suite.hpp"

namespace mirelan::test {

const mls::Suite& classical_suite(uint64_t id);
std::unique_ptr<crypto::SigningKey> classical_signing_key(const mls::Suite& suite, ByteView private_key);

}  // namespace mirelan::test
