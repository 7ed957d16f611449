/*
 * Provides the wiping, allocation and comparison beneath Secret. Allocation and release choose
 * between two heaps by the block's size alone, so both must be given the same size.
 */
#include "base/secret.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mirelan {

namespace detail {
namespace {

#ifdef __linux__
constexpr size_t huge_page = size_t{2} << 20;
#endif

}  // namespace

void* allocate_wiped(size_t bytes, size_t alignment) {
#ifdef __linux__
  if (bytes >= huge_page) {
    // aligned_alloc takes a multiple of the alignment, so 3 MiB becomes 4 MiB.
    const size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* memory = std::aligned_alloc(huge_page, rounded);
    if (!memory) throw std::bad_alloc();
    madvise(memory, rounded, MADV_HUGEPAGE);  // a hint, which a system without them ignores
    return memory;
  }
#endif
  return ::operator new(bytes, std::align_val_t(alignment));
}

void release_wiped(void* memory, size_t bytes, size_t alignment) {
  // Must come before either way of freeing, while the memory is still ours.
  wipe(memory, bytes);
#ifdef __linux__
  if (bytes >= huge_page) return std::free(memory);
#endif
  ::operator delete(memory, bytes, std::align_val_t(alignment));
}

}  // namespace detail

void wipe(void* memory, size_t size) {
  if (size == 0) return;
  std::memset(memory, 0, size);
  asm volatile("" : : "r"(memory) : "memory");  // the zeros may be read, for all the compiler knows
}

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // Being volatile, it keeps the compiler from leaving the loop at the first difference.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

// `more` must not view this Secret's own bytes, because growing may move them and wipe the old
// block.
void Secret::append(ByteView more) {
  const size_t old_size = size();
  resize_for_overwrite(old_size + more.size());
  std::ranges::copy(more, data() + old_size);
}

}  // namespace mirelan
