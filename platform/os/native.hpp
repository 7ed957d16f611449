// Private to this layer: the steps that files and locks are made of, which posix/ and windows/ each supply.
#pragma once

#include <filesystem>
#include <span>

#include "base/bytes.hpp"
#include "base/io_error.hpp"
#include "os/handle.hpp"

namespace mirelan::os::native {

using Path = std::filesystem::path;

IoResult<Handle> open_for_reading(const Path& path);
IoResult<size_t> size_of(const Handle& file);
// Zero at the end of the file.
IoResult<size_t> read_some(const Handle& file, std::span<uint8_t> buffer);

// Creates an empty file that is the caller's for as long as the handle is open. What a dead writer left at the path
// is removed first; a living writer's draft makes this fail.
IoResult<Handle> claim_draft(const Path& path);
IoResult<size_t> write_some(const Handle& file, ByteView bytes);
IoResult<> flush(const Handle& file);
// Gives the draft the target's name in one step, replacing the target.
IoResult<> publish_draft(const Handle& draft, const Path& path, const Path& target);
// Makes the name that a draft was published under outlast a loss of power.
IoResult<> flush_new_name(const Handle& file, const Path& folder);
void discard_draft(const Handle& draft, const Path& path);

// These two fail with `file_exists` where the name is taken. `parent` is the folder that holds the new name.
IoResult<> create_private_folder(const Path& path, const Path& parent);
IoResult<> rename_unless_taken(const Path& from, const Path& to, const Path& parent);

IoResult<Handle> open_for_locking(const Path& path);
// False when another handle holds the lock. Closing the handle releases it.
IoResult<bool> try_lock(const Handle& file);

}  // namespace mirelan::os::native
