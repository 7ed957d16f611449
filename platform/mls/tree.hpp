// The public ratchet tree (RFC 9420 §4, §7). Nodes are immutable and shared, so a copy is cheap: a Commit is applied
// to a copy, and only the hashes on the paths that it changed are computed again.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "mls/messages.hpp"
#include "mls/suite.hpp"

namespace mirelan::mls {

// Blank leaves cost a peer one byte each, and us a hash and a secret.
inline constexpr uint32_t max_leaves = 4096;

class RatchetTree {
 public:
  RatchetTree(const Suite& suite, LeafNode only_member);
  // Checks the shape alone; see validate_tree for the rest.
  static Result<RatchetTree> from_nodes(const Suite& suite, NodeList nodes);
  NodeList nodes() const;

  const Suite& suite() const { return *suite_; }
  uint32_t leaf_count() const { return static_cast<uint32_t>(slots_.size() / 2 + 1); }
  NodeIndex root() const { return root_of(leaf_count()); }

  // Null or empty for what is blank or lies outside the tree.
  const LeafNode* leaf(LeafIndex index) const;
  const ParentNode* parent(NodeIndex index) const;
  ByteView encryption_key(NodeIndex index) const;
  const EncapsulationKey* encapsulation_key(NodeIndex index) const;
  const VerifyingKey* verifying_key(LeafIndex index) const;

  // What is not blank, from left to right.
  std::vector<LeafIndex> members() const;
  std::vector<NodeIndex> parents() const;

  std::vector<NodeIndex> resolution(NodeIndex index) const;
  // §4.1.2: for each node of a leaf's filtered direct path, from the bottom up, its child on the copath.
  std::vector<NodeIndex> filtered_copath(LeafIndex index) const;

  const Bytes& hash() const { return hash(root()); }
  const Bytes& hash(NodeIndex index) const;
  // §7.9: the parent hash of the non-blank node above `copath_child`.
  Bytes parent_hash(NodeIndex copath_child) const;

  // §12.1.1 to §12.1.3
  Result<LeafIndex> add(LeafNode leaf);
  void update(LeafIndex index, LeafNode leaf);
  void remove(LeafIndex index);

  // §7.5: gives a leaf's filtered direct path new keys, one for each node from the bottom up, and blanks the rest of
  // its direct path. Returns the parent hash that the leaf has to carry.
  Bytes set_path(LeafIndex index, std::span<const ByteView> keys);
  void set_leaf(LeafIndex index, LeafNode leaf);

 private:
  struct Slot {
    std::shared_ptr<const Node> node;
    // Computed when first asked for.
    mutable Bytes hash;
    mutable std::shared_ptr<const EncapsulationKey> encapsulation_key;
    mutable std::shared_ptr<const VerifyingKey> verifying_key;
  };

  RatchetTree(const Suite& suite, uint32_t leaves) : suite_(&suite), slots_(node_count(leaves)) {}

  const Slot& slot(NodeIndex index) const { return slots_[std::to_underlying(index)]; }
  std::vector<NodeIndex> direct_path(NodeIndex index) const;
  void set(NodeIndex index, std::shared_ptr<const Node> node);
  void blank_direct_path(LeafIndex index);
  Bytes hash_without(NodeIndex index, std::span<const LeafIndex> leaves) const;

  const Suite* suite_;
  std::vector<Slot> slots_;
};

}  // namespace mirelan::mls
