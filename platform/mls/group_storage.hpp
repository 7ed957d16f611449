// How a group lies in the key store:
//
//   mls/group/<hash of the id>                        the epoch, written once
//   mls/group/<hash of the id><epoch>r<leaf><kind>    a ratchet, written by each message that uses it
//   mls/group/<hash of the id><epoch>p<reference>     a proposal that waits for its Commit
//
// Ratchets and proposals live nowhere else. So the store is never behind, a message writes a hundred bytes at any
// group size, and a Group that has been superseded finds no keys instead of using one twice.
#pragma once

#include <optional>

#include "mls/epoch.hpp"
#include "mls/key_store.hpp"
#include "mls/proposals.hpp"
#include "mls/secret_tree.hpp"

namespace mirelan::mls {

struct StoredEpoch {
  static constexpr uint8_t current_format = 1;

  uint8_t format = current_format;
  GroupContext context;
  NodeList nodes;
  Bytes interim_transcript_hash;
  std::optional<Membership> own;
};
BOOST_DESCRIBE_STRUCT(StoredEpoch, (), (format, context, nodes, interim_transcript_hash, own))

// In place of everything that was stored for its group.
void store_epoch(KeyStore& store, const NewEpoch& next);
// Checks the shape alone: what the store holds was verified before it got there.
Result<std::optional<Epoch>> load_epoch(const Suite& suite, const KeyStore& store, ByteView group_id);
void erase_group(KeyStore& store, ByteView group_id);

struct RatchetId {
  LeafIndex leaf;
  ContentType type;
};

Result<Ratchet> load_ratchet(const KeyStore& store, const Epoch& epoch, RatchetId id);
void store_ratchet(KeyStore& store, const Epoch& epoch, RatchetId id, const Ratchet& ratchet);

// Of an epoch's proposals together, in bytes. Any member can send them without end, and nobody has to commit them.
inline constexpr size_t max_queued_size = 1 << 20;

Result<SentProposal> load_proposal(const KeyStore& store, const Epoch& epoch, ByteView reference);
Result<> store_proposal(KeyStore& store, const Epoch& epoch, ByteView reference, const SentProposal& proposal);

}  // namespace mirelan::mls
