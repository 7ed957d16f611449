/*
 * Sends a file, previews an attachment, or saves one to a path that the user picks. The first two
 * lock the client once for all their work with it; save_attachment holds only the session while
 * the dialog is open and locks the client afterwards.
 */
#include "attachment/file_name.hpp"
#include "base/base64.hpp"
#include "desktop/commands/commands.hpp"

namespace mirelan::desktop::commands {

Task<Result<>> send_file(AppState& state, std::string name, std::string mime, SecretText data) {
  // The exchange empties `data`, so the Base64 text is not kept during the wait for the client.
  std::optional<Bytes> content = from_base64(std::exchange(data, {}).view());
  if (!content) co_return fail("invalid file encoding");
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client.saved(co_await client->send_file(std::move(name), std::move(mime), *std::move(content)));
}

Task<Result<std::optional<AttachmentPreview>>> attachment_preview(AppState& state, std::string id) {
  CO_TRY_ASSIGN(const LockedClient client, co_await lock_client(state));
  co_return client->build_attachment_preview(id);
}

Task<Result<>> save_attachment(AppState& state, shell::App& app, std::string id, std::string name) {
  CO_TRY_ASSIGN(std::string suggested_name, sanitize_file_name(name));
  CO_TRY_ASSIGN(const Session session, co_await unlocked_session(state));

  // The Client stays free for as long as the user takes, so that messages keep coming.
  const std::optional<std::filesystem::path> path = co_await app.choose_save_path(std::move(suggested_name));
  if (!path) co_return fail("save cancelled");

  // The session is a shared pointer, so this client stays alive even if the vault was locked
  // during the dialog.
  const auto client = co_await session->lock();
  co_return client->save_attachment(id, *path);
}

}  // namespace mirelan::desktop::commands
