// Sealed attachments, in the chunks in which they were uploaded. An attachment's id is random and travels only
// inside an encrypted message, so knowing it is the right to fetch it.
#pragma once

#include <string>
#include <vector>

#include "error.hpp"
#include "json/record.hpp"
#include "wire/client_msg.hpp"
#include "wire/server_msg.hpp"

namespace mirelan::relay {

struct Blob {
  std::string id;
  std::string owner;
  std::vector<std::string> chunks;
  bool complete = false;
  size_t size = 0;
};
BOOST_DESCRIBE_STRUCT(Blob, (), (id, owner, chunks, complete, size))

struct BlobStore {
  std::vector<Blob> blobs;  // oldest first

  // Forgets the oldest attachments to stay within `limit`.
  Result<> put(const std::string& account, client_msg::PutBlob chunk, size_t limit);
  Result<server_msg::BlobChunk> get(const client_msg::GetBlob& request) const;

 private:
  void shrink_to(size_t limit);
};
BOOST_DESCRIBE_STRUCT(BlobStore, (), (blobs))

}  // namespace mirelan::relay
