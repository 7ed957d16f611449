/*
 * With glibc, keeps freed blocks below 16 MiB in one arena and trims beyond 48 MiB; elsewhere does
 * nothing.
 */
#include "os/heap.hpp"

#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mirelan::os {

void keep_freed_memory() {
#ifdef __GLIBC__
  constexpr int largest_kept_block = 16 << 20;
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, largest_kept_block);
  mallopt(M_TRIM_THRESHOLD, 3 * largest_kept_block);
#endif
}

void release_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace mirelan::os
