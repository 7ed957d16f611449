// Frames on a link: a length, then a padded body. After any failure the place in the stream is lost, and the link
// is of no further use.
#pragma once

#include "async/task.hpp"
#include "base/bytes.hpp"
#include "error.hpp"
#include "wire/link.hpp"

namespace mirelan {

// The whole frame has the link's deadline.
Task<Result<>> write_frame(Link& link, ByteView body);

// The next body, still padded. The length and the body each have the link's deadline.
Task<Result<Bytes>> read_frame(Link& link);

}  // namespace mirelan
