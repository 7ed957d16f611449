// The published vectors for the ratchet tree.
#include <map>

#include "mls/tree_kem.hpp"
#include "mls/tree_validation.hpp"
#include "mls/vectors.hpp"

namespace mirelan::test {
namespace {

using namespace mls;

// Builds a tree from the encoded node list under the given key. must turns a list that is refused
// into a failure of the test.
RatchetTree tree_of(const Json& v, std::string_view key) {
  return must(RatchetTree::from_nodes(v.suite(), v[key].decoded<NodeList>()));
}

TEST_F(Vectors, TreeMath) {
  for_each_case("mls/tree-math", [](const Json& v) {
    const uint32_t leaves = v["n_leaves"].as();
    EXPECT_EQ(node_count(leaves), v["n_nodes"].as());
    EXPECT_EQ(root_of(leaves), v["root"].as<NodeIndex>());
    // Compares one relation for all nodes. has_none says which nodes lack the relative, and it has
    // to agree with the nulls in the vector. With 4 leaves there are 7 nodes and the root is 3;
    // node 1 then has left 0, right 2, parent 3 and sibling 5.
    const auto check = [&](std::string_view name, auto relative, auto has_none) {
      uint32_t i = 0;
      for (const Json& expected : v[name].list()) {
        const NodeIndex node{i++};
        ASSERT_EQ(has_none(node), expected.is_null()) << name;
        // The relation is computed only where a relative exists, so left_of is not called on a
        // leaf here, nor parent_of on the root.
        if (!expected.is_null()) EXPECT_EQ(relative(node), expected.as<NodeIndex>()) << name;
      }
    };
    const auto is_root = [&](NodeIndex node) { return node == root_of(leaves); };
    check("left", left_of, is_leaf);
    check("right", right_of, is_leaf);
    check("parent", parent_of, is_root);
    check("sibling", sibling_of, is_root);
  });
}

TEST_F(Vectors, TreeValidation) {
  for_each_case("mls/tree-validation", [](const Json& v) {
    const RatchetTree tree = tree_of(v, "tree");
    const std::vector<Json> hashes = v["tree_hashes"].list(), resolutions = v["resolutions"].list();
    // The loop takes its node indices from the published list, so a list longer than the tree must
    // stop the test before it asks for nodes that do not exist.
    ASSERT_EQ(hashes.size(), node_count(tree.leaf_count()));
    for (uint32_t i = 0; i < hashes.size(); ++i) {
      EXPECT_BYTES(tree.hash(NodeIndex{i}), hashes[i]);
      std::vector<NodeIndex> resolution;
      for (const Json& node : resolutions.at(i).list()) resolution.push_back(node.as<NodeIndex>());
      // The vectors are compared in order, since path secrets are encrypted to the nodes of a
      // resolution in sequence.
      EXPECT_EQ(tree.resolution(NodeIndex{i}), resolution);
    }
    // The group id is needed because MLS signs it into leaf nodes that come from an update or a
    // commit.
    const GroupContext context{.group_id = v["group_id"].bytes(), .tree_hash = tree.hash()};
    EXPECT_EQ(error_of(validate_tree(config_for(v.suite()), tree, context)), "ok");
  });
}

TEST_F(Vectors, TreeOperations) {
  for_each_case("mls/tree-operations", [](const Json& v) {
    RatchetTree tree = tree_of(v, "tree_before");
    EXPECT_BYTES(tree.hash(), v["tree_hash_before"]);
    const auto proposal = v["proposal"].decoded<Proposal>();
    // A proposal has one type, so at most one of the three branches acts. An Update does not name
    // its leaf, which is why the vector gives the sender separately.
    if (const auto* add = proposal.as<Add>()) must(tree.add(add->key_package.leaf_node));
    if (const auto* update = proposal.as<Update>())
      tree.update(v["proposal_sender"].as<LeafIndex>(), update->leaf_node);
    if (const auto* remove = proposal.as<Remove>()) tree.remove(remove->removed);
    EXPECT_BYTES(encode(tree.nodes()), v["tree_after"]);
    EXPECT_BYTES(tree.hash(), v["tree_hash_after"]);
  });
}

// The members of one TreeKEM case, with their private keys.
class TreeKemCase {
 public:
  explicit TreeKemCase(const Json& v) : v_(v), suite_(v.suite()), tree_(tree_of(v, "ratchet_tree")) {
    for (const Json& member : v["leaves_private"].list()) {
      const auto leaf = member["index"].as<LeafIndex>();
      signers_[leaf] = classical_signing_key(suite_, member["signature_priv"].bytes());
      // Each member starts with the key of its own leaf; the loop adds the keys of the parent
      // nodes whose path secrets it knows.
      keys_[leaf].push_back({node_of(leaf), Secret(member["encryption_priv"].bytes())});
      for (const Json& known : member["path_secrets"].list()) {
        const auto pair = suite_.hpke.kem.derive_key_pair(suite_.derive_secret(known["path_secret"].bytes(), "node"));
        // The path secret gives a node secret, and that gives the key pair. Its public half has to
        // be the one in the tree, which ties each published secret to its node.
        EXPECT_EQ(pair.public_key, to_bytes(tree_.encryption_key(known["node"].as<NodeIndex>())));
        keys_[leaf].push_back({known["node"].as<NodeIndex>(), pair.private_key});
      }
    }
  }

