// What a member knows of a group between two Commits. It never changes: a Commit yields a new one beside it.
#pragma once

#include <optional>

#include "mls/key_schedule.hpp"
#include "mls/tree.hpp"
#include "mls/tree_kem.hpp"

namespace mirelan::mls {

struct Membership {
  LeafIndex leaf{};
  NodeSecrets private_keys;  // of our leaf and of nodes above it
  EpochSecrets secrets;
};
BOOST_DESCRIBE_STRUCT(Membership, (), (leaf, private_keys, secrets))

struct Epoch {
  GroupContext context;
  RatchetTree tree;
  Bytes interim_transcript_hash;
  std::optional<Membership> own;  // nothing once we were removed
};

// An epoch that has not been stored yet, with what is needed only at its beginning.
struct NewEpoch {
  Epoch epoch;
  Secret encryption_secret;
  Bytes confirmation_tag;
};

NewEpoch begin_epoch(GroupContext context, RatchetTree tree, LeafIndex self, NodeSecrets private_keys,
                     ByteView epoch_secret);

// Whether a peer's confirmation tag shows that it arrived at the same epoch.
Result<> confirm(const NewEpoch& next, ByteView confirmation_tag);

}  // namespace mirelan::mls
