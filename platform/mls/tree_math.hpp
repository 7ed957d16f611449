// Positions in a full binary tree that is laid out in an array, leaves at the even indices (RFC 9420 Appendix C).
// A tree's number of leaves is a power of two.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

namespace mirelan::mls {

enum class LeafIndex : uint32_t {};
enum class NodeIndex : uint32_t {};

constexpr uint32_t node_count(uint32_t leaves) { return 2 * leaves - 1; }
constexpr NodeIndex root_of(uint32_t leaves) { return NodeIndex{leaves - 1}; }

constexpr NodeIndex node_of(LeafIndex leaf) { return NodeIndex{2 * std::to_underlying(leaf)}; }
constexpr LeafIndex leaf_of(NodeIndex node) { return LeafIndex{std::to_underlying(node) / 2}; }

constexpr int level(NodeIndex node) { return std::countr_one(std::to_underlying(node)); }
constexpr bool is_leaf(NodeIndex node) { return level(node) == 0; }

// Of a node that is no leaf.
constexpr NodeIndex left_of(NodeIndex node) { return NodeIndex{std::to_underlying(node) - (1U << (level(node) - 1))}; }
constexpr NodeIndex right_of(NodeIndex node) { return NodeIndex{std::to_underlying(node) + (1U << (level(node) - 1))}; }

// Of a node that is not the root.
constexpr NodeIndex parent_of(NodeIndex node) {
  return NodeIndex{(std::to_underlying(node) | 1U << level(node)) & ~(2U << level(node))};
}
constexpr NodeIndex sibling_of(NodeIndex node) { return NodeIndex{std::to_underlying(node) ^ 2U << level(node)}; }

// Whether the leaf is the node or lies below it.
constexpr bool covers(NodeIndex node, LeafIndex leaf) {
  return std::to_underlying(leaf) >> level(node) == std::to_underlying(node) >> (level(node) + 1);
}

constexpr NodeIndex common_ancestor(LeafIndex a, LeafIndex b) {
  NodeIndex node = node_of(a);
  while (!covers(node, b)) node = parent_of(node);
  return node;
}

}  // namespace mirelan::mls
