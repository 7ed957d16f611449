/*
 * Keeps the ratchet tree in an array of slots and answers who is in it, which nodes stand for a
 * subtree and what a subtree hashes to. Once the tree is built, nodes are replaced through set,
 * which drops the slot's cached hash and keys and the hashes above it, so that a later query
 * computes those again. Membership changes through add, update and remove, while set_path installs
 * a committer's new keys. The leaf count stays a power of two, and at least one leaf has to stay
 * filled, because nodes and remove look for the last member.
 */
#include "mls/tree.hpp"

#include <algorithm>

namespace mirelan::mls {
namespace {

std::shared_ptr<const Node> share(Node node) { return std::make_shared<const Node>(std::move(node)); }

// §7.8
Bytes leaf_hash(const Suite& suite, LeafIndex index, const LeafNode* leaf) {
  // The index is hashed too, so even a blank leaf's hash depends on its place.
  return suite.hash(encode(NodeType::leaf, index, leaf));
}

Bytes subtree_hash(const Suite& suite, const ParentNode* parent, ByteView left, ByteView right) {
  return suite.hash(encode(NodeType::parent, parent, left, right));
}

}  // namespace

RatchetTree::RatchetTree(const Suite& suite, LeafNode only_member) : RatchetTree(suite, 1) {
  set_leaf(LeafIndex{0}, std::move(only_member));
}

Result<RatchetTree> RatchetTree::from_nodes(const Suite& suite, NodeList nodes) {
  // A parent has a member on either side, so the last node that is not blank is a leaf.
  if (nodes.size() % 2 == 0 || !nodes.back()) return refuse("the tree does not end with a member");
  if (nodes.size() > node_count(max_leaves)) return refuse("the tree is too large");
  // The list stops at the last member, so the width is rounded up: 5 nodes mean 3 leaves, which
  // become 4 leaves and 7 slots, the last two blank.
  RatchetTree tree(suite, std::bit_ceil(static_cast<uint32_t>(nodes.size() / 2 + 1)));
  for (size_t i = 0; i < nodes.size(); ++i) {
    const NodeType expected = i % 2 == 0 ? NodeType::leaf : NodeType::parent;
    if (nodes[i] && nodes[i]->type() != expected) return refuse("a node of the tree is of the wrong type");
    tree.slots_[i].node = std::move(nodes[i]);
  }
  return tree;
}

NodeList RatchetTree::nodes() const {
  NodeList nodes;
  nodes.reserve(slots_.size());
  for (const Slot& each : slots_) nodes.push_back(each.node);
  while (!nodes.back()) nodes.pop_back();
  return nodes;
}

const LeafNode* RatchetTree::leaf(LeafIndex index) const {
  if (std::to_underlying(index) >= leaf_count()) return nullptr;
  const auto& node = slot(node_of(index)).node;
  return node ? node->as<LeafNode>() : nullptr;
}

const ParentNode* RatchetTree::parent(NodeIndex index) const {
  if (std::to_underlying(index) >= slots_.size()) return nullptr;
  const auto& node = slot(index).node;
  return node ? node->as<ParentNode>() : nullptr;
}

ByteView RatchetTree::encryption_key(NodeIndex index) const {
  if (std::to_underlying(index) >= slots_.size() || !slot(index).node) return {};
  return std::visit([](const auto& node) { return ByteView(node.encryption_key); }, slot(index).node->value);
}

const EncapsulationKey* RatchetTree::encapsulation_key(NodeIndex index) const {
  const ByteView encoded = encryption_key(index);
  if (encoded.empty()) return nullptr;
  auto& key = slot(index).encapsulation_key;
  // A parsed key is kept until set replaces the slot, and copies of the tree share it. A null
  // result is not remembered, so parsing is tried again at the next call.
  if (!key) key = suite_->hpke.kem.encapsulation_key(encoded);
  return key.get();
}

const VerifyingKey* RatchetTree::verifying_key(LeafIndex index) const {
  const LeafNode* member = leaf(index);
  if (!member) return nullptr;
  auto& key = slot(node_of(index)).verifying_key;
  if (!key) key = suite_->verifying_key(member->signature_key);
  return key.get();
}

std::vector<LeafIndex> RatchetTree::members() const {
  std::vector<LeafIndex> found;
  for (uint32_t i = 0; i < leaf_count(); ++i) {
    if (leaf(LeafIndex{i})) found.push_back(LeafIndex{i});
  }
  return found;
}

std::vector<NodeIndex> RatchetTree::parents() const {
  std::vector<NodeIndex> found;
  for (uint32_t i = 1; i < slots_.size(); i += 2) {
    if (parent(NodeIndex{i})) found.push_back(NodeIndex{i});
  }
  return found;
}

// The nodes whose keys together reach every member below the index. A filled node stands for its
// subtree except for its unmerged leaves, which do not know its private key and so are listed
// after it. A blank parent is replaced by what its children resolve to, and a blank leaf by
// nothing. If node 1 is filled with leaf 1 unmerged, it gives nodes 1 and 2.
std::vector<NodeIndex> RatchetTree::resolution(NodeIndex index) const {
  std::vector<NodeIndex> nodes;
  if (slot(index).node) {
    nodes.push_back(index);
    if (const ParentNode* node = parent(index)) {
      std::ranges::transform(node->unmerged_leaves, std::back_inserter(nodes), node_of);
    }
  } else if (!is_leaf(index)) {
    nodes = resolution(left_of(index));
    std::ranges::copy(resolution(right_of(index)), std::back_inserter(nodes));
  }
  return nodes;
}

std::vector<NodeIndex> RatchetTree::filtered_copath(LeafIndex index) const {
  std::vector<NodeIndex> copath;
  for (NodeIndex node = node_of(index); node != root(); node = parent_of(node)) {
    // A sibling that resolves to nothing has nobody below it to encrypt to. For leaf 0 of 4 with
    // leaf 1 blank and leaf 2 filled, node 2 is passed over and the result is node 5 alone.
    if (!resolution(sibling_of(node)).empty()) copath.push_back(sibling_of(node));
  }
  return copath;
}

const Bytes& RatchetTree::hash(NodeIndex index) const {
  Bytes& known = slot(index).hash;
  // A digest has bytes, so empty marks a hash that is not computed yet. The recursion goes down
  // just where set has cleared something.
  if (known.empty()) {
    known = is_leaf(index) ? leaf_hash(*suite_, leaf_of(index), leaf(leaf_of(index)))
                           : subtree_hash(*suite_, parent(index), hash(left_of(index)), hash(right_of(index)));
  }
  return known;
}

// The hash that a subtree had before these leaves, which are in ascending order, were added.
Bytes RatchetTree::hash_without(NodeIndex index, std::span<const LeafIndex> leaves) const {
  // A subtree with none of these leaves has not changed, so its cached hash serves. The others are
  // hashed afresh and not cached, since they describe an earlier state.
  if (std::ranges::none_of(leaves, [&](LeafIndex each) { return covers(index, each); })) return hash(index);
  if (is_leaf(index)) return leaf_hash(*suite_, leaf_of(index), nullptr);
  std::optional<ParentNode> original;
  if (const ParentNode* node = parent(index)) {
    original = *node;
    std::erase_if(original->unmerged_leaves, [&](LeafIndex each) { return std::ranges::binary_search(leaves, each); });
  }
  return subtree_hash(*suite_, original ? &*original : nullptr, hash_without(left_of(index), leaves),
                      hash_without(right_of(index), leaves));
}

// The node above must not be blank. Its unmerged leaves joined after its key was set, so they are
// left out of the copath child's hash, and the result stays what it was at that Commit however
// many leaves are added.
Bytes RatchetTree::parent_hash(NodeIndex copath_child) const {
  const ParentNode& node = *parent(parent_of(copath_child));
  return suite_->hash(encode(node.encryption_key, node.parent_hash, hash_without(copath_child, node.unmerged_leaves)));
}

Result<LeafIndex> RatchetTree::add(LeafNode leaf_node) {
  uint32_t vacant = 0;
  while (leaf(LeafIndex{vacant})) ++vacant;
  if (vacant == max_leaves) return refuse("the group is full");
  // No leaf was vacant, so the tree doubles: 4 leaves in 7 slots become 8 in 15. The old root
  // turns into the left child of a new blank root and keeps its index and cached hash.
  if (vacant == leaf_count()) slots_.resize(node_count(2 * leaf_count()));

  const LeafIndex index{vacant};
  for (const NodeIndex above : direct_path(node_of(index))) {
    if (!parent(above)) continue;
    ParentNode node = *parent(above);
    // The new member does not know this node's private key, so the node has to list it. The list
    // is kept in ascending order because it is searched by bisection.
    node.unmerged_leaves.insert(std::ranges::upper_bound(node.unmerged_leaves, index), index);
    set(above, share(std::move(node)));
  }
  set_leaf(index, std::move(leaf_node));
  return index;
}

void RatchetTree::update(LeafIndex index, LeafNode leaf_node) {
  set_leaf(index, std::move(leaf_node));
  blank_direct_path(index);
}

void RatchetTree::remove(LeafIndex index) {
  set(node_of(index), nullptr);
  // The member knew the private keys on its path, so they go out of use.
  blank_direct_path(index);
  // If leaf 2 is now the last member, 2 + 1 rounds up to 4 leaves, so 7 slots remain. Another
  // member has to be left, or back() has nothing to return.
  slots_.resize(node_count(std::bit_ceil(std::to_underlying(members().back()) + 1)));
}

Bytes RatchetTree::set_path(LeafIndex index, std::span<const ByteView> keys) {
  // The nodes that the filter passes over have to end up blank. Blanking the path does not touch
  // the copath subtrees.
  blank_direct_path(index);
  const std::vector<NodeIndex> copath = filtered_copath(index);
  Bytes hash_from_above;
  // This runs from the top down because each node stores the hash of the filled node above it,
  // which has to be complete first. The topmost one stores an empty hash.
  for (size_t i = copath.size(); i-- > 0;) {
    set(parent_of(copath[i]), share(ParentNode{.encryption_key = to_bytes(keys[i]), .parent_hash = hash_from_above}));
    hash_from_above = parent_hash(copath[i]);
  }
  return hash_from_above;
}

void RatchetTree::set_leaf(LeafIndex index, LeafNode leaf_node) { set(node_of(index), share(std::move(leaf_node))); }

std::vector<NodeIndex> RatchetTree::direct_path(NodeIndex index) const {
  std::vector<NodeIndex> path;
  while (index != root()) {
    index = parent_of(index);
    path.push_back(index);
  }
  return path;
}

void RatchetTree::set(NodeIndex index, std::shared_ptr<const Node> node) {
  // Assigning a whole slot also drops the hash and the parsed keys of the node that was there.
  slots_[std::to_underlying(index)] = {.node = std::move(node)};
  for (const NodeIndex above : direct_path(index)) slot(above).hash.clear();
}

void RatchetTree::blank_direct_path(LeafIndex index) {
  for (const NodeIndex above : direct_path(node_of(index))) set(above, nullptr);
}

}  // namespace mirelan::mls
