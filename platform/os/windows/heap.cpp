#include "os/heap.hpp"

namespace mirelan::os {

// The process heap is shared by all threads already, and has no such settings.
void keep_freed_memory() {}
void release_freed_memory() {}

}  // namespace mirelan::os
