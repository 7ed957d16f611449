/*
 * Refuses a tree that differs from the one in the group context, or whose nodes do not trace back
 * to paths set by members. After comparing the tree hash, validate_tree checks each parent by
 * itself, then the chain of parent hashes, then each leaf, and last what has to hold among the
 * members. The parents come before the chain because the chain check searches their unmerged
 * leaves by bisection. The last step, check_members, can also be called alone and covers size,
 * unique keys and capabilities.
 */
#include "mls/tree_validation.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "mls/key_store.hpp"
#include "mls/leaf.hpp"

namespace mirelan::mls {
namespace {

Result<> check_size(const RatchetTree& tree) {
  size_t size = 0;
  // This limit is on the encoded bytes of the filled leaves, not on their number.
  for (const LeafIndex member : tree.members()) size += encoded_size(*tree.leaf(member));
  if (size > max_leaves_size) return refuse("the group is full");
  return ok();
}

Result<> check_unique_keys(const RatchetTree& tree) {
  std::set<ByteView, ByteOrder> signature_keys;
  std::set<ByteView, ByteOrder> encryption_keys;
  std::vector<NodeIndex> nodes = tree.parents();
  for (const LeafIndex member : tree.members()) {
    if (!signature_keys.insert(tree.leaf(member)->signature_key).second)
      return refuse("a member is in the group twice");
    nodes.push_back(node_of(member));
  }
  // Parents and leaves go into one set, so a leaf that shares its key with a parent is refused
  // too.
  for (const NodeIndex node : nodes) {
    if (!encryption_keys.insert(tree.encryption_key(node)).second) return refuse("two nodes share an encryption key");
  }
  return ok();
}

Result<RequiredCapabilities> requirements(const Extensions& group_extensions) {
  RequiredCapabilities required;
  if (const Bytes* stated = find_extension(group_extensions, ExtensionType::required_capabilities)) {
    TRY_ASSIGN(required, decode<RequiredCapabilities>(*stated));
  }
  TRY_ASSIGN(const auto in_use, distinct_types(group_extensions));
  // An extension that the group uses counts as required even if the group does not state it.
  required.extensions.insert(required.extensions.end(), in_use.begin(), in_use.end());
  return required;
}

// Whether the leaf is a member below the node, and is unmerged at every node between the two that is not blank.
bool is_unmerged_below(const RatchetTree& tree, NodeIndex node, LeafIndex leaf) {
  // The covers test also makes the loop below end, because going up from the leaf is then sure to
  // meet the node.
  if (!tree.leaf(leaf) || !covers(node, leaf)) return false;
  for (NodeIndex between = parent_of(node_of(leaf)); between != node; between = parent_of(between)) {
    const ParentNode* parent = tree.parent(between);
    if (parent && std::ranges::find(parent->unmerged_leaves, leaf) == parent->unmerged_leaves.end()) return false;
  }
  return true;
}

Result<> check_parent(const RatchetTree& tree, NodeIndex node) {
  const ParentNode& parent = *tree.parent(node);
  if (!tree.suite().hpke.kem.is_public_key(parent.encryption_key)) return refuse("a node's key is malformed");
  const auto& unmerged = parent.unmerged_leaves;
  // This finds neighbours that do not strictly ascend: 1, 3, 3 fails for the repeat and 3, 1 for
  // the order, while an empty list passes.
  if (std::ranges::adjacent_find(unmerged, std::greater_equal()) != unmerged.end() ||
      !std::ranges::all_of(unmerged, [&](LeafIndex leaf) { return is_unmerged_below(tree, node, leaf); })) {
    return refuse("a node's unmerged leaves are wrong");
  }
  return ok();
}

ByteView stated_parent_hash(const RatchetTree& tree, NodeIndex node) {
  if (!is_leaf(node)) return tree.parent(node)->parent_hash;
  const auto* source = tree.leaf(leaf_of(node))->source.as<FromCommit>();
  // A leaf that was not made for a Commit states no hash. The empty view equals no digest, so a
  // chain cannot pass through it.
  return source ? source->parent_hash : ByteView();
}

// §7.9.2: whether the node above `child` was set by a path that came up through `child`. Then, leaving out the
// leaves that were added since, the child resolves to the one node before it on that path, which holds its hash.
bool is_chained_through(const RatchetTree& tree, NodeIndex child) {
  const auto& unmerged = tree.parent(parent_of(child))->unmerged_leaves;
  std::vector<NodeIndex> below = tree.resolution(child);
  // Parents are exempt because leaf_of halves any index: node 1 would be taken for leaf 0.
  std::erase_if(below,
                [&](NodeIndex node) { return is_leaf(node) && std::ranges::binary_search(unmerged, leaf_of(node)); });
  // Say leaf 0 of a full tree of 4 commits and sets nodes 1 and 3. For node 3 and its child 1, the
  // child resolves to node 1, whose stored hash has to equal the parent hash of node 3 taken with
  // the sibling, node 5.
  return below.size() == 1 &&
         std::ranges::equal(stated_parent_hash(tree, below.front()), tree.parent_hash(sibling_of(child)));
}

}  // namespace

Result<> validate_tree(const Config& config, const RatchetTree& tree, const GroupContext& context) {
  if (tree.hash() != context.tree_hash) return refuse("the tree is not the one that the group agreed on");
  const std::vector<NodeIndex> parents = tree.parents();
  for (const NodeIndex node : parents) TRY(check_parent(tree, node));
  for (const NodeIndex node : parents) {
    // The tree does not record which child the path came through, so both are tried and one match
    // is enough.
    if (!is_chained_through(tree, left_of(node)) && !is_chained_through(tree, right_of(node))) {
      return refuse("a node of the tree was not set by a member");
    }
  }
  for (const LeafIndex member : tree.members()) {
    TRY(verify_leaf(config.suite, *tree.leaf(member), {context.group_id, member}));
    TRY(check_credential(config, *tree.leaf(member)));
  }
  return check_members(tree, context.extensions);
}

Result<> check_members(const RatchetTree& tree, const Extensions& group_extensions) {
  TRY(check_size(tree));
  TRY(check_unique_keys(tree));
  TRY_ASSIGN(const RequiredCapabilities required, requirements(group_extensions));
  for (const LeafIndex member : tree.members()) {
    if (!supports(tree.leaf(member)->capabilities, required)) return refuse("a member lacks what the group requires");
  }
  return ok();
}

}  // namespace mirelan::mls
