// What must hold for a ratchet tree as a whole.
#pragma once

#include "mls/config.hpp"
#include "mls/tree.hpp"

namespace mirelan::mls {

// RFC 9420 §12.4.3.1: everything, for a tree that someone else hands us.
Result<> validate_tree(const Config& config, const RatchetTree& tree, const GroupContext& context);

// Of a tree's leaves together, in bytes. One leaf can be as large as a message, and every Commit can add another.
// Parents do not count, so that removing a member always makes room.
inline constexpr size_t max_leaves_size = 4 << 20;

// §7.3, §13.4: what a Commit can break although each of its leaves is valid. They are not too large together, no key
// occurs twice, and every member supports what the group's extensions ask for.
Result<> check_members(const RatchetTree& tree, const Extensions& group_extensions);

}  // namespace mirelan::mls
