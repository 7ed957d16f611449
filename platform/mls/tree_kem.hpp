// TreeKEM (RFC 9420 §7.4 to §7.6): a committer gives its path new keys, and each member learns those above it.
// `added` are the leaves that the same Commit adds; they get their path secret in a Welcome instead.
#pragma once

#include <span>
#include <vector>

#include "mls/tree.hpp"

namespace mirelan::mls {

// A node's private key, or its path secret.
struct NodeSecret {
  NodeIndex node{};
  Secret secret;
};
BOOST_DESCRIBE_STRUCT(NodeSecret, (), (node, secret))
using NodeSecrets = std::vector<NodeSecret>;

// Null when there is none.
const Secret* secret_at(const NodeSecrets& secrets, NodeIndex node);

struct PathSecrets {
  NodeSecrets path_secrets;  // from the bottom up
  NodeSecrets private_keys;
  Secret commit_secret;
};

// Sending. The context holds the hash of the tree after `refresh_path`.

PathSecrets refresh_path(RatchetTree& tree, LeafIndex self, const SigningKey& signer, ByteView group_id);
Result<UpdatePath> encrypt_path(const RatchetTree& tree, LeafIndex self, const PathSecrets& secrets,
                                const GroupContext& context, std::span<const LeafIndex> added);

// Receiving. The caller validates the path's leaf; the context holds the hash of the tree after `merge_path`.

Result<> merge_path(RatchetTree& tree, LeafIndex sender, const UpdatePath& path, std::span<const LeafIndex> added);
Result<PathSecrets> decrypt_path(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path,
                                 const GroupContext& context, std::span<const LeafIndex> added,
                                 const NodeSecrets& private_keys);

// What follows from the path secret of one node of the sender's path, checked against the tree's public keys.
Result<PathSecrets> follow_path(const RatchetTree& tree, LeafIndex sender, const NodeSecret& start);

}  // namespace mirelan::mls
