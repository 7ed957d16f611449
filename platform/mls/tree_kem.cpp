/*
 * Gives a committer's path new keys and brings the secrets behind them to the other members. A
 * sender calls refresh_path, puts the hash of the changed tree in the context and then calls
 * encrypt_path. A receiver calls merge_path, which puts the new public keys in its tree, and then
 * decrypt_path, which opens one path secret and derives what lies above it. Both sides walk
 * filtered_copath and recipients in the same order, so ciphertexts are matched to nodes by
 * position alone.
 */
#include "mls/tree_kem.hpp"

#include <algorithm>

#include "mls/leaf.hpp"

namespace mirelan::mls {
namespace {

constexpr std::string_view encryption_label = "UpdatePathNode";

// The lists run in step: entry i of each belongs to the same node, which refresh_path and
// follow_path rely on.
struct DerivedPath {
  PathSecrets secrets;
  std::vector<Bytes> public_keys;
};

// §7.4: the chain of secrets and keys for the nodes above these copath nodes.
DerivedPath derive_path(const Suite& suite, std::span<const NodeIndex> copath, Secret path_secret) {
  DerivedPath path;
  for (const NodeIndex child : copath) {
    // Each path secret branches in two: "node" leads to this node's key pair, "path" to the secret
    // of the next node up. Holding one secret thus gives those above it but not those below. With
    // two copath nodes, the third secret of the chain becomes the commit secret.
    auto pair = suite.hpke.kem.derive_key_pair(suite.derive_secret(path_secret, "node"));
    path.secrets.path_secrets.push_back({parent_of(child), path_secret});
    path.secrets.private_keys.push_back({parent_of(child), std::move(pair.private_key)});
    path.public_keys.push_back(std::move(pair.public_key));
    path_secret = suite.derive_secret(path_secret, "path");
  }
  path.secrets.commit_secret = std::move(path_secret);
  return path;
}

// The nodes that the path secret above a copath node is encrypted to.
std::vector<NodeIndex> recipients(const RatchetTree& tree, NodeIndex copath_child, std::span<const LeafIndex> added) {
  std::vector<NodeIndex> nodes = tree.resolution(copath_child);
  for (const LeafIndex leaf : added) std::erase(nodes, node_of(leaf));
  return nodes;
}

bool holds_key(const RatchetTree& tree, ByteView key) {
  for (uint32_t i = 0; i < node_count(tree.leaf_count()); ++i) {
    // A blank node yields an empty key, so an empty key counts as held once any node is blank.
    if (std::ranges::equal(tree.encryption_key(NodeIndex{i}), key)) return true;
  }
  return false;
}

}  // namespace

const Secret* secret_at(const NodeSecrets& secrets, NodeIndex node) {
  const auto found = std::ranges::find(secrets, node, &NodeSecret::node);
  return found == secrets.end() ? nullptr : &found->secret;
}

PathSecrets refresh_path(RatchetTree& tree, LeafIndex self, const SigningKey& signer, ByteView group_id) {
  const Suite& suite = tree.suite();
  auto [secrets, public_keys] = derive_path(suite, tree.filtered_copath(self), suite.random_secret());
  // The leaf's key pair has a random secret of its own and is not part of the chain.
  auto leaf_keys = suite.generate_key_pair();
  secrets.private_keys.push_back({node_of(self), std::move(leaf_keys.private_key)});

  LeafNode leaf = *tree.leaf(self);
  leaf.encryption_key = std::move(leaf_keys.public_key);
  // The leaf has to state the parent hash that set_path returns, so the path is set before the
  // leaf is signed.
  leaf.source = FromCommit{tree.set_path(self, std::vector<ByteView>(public_keys.begin(), public_keys.end()))};
  sign_leaf(leaf, signer, {group_id, self});
  tree.set_leaf(self, std::move(leaf));
  return std::move(secrets);
}

Result<UpdatePath> encrypt_path(const RatchetTree& tree, LeafIndex self, const PathSecrets& secrets,
                                const GroupContext& context, std::span<const LeafIndex> added) {
  const Bytes encoded_context = encode(context);
  UpdatePath path{.leaf_node = *tree.leaf(self)};
  for (const NodeIndex child : tree.filtered_copath(self)) {
    // The lookup succeeds if the secrets are what refresh_path returned for this tree, since it
    // stored one for each of these nodes.
    const Secret& path_secret = *secret_at(secrets.path_secrets, parent_of(child));
    UpdatePathNode node{.encryption_key = to_bytes(tree.encryption_key(parent_of(child)))};
    // If the child has only added leaves below it, the node still goes into the path with its key
    // and no ciphertexts, and merge_path expects just that.
    for (const NodeIndex recipient : recipients(tree, child, added)) {
      TRY_ASSIGN(node.encrypted_path_secret.emplace_back(),
                 tree.suite().encrypt_with_label(tree.encapsulation_key(recipient), encryption_label, encoded_context,
                                                 path_secret));
    }
    path.nodes.push_back(std::move(node));
  }
  return path;
}

Result<> merge_path(RatchetTree& tree, LeafIndex sender, const UpdatePath& path, std::span<const LeafIndex> added) {
  const std::vector<NodeIndex> copath = tree.filtered_copath(sender);
  if (path.nodes.size() != copath.size()) return refuse("the update path has the wrong length");
  // The reuse checks come before set_path, while the sender's former keys are still in the tree,
  // so bringing one of those back is refused as well.
  if (holds_key(tree, path.leaf_node.encryption_key)) return refuse("the update path reuses a key");
  std::vector<ByteView> keys;
  // Every node is checked, not just the one that we decrypt, so that all members come to the same verdict.
  for (size_t i = 0; i < copath.size(); ++i) {
    const auto& [key, ciphertexts] = path.nodes[i];
    if (!tree.suite().hpke.kem.is_public_key(key)) return refuse("a key of the update path is malformed");
    if (holds_key(tree, key)) return refuse("the update path reuses a key");
    if (ciphertexts.size() != recipients(tree, copath[i], added).size()) {
      return refuse("a path secret is not encrypted to every member");
    }
    keys.emplace_back(key);
  }
  const auto* source = path.leaf_node.source.as<FromCommit>();
  if (!source) return refuse("the update path's leaf was not made for a Commit");
  // This changes the tree before the comparison, so after a refusal the caller has to discard it.
  if (source->parent_hash != tree.set_path(sender, keys)) return refuse("the update path's parent hash is wrong");
  tree.set_leaf(sender, path.leaf_node);
  return ok();
}

Result<PathSecrets> decrypt_path(const RatchetTree& tree, LeafIndex sender, const UpdatePath& path,
                                 const GroupContext& context, std::span<const LeafIndex> added,
                                 const NodeSecrets& private_keys) {
  const std::vector<NodeIndex> copath = tree.filtered_copath(sender);
  for (size_t i = 0; i < copath.size(); ++i) {
    const std::vector<NodeIndex> nodes = recipients(tree, copath[i], added);
    for (size_t j = 0; j < nodes.size(); ++j) {
      const Secret* key = secret_at(private_keys, nodes[j]);
      if (!key) continue;
      // The first key that we hold decides, and if it does not decrypt, no other is tried. The
      // index j is in range because merge_path has compared the number of ciphertexts with the
      // recipients.
      TRY_ASSIGN(Secret path_secret, tree.suite().decrypt_with_label(*key, encryption_label, encode(context),
                                                                     path.nodes[i].encrypted_path_secret[j]));
      return follow_path(tree, sender, {parent_of(copath[i]), std::move(path_secret)});
    }
  }
  return refuse("no path secret is encrypted to a key that we hold");
}

Result<PathSecrets> follow_path(const RatchetTree& tree, LeafIndex sender, const NodeSecret& start) {
  const std::vector<NodeIndex> copath = tree.filtered_copath(sender);
  // This looks for the copath node whose parent is start.node. In a full tree of 4 leaves, leaf 0
  // has the copath nodes 2 and 5, so a secret for node 3 starts at 5 and yields one key pair.
  const auto first = std::ranges::find(copath, start.node, parent_of);
  if (first == copath.end()) return refuse("the path secret is for no node of the sender's path");
  auto [secrets, public_keys] = derive_path(tree.suite(), {first, copath.end()}, start.secret);
  for (size_t i = 0; i < public_keys.size(); ++i) {
    // Without this comparison we could keep private keys that do not fit the public keys that
    // others encrypt to.
    if (!std::ranges::equal(public_keys[i], tree.encryption_key(secrets.private_keys[i].node))) {
      return refuse("the path secret does not lead to the tree's keys");
    }
  }
  return std::move(secrets);
}

}  // namespace mirelan::mls
