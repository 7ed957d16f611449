/*
 * Reads whole files, and replaces them by way of drafts: replace_file claims a draft, fills and
 * flushes it, renames it over the target and then flushes the name. The draft's handle stays open
 * throughout, since it is what marks the draft as ours.
 */
#include "os/files.hpp"

#include <string>

#include "os/native.hpp"
#include "os/paths.hpp"

namespace mirelan::os {
namespace {

namespace fs = std::filesystem;

struct Draft {
  fs::path path;
  Handle file;
};

// Drafts are numbered within their folder, and a writer takes the first number that no living writer holds. So what
// a killed writer left is reclaimed without a search, whichever file it was meant to become.
IoResult<Draft> begin_draft(const fs::path& folder) {
  constexpr int last_number = 64;
  for (int number = 1;; ++number) {
    fs::path path = folder / (".mirelan-draft-" + std::to_string(number));
    IoResult<Handle> file = native::claim_draft(path);
    if (file) return Draft{std::move(path), *std::move(file)};
    // Any failure moves on to the next number, so in a missing folder all 64 are tried before the
    // last error is reported.
    if (number == last_number) return failure(file.error());
  }
}

IoResult<> complete(const Draft& draft, ByteView content, const fs::path& target) {
  while (!content.empty()) {
    TRY_ASSIGN(const size_t written, native::write_some(draft.file, content));
    content = content.subspan(written);
  }
  // Must precede the rename, or a loss of power could leave the target's name on unwritten
  // content.
  TRY(native::flush(draft.file));
  return native::publish_draft(draft.file, draft.path, target);
}

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : "."; }

bool is_folder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

}  // namespace

IoResult<Bytes> read_file(const fs::path& path) {
  TRY_ASSIGN(const Handle file, native::open_for_reading(path));
  TRY_ASSIGN(const size_t expected_size, native::size_of(file));
  Bytes content(expected_size + 1);  // with room for the read that finds the end
  size_t size = 0;
  while (true) {
    TRY_ASSIGN(const size_t count, native::read_some(file, std::span(content).subspan(size)));
    if (count == 0) break;
    size += count;
    // Reading into an empty span would give 0 and pass for the end. Expecting 10 bytes, the buffer
    // grows from 11 to 22.
    if (size == content.size()) content.resize(2 * size);
  }
  content.resize(size);
  return content;
}

IoResult<> replace_file(const fs::path& path, ByteView content) {
  const fs::path folder = folder_of(path);
  TRY_ASSIGN(const Draft draft, begin_draft(folder));
  if (IoResult<> completed = complete(draft, content, path); !completed) {
    native::discard_draft(draft.file, draft.path);
    return completed;
  }
  // The target is already new here, so a failure means only that its name may not outlast a loss
  // of power.
  return native::flush_new_name(draft.file, folder);
}

IoResult<> create_private_folders(const fs::path& folder) {
  if (folder.empty() || is_folder(folder)) return ok();
  // A root has no relative path, which ends the recursion.
  if (folder.has_relative_path()) TRY(create_private_folders(folder.parent_path()));
  IoResult<> created = native::create_private_folder(folder, folder_of(folder));
  // Another process may have created it since the check above.
  if (!created && created.error().code == std::errc::file_exists && is_folder(folder)) return ok();
  return created;
}

IoResult<fs::path> move_aside(const fs::path& path, std::string_view label) {
  for (int number = 1;; ++number) {
    fs::path aside = path;
    aside += path_from_utf8("." + std::string(label) + (number == 1 ? "" : "-" + std::to_string(number)));
    // The rename itself finds out whether the name is taken, so no earlier check can go stale.
    const IoResult<> moved = native::rename_unless_taken(path, aside, folder_of(path));
    if (moved) return aside;
    if (moved.error().code != std::errc::file_exists) return failure(moved.error());
  }
}

}  // namespace mirelan::os
