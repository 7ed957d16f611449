/*
 * Keeps each attachment as one sealed file named by its id. Ids are checked before they become
 * part of a path, so none can lead out of the folder.
 */
#include "client/attachment_store.hpp"

#include "attachment/sealing.hpp"
#include "os/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan {

bool AttachmentStore::holds(std::string_view id) const {
  std::error_code ignored;
  // An error while looking counts as not held.
  return check_attachment_id(id) && std::filesystem::exists(folder_ / id, ignored);
}

Result<Secret> AttachmentStore::read(std::string_view id) const {
  TRY(check_attachment_id(id));
  return read_sealed_file(folder_ / id, key_);
}

Result<> AttachmentStore::write(std::string_view id, ByteView content) const {
  TRY(check_attachment_id(id));
  return write_sealed_file(folder_ / id, key_, content);
}

void AttachmentStore::remove(const std::vector<std::string>& ids, const Needed& needed) const {
  for (const std::string& id : ids) {
    std::error_code ignored;
    if (check_attachment_id(id) && !needed(id)) std::filesystem::remove(folder_ / id, ignored);
  }
}

void AttachmentStore::remove_unneeded(const Needed& needed) const {
  // Ids are gathered first, so that no file is removed while the folder is being walked.
  std::vector<std::string> unneeded;
  std::error_code failed;
  for (std::filesystem::directory_iterator entry(folder_, failed), end; !failed && entry != end;
       entry.increment(failed)) {
    const std::string id = os::path_to_utf8(entry->path().filename()).value_or("");
    // Files whose names are not ids are left alone.
    if (check_attachment_id(id) && entry->is_regular_file(failed)) unneeded.push_back(id);
  }
  remove(unneeded, needed);
}

}  // namespace mirelan
