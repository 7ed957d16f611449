// Attachments travel sealed, in chunks, beside the message that holds their key. A copy stays beside the vault.
#include <algorithm>
#include <future>

#include "attachment/file_name.hpp"
#include "attachment/scan.hpp"
#include "attachment/sealing.hpp"
#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "client/client.hpp"
#include "crypto/aes_gcm.hpp"
#include "os/files.hpp"
#include "os/paths.hpp"
#include "vault/paths.hpp"
#include "vault/vault_files.hpp"

namespace mirelan {
namespace {

constexpr size_t upload_chunk_size = 262'144;
constexpr uint32_t last_chunk_number = 64;
constexpr size_t max_sealed_size = max_attachment_size + crypto::gcm_tag_size;
constexpr size_t preview_characters = 8000;

// Nothing behind a file is shown until it is fetched, so one that breaks every link must be given up in the end.
constexpr uint32_t max_links_lost_per_file = 5;

// Under both names, since cleaning can turn a harmless one into a dangerous one: "x.bat." becomes "x.bat".
Result<> require_clean_under_any_name(const os::Scanner& scanner, std::string_view name, ByteView content) {
  TRY(require_clean_attachment(scanner, name, content));
  const Result<std::string> cleaned = sanitize_file_name(name);
  if (cleaned && *cleaned != name) TRY(require_clean_attachment(scanner, *cleaned, content));
  return ok();
}

PreviewKind preview_kind(std::string_view mime, ByteView content) {
  const PreviewKind kind = attachment_kind(mime);
  if (kind == PreviewKind::none) return looks_like_text(content) ? PreviewKind::text : PreviewKind::file;
  return kind == PreviewKind::text || content.size() <= max_attachment_size ? kind : PreviewKind::none;
}

}  // namespace

Task<Result<>> Client::send_file(std::string name, std::string declared_mime, Bytes content) {
  if (explain_unusable_target()) co_return ok();
  if (content.size() > max_attachment_size) co_return fail("file is larger than 8 MiB");
  CO_TRY(require_clean_under_any_name(services_.scanner, name, content));
  CO_TRY_ASSIGN(SealedAttachment file, seal_attachment(name, sniff_mime(content, declared_mime), content));

  // The disk and the link work side by side. Nobody can read the upload until the message with its key follows.
  std::future<Result<>> stored = std::async([&] { return files_.write(file.meta.id, content); });
  const Result<> uploaded = co_await upload_blob(file.meta.id, std::move(file.sealed));
  CO_TRY(stored.get());
  CO_TRY(uploaded);

  CO_TRY(queue_chat(active_, {.kind = "file", .text = file.meta.name, .file = file.meta}));
  history_.mark_taken_part(scope_.relay(), active_);
  push_file_line(active_, identity_.nick, file.meta);
  co_return save_vault();
}

Task<Result<>> Client::upload_blob(std::string id, Bytes sealed) {
  if (sealed.empty()) co_return fail("empty attachment");
  ByteView rest = sealed;
  for (uint32_t seq = 0; !rest.empty(); ++seq) {
    const ByteView chunk = rest.first(std::min(rest.size(), upload_chunk_size));
    rest = rest.subspan(chunk.size());
    CO_TRY(
        co_await tell(client_msg::PutBlob{.blob_id = id, .seq = seq, .last = rest.empty(), .data = to_base64(chunk)}));
  }
  co_return ok();
}

// Turns an awaited file into its line, unless the link is lost over it.
Task<> Client::receive_file(size_t index) {
  const Result<FileMeta> fetched = co_await fetch_attachment(here().files[index].meta);
  std::vector<AwaitedFile>& awaited = here().files;
  dirty_ = true;
  AwaitedFile& file = awaited[index];
  if (!fetched && !link_.stream && ++file.links_lost < max_links_lost_per_file) co_return;

  if (fetched) {
    push_file_line(file.conversation, here().names.display_name(file.sender, trust_), *fetched);
  } else {
    push_system_line(LineKind::fail, file.conversation, "attachment failed: " + fetched.error().text());
  }
  awaited.erase(awaited.begin() + static_cast<ptrdiff_t>(index));
}

// Stores the file, and answers its description with the name cleaned.
Task<Result<FileMeta>> Client::fetch_attachment(FileMeta meta) {
  CO_TRY_ASSIGN(std::string cleaned_name, sanitize_file_name(meta.name));
  CO_TRY(check_attachment_id(meta.id));
  if (files_.holds(meta.id)) {
    // It passed under the name that it first came with, which need not be this one. Nor need it be the file that this
    // line describes: a line that lies about its size would count for bytes that nobody holds.
    CO_TRY_ASSIGN(const Secret content, files_.read(meta.id));
    CO_TRY(check_attachment_content(meta, content));
    CO_TRY(require_clean_under_any_name(services_.scanner, meta.name, content));
  } else {
    CO_TRY_ASSIGN(const Bytes sealed, co_await download_blob(meta.id));
    CO_TRY_ASSIGN(const Secret content, open_attachment(meta, sealed));
    CO_TRY(require_clean_under_any_name(services_.scanner, meta.name, content));
    CO_TRY(files_.write(meta.id, content));
  }
  meta.name = std::move(cleaned_name);
  co_return meta;
}

Task<Result<Bytes>> Client::download_blob(std::string id) {
  Bytes sealed;
  for (uint32_t seq = 0; seq <= last_chunk_number; ++seq) {
    CO_TRY_ASSIGN(const ServerMsg reply, co_await round_trip(client_msg::GetBlob{.blob_id = id, .seq = seq}));
    const auto* chunk = std::get_if<server_msg::BlobChunk>(&reply);
    if (!chunk) co_return fail("attachment fetch failed");
    const std::optional<Bytes> data = from_base64(chunk->data);
    if (!data) co_return fail("bad attachment encoding");
    if (sealed.size() + data->size() > max_sealed_size) break;
    append(sealed, *data);
    if (chunk->last) co_return sealed;
  }
  co_return fail("attachment too large");
}

Result<std::optional<AttachmentPreview>> Client::build_attachment_preview(std::string_view id) const {
  const auto carries_it = [&](const HistoryLine& line) { return line.file_id == id; };
  const std::vector<HistoryLine>& stored = history_.lines();
  const auto line = std::ranges::find_if(stored.rbegin(), stored.rend(), carries_it);
  if (line == stored.rend()) return std::nullopt;
  TRY_ASSIGN(const Secret content, files_.read(id));

  const ScanResult scan = scan_attachment(services_.scanner, line->file_name.value_or(line->text), content);
  AttachmentPreview preview{.mime = sniff_mime(content, line->mime.value_or("")),
                            .scan = scan.detail,
                            .engine = scan.engine,
                            .blocked = scan.blocked};
  if (!scan.blocked) preview.kind = preview_kind(preview.mime, content);
  if (preview.kind == PreviewKind::text) {
    preview.text = utf8_lossy(take_chars(text_of(content), preview_characters));
  } else if (preview.kind != PreviewKind::file && preview.kind != PreviewKind::none) {
    preview.data = to_base64(content);
  }
  return preview;
}

Result<> Client::save_attachment(std::string_view id, const std::filesystem::path& destination) const {
  TRY_ASSIGN(const Secret content, files_.read(id));
  const std::string name = os::path_to_utf8(destination.filename()).value_or("");
  TRY(require_clean_under_any_name(services_.scanner, name.empty() ? "attachment" : name, content));
  if (destination.has_parent_path()) TRY(os::create_private_folders(destination.parent_path()));
  TRY(os::replace_file(destination, content));
  return ok();
}

// A file stays while a line names it, a message on its way carries it, or it is still to be fetched.
bool Client::still_needs_file(std::string_view id) const {
  const auto carries_it = [&](const QueuedMessage& message) {
    return message.payload.file && message.payload.file->id == id;
  };
  const auto awaits_it = [&](const AwaitedFile& file) { return file.meta.id == id; };
  const auto relay_awaits_it = [&](const auto& relay) { return std::ranges::any_of(relay.second.files, awaits_it); };
  return history_.names_file(id) || std::ranges::any_of(scope_.session.outbox, carries_it) ||
         std::ranges::any_of(scope_.records(), relay_awaits_it);
}

}  // namespace mirelan
