// Whole files, read and written so that neither a crash nor a full disk can damage one.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/bytes.hpp"
#include "base/io_error.hpp"

namespace mirelan::os {

IoResult<Bytes> read_file(const std::filesystem::path& path);

inline bool is_not_found(const IoError& error) { return error.code == std::errc::no_such_file_or_directory; }

// Makes `content` the file at `path`, whose folder must exist. Whenever the writer stops, the file is either all old
// or all new; on success the new one is on the disk. A symbolic link at `path` is replaced, not followed. The file is
// its owner's only on POSIX, and inherits its folder's rights on Windows.
//
// The content goes through a draft in the same folder. A failed write removes its draft. The draft of a killed writer
// is reclaimed by later writes into that folder, so there are never more of them than writers that ran at once.
IoResult<> replace_file(const std::filesystem::path& path, ByteView content);

// Creates the folder and those missing above it, for their owner only. Folders that exist stay as they are.
IoResult<> create_private_folders(const std::filesystem::path& folder);

// Renames the file to "<name>.<label>", or to "<name>.<label>-2" and so on where that is taken. Answers the new path.
IoResult<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view label);

}  // namespace mirelan::os
