// How the C library's allocator treats freed memory, where it has to be told.
#pragma once

namespace mirelan::os {

// Every save and every attachment passes through buffers of megabytes, and having the system map them afresh costs
// more than filling them. This keeps freed ones for reuse: up to a limit, and once for all threads rather than once
// for each. To be called before other threads start.
void keep_freed_memory();

// Hands back what is kept, after work that will not soon be repeated.
void release_freed_memory();

}  // namespace mirelan::os
