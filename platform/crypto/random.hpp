// The cryptographic random source. Safe to use from any thread.
#pragma once

#include "base/bytes.hpp"
#include "base/secret.hpp"

namespace mirelan::crypto {

void fill_random(std::span<uint8_t> bytes);
Bytes random_bytes(size_t size);
Secret random_secret(size_t size);

}  // namespace mirelan::crypto
