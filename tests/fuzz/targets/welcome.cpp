// A Welcome from someone who controls every other leaf of its tree. The input is what goes into it; hashes, signatures
// and the confirmation tag are then made to fit. An input of any other form is taken for the message itself.
#include "mls/welcome.hpp"

#include "fuzz/cast.hpp"
#include "fuzz/mutator.hpp"
#include "mls/commit.hpp"

namespace mirelan::fuzz {
namespace {

using namespace mls;

// The one thing that is not made to fit.
enum class Unfitted : uint8_t { nothing, leaves_and_parent_hashes, tree_hash, confirmation_tag, signature };

struct Parts {
  NodeList nodes;  // goes into a ratchet_tree extension that is empty
  GroupInfo info;
  GroupSecrets secrets;
  Unfitted unfitted{};
};
BOOST_DESCRIBE_STRUCT(Parts, (), (nodes, info, secrets, unfitted))

const Suite& suite = conversation_config().suite;

const KeyPackage& newcomers_package() {
  static const auto package = must(decode<KeyPackage>(cast().outsider.key_package()));
  return package;
}

// Gives a tree of any shape the parent hashes and leaf signatures that it would have, had its members built it.
class Forger {
 public:
  explicit Forger(Parts& parts) : nodes_(parts.nodes), group_id_(parts.info.group_context.group_id) {}

  // A parent's hash covers the subtree on the other side, so that one is finished first.
  void finish(NodeIndex node) {
    if (is_leaf(node)) return sign(leaf_of(node));
    const NodeIndex child = link_below(left_of(node)) ? left_of(node) : right_of(node);
    finish(sibling_of(child));
    if (const std::optional<NodeIndex> link = link_below(child)) state_parent_hash(*link, sibling_of(child));
    finish(child);
  }

 private:
  RatchetTree tree() const { return must(RatchetTree::from_nodes(suite, nodes_)); }

  // The node that could have been next below the child's parent in an update path.
  std::optional<NodeIndex> link_below(NodeIndex child) const {
    const RatchetTree now = tree();
    const ParentNode* above = now.parent(parent_of(child));
    if (!above) return std::nullopt;
    std::vector<NodeIndex> nodes = now.resolution(child);
    for (const LeafIndex unmerged : above->unmerged_leaves) std::erase(nodes, node_of(unmerged));
    if (nodes.size() != 1) return std::nullopt;
    const LeafNode* leaf = is_leaf(nodes[0]) ? now.leaf(leaf_of(nodes[0])) : nullptr;
    return now.parent(nodes[0]) || (leaf && leaf->source.as<FromCommit>()) ? std::optional(nodes[0]) : std::nullopt;
  }

  Node& copy_of(NodeIndex index) {
    auto copy = std::make_shared<Node>(*nodes_[std::to_underlying(index)]);
    nodes_[std::to_underlying(index)] = copy;
    return *copy;
  }

  void state_parent_hash(NodeIndex link, NodeIndex copath_child) {
    Bytes hash = tree().parent_hash(copath_child);
    Node& node = copy_of(link);
    (is_leaf(link) ? node.as<LeafNode>()->source.as<FromCommit>()->parent_hash : node.as<ParentNode>()->parent_hash) =
        std::move(hash);
  }

  // The newcomer knows its own leaf by its hash, signature included.
  void sign(LeafIndex index) {
    const RatchetTree now = tree();
    if (!now.leaf(index) || now.leaf(index)->signature_key == newcomers_package().leaf_node.signature_key) return;
    cast().sign(*copy_of(node_of(index)).as<LeafNode>(), {group_id_, index});
  }

  NodeList& nodes_;
  ByteView group_id_;
};

Bytes forge(Parts parts) {
  auto& [nodes, info, secrets, unfitted] = parts;
  auto tree = RatchetTree::from_nodes(suite, nodes);
  if (tree && unfitted != Unfitted::leaves_and_parent_hashes) {
    Forger(parts).finish(tree->root());
    tree = RatchetTree::from_nodes(suite, nodes);
  }
  for (auto& [type, data] : info.extensions) {
    if (type == ExtensionType::ratchet_tree && data.empty()) data = encode(nodes);
  }
  if (tree && unfitted != Unfitted::tree_hash) info.group_context.tree_hash = tree->hash();
  info.confirmation_tag = confirmation_tag(secrets.joiner_secret, info.group_context);
  if (unfitted == Unfitted::confirmation_tag) info.confirmation_tag.back() ^= 1;
  sign_group_info(info, cast().signer_of(tree ? tree->leaf(info.signer) : nullptr));
  if (unfitted == Unfitted::signature) info.signature.front() ^= 1;
  return encode_message(must(seal_welcome(suite, info, secrets, newcomers_package())));
}

Parts welcome_from(const Person& admitter) {
  const SigningKey& signer = *admitter.identity.provider.signing_key;
  const MadeCommit made =
      must(make_commit(conversation_config(), epoch_of(admitter), signer, Add{newcomers_package()}));
  Parts parts{made.next.epoch.tree.nodes(), make_group_info(made.next, signer), *made.for_new_member};
  parts.info.extensions.front().data.clear();
  return parts;
}

}  // namespace

std::vector<Bytes> seeds() {
  cast().other_outsider.create();
  const Parts of_two = welcome_from(cast().other_outsider);
  Parts of_eight = welcome_from(cast().founder);
  of_eight.info.group_context.extensions = {
      {ExtensionType::required_capabilities, encode(RequiredCapabilities{.credentials = {CredentialType::basic}})}};
  return {seed_of(of_two), seed_of(of_eight), forge(of_two)};
}

bool run(ByteView input) {
  const auto parts = decode<Parts>(input);
  const Bytes welcome = parts ? forge(*parts) : to_bytes(input);
  Person& newcomer = cast().outsider;
  const Checkpoint before(newcomer);
  auto staged = mls_stage_welcome(newcomer.identity, welcome);
  expect(before.nothing_changed(), "looking at a Welcome changes nothing");
  if (!staged) return false;
  expect(!parts || (parts->unfitted != Unfitted::confirmation_tag && parts->unfitted != Unfitted::signature),
         "a forged Welcome is refused");

  newcomer.lobby = must(mls_join(newcomer.identity, "#lobby", *std::move(staged)));
  expect(find_member_by_identity(*newcomer.lobby, newcomer.account).has_value(), "whoever joins is a member");
  expect(!mls_stage_welcome(newcomer.identity, welcome), "a Welcome works once");
  expect_sound_group(newcomer);
  return true;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  return mutate<Parts>(data, size, max_size, seed);
}

}  // namespace mirelan::fuzz
