#include "base/secret.hpp"

#include <algorithm>
#include <cstring>

namespace mirelan {

void wipe(void* memory, size_t size) {
  if (size == 0) return;
  std::memset(memory, 0, size);
  asm volatile("" : : "r"(memory) : "memory");  // the zeros may be read, for all the compiler knows
}

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

void Secret::append(ByteView more) {
  const size_t old_size = size();
  resize_for_overwrite(old_size + more.size());
  std::ranges::copy(more, data() + old_size);
}

}  // namespace mirelan