  // Plays the published path to all other members. The first path secret that each one learns is
  // compared with the entry at its leaf number, and all must reach the same commit secret.
  void follow_theirs(const Json& update) const {
    const auto [tree, learned] = receive(update["sender"].as<LeafIndex>(), update["update_path"].decoded<UpdatePath>());
    EXPECT_BYTES(tree.hash(), update["tree_hash_after"]);
    for (const auto& [leaf, secrets] : learned) {
      EXPECT_BYTES(secrets.path_secrets.at(0).secret, update["path_secrets"].list().at(std::to_underlying(leaf)));
      EXPECT_BYTES(secrets.commit_secret, update["commit_secret"]);
    }
  }

  void follow_ours(LeafIndex sender) const {
    // refresh_path changes the tree it is given, so it works on a copy. The receivers must start
    // from the old tree and reach the new one through the path alone.
    RatchetTree sent = tree_;
    const PathSecrets ours = refresh_path(sent, sender, *signers_.at(sender), v_["group_id"].bytes());
    // The path is encrypted under the context of the refreshed tree. The receivers compute theirs
    // after merging, and if the two tree hashes differed, decryption would fail.
    const auto [tree, learned] = receive(sender, must(encrypt_path(sent, sender, ours, context_of(sent), {})));
    EXPECT_EQ(error_of(validate_tree(config_for(suite_), tree, context_of(sent))), "ok");
    for (const auto& [leaf, secrets] : learned) EXPECT_TRUE(secrets.commit_secret == ours.commit_secret);
  }

 private:
  GroupContext context_of(const RatchetTree& tree) const {
    return {.cipher_suite = suite_.id,
            .group_id = v_["group_id"].bytes(),
            .epoch = v_["epoch"].number(),
            .tree_hash = tree.hash(),
            .confirmed_transcript_hash = v_["confirmed_transcript_hash"].bytes()};
  }

  std::pair<RatchetTree, std::map<LeafIndex, PathSecrets>> receive(LeafIndex sender, const UpdatePath& path) const {
    RatchetTree tree = tree_;
    // The merge has to come before decrypt_path, because the context passed there contains the
    // hash of the merged tree.
    must(merge_path(tree, sender, path, {}));
    std::map<LeafIndex, PathSecrets> learned;
    for (const LeafIndex leaf : tree.members()) {
      // The sender is left out, as it made the secrets itself. Every other member needs an entry
      // in keys_, or at() throws.
      if (leaf != sender) learned[leaf] = must(decrypt_path(tree, sender, path, context_of(tree), {}, keys_.at(leaf)));
    }
    return {tree, learned};
  }

  Json v_;
  const Suite& suite_;
  RatchetTree tree_;
  std::map<LeafIndex, NodeSecrets> keys_;
  std::map<LeafIndex, std::unique_ptr<SigningKey>> signers_;
};

TEST_F(Vectors, TreeKem) {
  for_each_case("mls/treekem", [](const Json& v) {
    const TreeKemCase members(v);
    for (const Json& update : v["update_paths"].list()) {
      members.follow_theirs(update);
      // Neither call changes the case, so our path starts from the same tree as theirs, and the
      // updates do not build on each other.
      members.follow_ours(update["sender"].as<LeafIndex>());
    }
  });
}

}  // namespace
}  // namespace mirelan::test
