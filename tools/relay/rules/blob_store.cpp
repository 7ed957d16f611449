/*
 * Collects attachments chunk by chunk and hands them out the same way once they are complete. put
 * appends to the blob with the chunk's id, then shrink_to evicts from the front of the shared
 * vector until the total fits. get only reads, so fetching a blob does not save it from eviction.
 */
#include "relay/rules/blob_store.hpp"

#include <algorithm>

namespace mirelan::relay {
namespace {

constexpr size_t max_id_size = 128;
constexpr size_t max_chunk_size = 524'288;
constexpr size_t max_chunks = 128;
constexpr size_t max_blobs = 4'096;

}  // namespace

Result<> BlobStore::put(const std::string& account, client_msg::PutBlob chunk, size_t limit) {
  if (chunk.blob_id.size() > max_id_size) return fail("invalid attachment id");
  if (chunk.data.size() > max_chunk_size || chunk.seq >= max_chunks) return fail("attachment too large");

  auto blob = std::ranges::find(blobs, chunk.blob_id, &Blob::id);
  if (blob == blobs.end() && chunk.seq == 0) blob = blobs.insert(blob, {.id = chunk.blob_id, .owner = account});
  // Chunks must come in order: with two stored, only seq 2 is accepted, and a repeated or skipped
  // one fails.
  if (blob == blobs.end() || blob->owner != account || blob->complete || chunk.seq != blob->chunks.size()) {
    return fail("unexpected attachment chunk");
  }
  blob->size += chunk.data.size();
  blob->chunks.push_back(std::move(chunk.data));
  blob->complete = chunk.last;

  shrink_to(limit);
  // Eviction can hit the very blob just extended: with a limit of 100, an oldest blob grown to 60
  // beside one of 50 makes 110, and it goes first.
  if (std::ranges::find(blobs, chunk.blob_id, &Blob::id) == blobs.end()) return fail("no room for the attachment");
  return ok();
}

Result<server_msg::BlobChunk> BlobStore::get(const client_msg::GetBlob& request) const {
  const auto blob = std::ranges::find(blobs, request.blob_id, &Blob::id);
  if (blob == blobs.end() || !blob->complete || request.seq >= blob->chunks.size()) return fail("no such attachment");
  return server_msg::BlobChunk{.blob_id = blob->id,
                               .seq = request.seq,
                               .last = request.seq + 1 == blob->chunks.size(),
                               .data = blob->chunks[request.seq]};
}

void BlobStore::shrink_to(size_t limit) {
  size_t size = 0;
  for (const Blob& blob : blobs) size += blob.size;
  while (size > limit || blobs.size() > max_blobs) {
    size -= blobs.front().size;
    blobs.erase(blobs.begin());
  }
}

}  // namespace mirelan::relay
