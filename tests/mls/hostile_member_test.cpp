// Alice is a member and holds every key that a member holds. What she sends is properly signed and encrypted, and
// wrong in one respect, which has to be the reason that it is refused for.
#include <functional>

#include "mls/commit.hpp"
#include "mls/framing.hpp"
#include "mls/group_storage.hpp"
#include "mls/leaf.hpp"
#include "mls/person.hpp"
#include "mls/proposals.hpp"
#include "mls/tree_validation.hpp"
#include "mls/welcome.hpp"

namespace mirelan::test {
namespace {

using namespace mls;
using testing::HasSubstr;

// The leaves follow the order of the members, so the next free one is 3.
constexpr LeafIndex alices_leaf{0}, bobs_leaf{1}, carols_leaf{2};
constexpr ExtensionType unknown_extension{0xff00};
constexpr auto false_credential = "credential does not belong to its signature key";

// A change that makes one thing wrong, with words that the error must contain. In some tables the
// first row changes nothing and expects "ok", which proves that the starting value is sound and
// that each refusal below it comes from its own change.
template <class T>
struct Fault {
  std::string_view refusal;
  std::function<void(T&)> make;
};

const SigningKey& signer(const Person& person) { return *person.identity.provider.signing_key; }

template <class Kind>
void edit_node(NodeList& nodes, size_t index, const auto& edit) {
  // Nodes are shared and constant, so one is copied, edited and put in as a new node. Other trees
  // that hold the old one do not notice.
  Kind node = *nodes.at(index)->as<Kind>();
  edit(node);
  nodes[index] = std::make_shared<const Node>(node);
}

class HostileMember : public ThreeMembers {
 protected:
  const Epoch& epoch() const { return alice.lobby->group.state(); }

  // The wire format is part of what is signed, so a message meant to go in the clear has to say so
  // here.
  AuthenticatedContent signed_by_alice(Content body, WireFormat format = WireFormat::private_message) const {
    return sign_content(signer(alice), alices_leaf, epoch().context, format, std::move(body));
  }
  // Sealing looks neither at the signature nor at whether the content is allowed, which lets a
  // faulty message reach Bob properly encrypted. Every call takes one generation of Alice's
  // ratchet.
  Bytes sealed(const AuthenticatedContent& content) {
    return must(alice.lobby->group.seal(alice.store(), pad_content(content, 1)));
  }

  // A refusal must write nothing. Since Bob's ratchet does not move either, refused messages add
  // to the generations that he has to skip for the next good one, and a test has to stay below the
  // thousand or so that he accepts.
  void expect_refusal(const Bytes& message, std::string_view refusal) {
    const uint64_t revision = bob.store().revision();
    EXPECT_THAT(bob.hear(message), HasSubstr(refusal));
    EXPECT_EQ(bob.store().revision(), revision) << refusal;
  }

  // The edit comes before the signatures, and the leaf is signed before the package because the
  // package's signature covers it. A fault in a signature itself has to be made on the returned
  // value, or it would be signed away here.
  KeyPackage daves_package(const std::function<void(KeyPackage&)>& edit = [](KeyPackage&) {}) {
    auto package = must(decode<KeyPackage>(dave.key_package()));
    edit(package);
    sign_leaf(package.leaf_node, signer(dave), {});
    sign_key_package(package, signer(dave));
    return package;
  }

  // Starts from Alice's present leaf with a fresh encryption key, so without an edit the update is
  // valid. If the edit puts in Dave's signature key, Dave signs, so that the signature holds and
  // the change of identity is what gets refused.
  Update alices_update(const std::function<void(LeafNode&)>& edit) const {
    LeafNode leaf = *epoch().tree.leaf(alices_leaf);
    leaf.source = FromUpdate{};
    leaf.encryption_key = suite.generate_key_pair().public_key;
    edit(leaf);
    sign_leaf(leaf, signer(leaf.signature_key == dave.identity.keys.public_ ? dave : alice), {lobby_id, alices_leaf});
    return {leaf};
  }

  const Config& config = conversation_config();
  const Suite& suite = config.suite;
  // An account that matches nobody's signature key.
  const Credential someone_else = BasicCredential{to_bytes(std::string(32, 'e'))};
};

TEST_F(HostileMember, CannotForgeOrSendInTheClear) {
  const Content chat = ApplicationData{write_chat_payload({.text = "forged"})};
  // Carol's key signs, but the content names Alice's leaf, so the signature is checked against
  // Alice's key and fails.
  expect_refusal(sealed(sign_content(signer(carol), alices_leaf, epoch().context, WireFormat::private_message, chat)),
                 "signature does not verify");

  PrivatePlaintext smuggling = pad_content(signed_by_alice(chat), 256);
  // Added after the padding, so the content ends in a byte that is not zero.
  smuggling.content.push_back(1);
  expect_refusal(must(alice.lobby->group.seal(alice.store(), smuggling)), "padding is not zero");

  // One leaf just past the last member, and one with the highest bit set, where careless
  // arithmetic on the index would overflow.
  for (const LeafIndex nobody : {LeafIndex{3}, LeafIndex{0x8000'0000}}) {
    // Any key will do. The sender is read with the group's sender data secret, which is the real
    // one, and is refused before the message's own key is needed.
    const MessageKey key{.key = Secret(32), .nonce = Secret(12)};
    expect_refusal(encode_message(seal_private(suite, epoch().own->secrets.sender_data, nobody, key, smuggling)),
                   "the sender is no member");
  }

  // Signature and membership tag are both right; being readable is the fault.
  const auto clear = signed_by_alice(Proposal(Remove{carols_leaf}), WireFormat::public_message);
  expect_refusal(encode_message(must(seal_public(suite, epoch().context, epoch().own->secrets.membership, clear))),
                 "not encrypted");
}

TEST_F(HostileMember, PublicMessagesAreCheckedWhereThePolicyAllowsThem) {
  // The normal policy turns away every public message, so these checks are reached through a
  // second group that is loaded from Bob's store with a more lenient one.
  Config lenient = config;
  lenient.wire_formats = WireFormatPolicy::public_handshakes_too;
  const Group group = must(Group::load(lenient, bob.store(), lobby_id)).value();
  const auto content = signed_by_alice(Proposal(Remove{carols_leaf}), WireFormat::public_message);
  const PublicMessage sound = must(seal_public(suite, epoch().context, epoch().own->secrets.membership, content));
  // The changed senders keep the old tag, so the kind of sender must be refused before the tag is
  // compared.
  const Fault<PublicMessage> faults[] = {
      {"ok", [](auto&) {}},
      {"membership tag", [](auto& message) { message.membership_tag[0] ^= 1; }},
      {"external Commits", [](auto& message) { message.content.sender = NewMemberCommit{}; }},
      {"external senders", [](auto& message) { message.content.sender = ExternalSender{}; }},
  };
  for (const auto& [refusal, make] : faults) {
    PublicMessage message = sound;
    make(message);
    EXPECT_THAT(error_of(group.process(bob.store(), message)), HasSubstr(refusal));
  }
}

TEST_F(HostileMember, CannotBringInABadKeyPackage) {
  const Fault<KeyPackage> faults[] = {
      {false_credential, [&](auto& p) { p.leaf_node.credential = someone_else; }},
      {"not a basic one", [](auto& p) { p.leaf_node.credential = X509Credential{}; }},
      {"not for MLS 1.0", [](auto& p) { p.version = 2; }},
      {"another cipher suite", [](auto& p) { p.cipher_suite = 1; }},
      {"not made for one", [](auto& p) { p.leaf_node.source = FromUpdate{}; }},
      {"one key twice", [](auto& p) { p.init_key = p.leaf_node.encryption_key; }},
      {"init key is malformed", [](auto& p) { p.init_key.pop_back(); }},
      {"encryption key is malformed", [](auto& p) { std::fill_n(p.leaf_node.encryption_key.begin() + 1, 2, 0xff); }},
      {"does not support the group's", [](auto& p) { p.leaf_node.capabilities.cipher_suites = {1}; }},
      {"its own extensions", [](auto& p) { p.leaf_node.extensions = {{.type = unknown_extension}}; }},
      {"occurs twice", [](auto& p) { p.extensions.resize(2); }},
  };
  std::vector<std::pair<std::string_view, KeyPackage>> packages;
  for (const auto& [refusal, make] : faults) packages.emplace_back(refusal, daves_package(make));
  // These two are broken after signing, since daves_package would sign over the damage.
  packages.emplace_back("key package's signature", daves_package()).second.signature[0] ^= 1;
  packages.emplace_back("leaf's signature", daves_package()).second.leaf_node.signature[0] ^= 1;

  for (const auto& [refusal, package] : packages) {
    // Each package is tried in three ways: as a proposal, inside a commit, and as one that Bob
    // himself is asked to add. The commit has no confirmation tag, so the package has to be
    // refused before that is missed.
    expect_refusal(sealed(signed_by_alice(Proposal(Add{package}))), refusal);
    expect_refusal(sealed(signed_by_alice(Commit{.proposals = {ByValue{Add{package}}}})), refusal);
    EXPECT_FALSE(mls_add_member(*bob.lobby, bob.identity, encode(package), now)) << refusal;
  }
}

TEST_F(HostileMember, CannotProposeWhatIsNotAllowed) {
  const std::pair<std::string_view, Proposal> proposals[] = {
      {false_credential, alices_update([&](auto& leaf) { leaf.credential = someone_else; })},
      {"changes its identity", alices_update([&](auto& leaf) {
         // Credential and key are both Dave's and fit each other, so nothing but the change of
         // member is wrong.
         leaf.credential = BasicCredential{to_bytes(dave.account)};
         leaf.signature_key = dave.identity.keys.public_;
       })},
      {"keeps the old",
       alices_update([&](auto& leaf) { leaf.encryption_key = epoch().tree.leaf({})->encryption_key; })},
      {"not made for one", alices_update([](auto& leaf) { leaf.source = FromCommit{}; })},
      {"is no member", Remove{LeafIndex{3}}},
      {"pre-shared keys", PreSharedKey{}},
      {"reinitialising", ReInit{}},
      {"external Commits", ExternalInit{}},
  };
  for (const auto& [refusal, proposal] : proposals) expect_refusal(sealed(signed_by_alice(proposal)), refusal);
}

TEST_F(HostileMember, AProposalWaitsButIsNeverPartOfAnOwnCommit) {
  // Bob now has Carol's removal waiting. His commit must add Dave and leave the proposal out,
  // which shows in that Carol is still a member and can read what Dave says.
  EXPECT_EQ(bob.hear(sealed(signed_by_alice(Proposal(Remove{carols_leaf})))), "proposal");
  EXPECT_EQ(carol.hear(bob.admit(dave)), "commit");
  EXPECT_EQ(carol.hear(dave.say("hi")), "hi");
}

TEST_F(HostileMember, CannotFillOurStoreWithProposals) {
  // Each proposal is a third of the limit plus its own overhead. Two fit, and the third goes over
  // by that overhead.
  const Proposal bulky = GroupContextExtensions{{{ExtensionType::application_id, Bytes(max_queued_size / 3)}}};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(bob.hear(sealed(signed_by_alice(bulky))), "proposal");
  expect_refusal(sealed(signed_by_alice(bulky)), "too many proposals");

  // A commit begins a new epoch and the waiting proposals of the old one are dropped, which makes
  // room again.
  EXPECT_EQ(bob.hear(alice.remove(carol)), "commit");
  EXPECT_EQ(bob.hear(sealed(signed_by_alice(bulky))), "proposal");
}

TEST_F(HostileMember, CannotFillOurStoreWithLeaves) {
  const auto bulky = [&](size_t size) {
    // A new person each time, or the second package would be refused as a member who is already in
    // the group.
    dave = Person();
    return daves_package([&](auto& p) { p.leaf_node.extensions = {{ExtensionType::application_id, Bytes(size)}}; });
  };
  // Half the limit fits beside the three small leaves. A second half, with those leaves on top,
  // does not.
  const auto change = must(mls_add_member(*alice.lobby, alice.identity, encode(bulky(max_leaves_size / 2)), now));
  must(mls_merge(*alice.lobby, alice.identity, change));
  EXPECT_EQ(bob.hear(change.commit), "commit");

  const KeyPackage one_too_many = bulky(max_leaves_size / 2);
  expect_refusal(sealed(signed_by_alice(Commit{.proposals = {ByValue{Add{one_too_many}}}})), "the group is full");
  // The limit holds for Bob's own additions as well as for commits that he receives.
  EXPECT_THAT(error_of(mls_add_member(*bob.lobby, bob.identity, encode(one_too_many), now)), HasSubstr("is full"));
}

TEST_F(HostileMember, CannotCommitWhatIsNotAllowed) {
  const auto queued = signed_by_alice(Proposal(alices_update([](auto&) {})));
  // Bob has to hear the update first, because a commit can refer only to proposals that he holds.
  EXPECT_EQ(bob.hear(sealed(queued)), "proposal");
  const ByReference update{proposal_ref(suite, queued)};
  const ByValue add{Add{daves_package()}};
  const ByValue no_extensions{GroupContextExtensions{}};
  const ByValue remove_carol{Remove{carols_leaf}};
  // The edited leaf is signed again, otherwise its signature would be refused and the edit would
  // not be reached.
  const auto edit_leaf = [&](Commit& commit, const auto& edit) {
    edit(commit.path->leaf_node);
    sign_leaf(commit.path->leaf_node, signer(alice), {lobby_id, alices_leaf});
  };
  // Every row starts from a sound commit with an update path; assigning a whole new value to c
  // removes the path. Alice's path has two nodes: 0 lies above her and Bob, and 1 is the root,
  // through which Carol is reached. So clearing the secrets at node 1 shuts out Carol, and a new
  // key there no longer fits the parent hash below it.
  const Fault<Commit> faults[] = {
      {"its own sender", [](auto& c) { c.proposals = {ByValue{Remove{alices_leaf}}}; }},
      {"its own sender", [&](auto& c) { c.proposals = {update}; }},
      {"a proposal twice", [&](auto& c) { c.proposals = {update, update}; }},
      {"have not received", [](auto& c) { c.proposals = {ByReference{Bytes(64)}}; }},
      {"a leaf twice", [&](auto& c) { c.proposals = {remove_carol, remove_carol}; }},
      {"extensions twice", [&](auto& c) { c.proposals = {no_extensions, no_extensions}; }},
      {"in the group twice", [&](auto& c) { c = {.proposals = {add, add}}; }},
      {"lacks its update path", [&](auto& c) { c = {.proposals = {remove_carol}}; }},
      {"lacks its update path", [](auto& c) { c = {}; }},
      {"lacks what the group requires",
       [](auto& c) { c.proposals = {ByValue{GroupContextExtensions{{{.type = unknown_extension}}}}}; }},
      {"wrong length", [](auto& c) { c.path->nodes.pop_back(); }},
      {"not encrypted to every member", [](auto& c) { c.path->nodes[1].encrypted_path_secret.clear(); }},
      {"is malformed", [](auto& c) { c.path->nodes[1].encryption_key.clear(); }},
      {"reuses a key",
       [&](auto& c) { c.path->nodes[0].encryption_key = epoch().tree.leaf(bobs_leaf)->encryption_key; }},
      {"parent hash is wrong",
       [&](auto& c) { c.path->nodes[1].encryption_key = suite.generate_key_pair().public_key; }},
      {"leaf's signature", [](auto& c) { c.path->leaf_node.signature[0] ^= 1; }},
      {false_credential, [&](auto& c) { edit_leaf(c, [&](auto& leaf) { leaf.credential = someone_else; }); }},
      {"not made for a Commit", [&](auto& c) { edit_leaf(c, [](auto& leaf) { leaf.source = FromUpdate{}; }); }},
      {"does not decrypt", [](auto& c) { c.path->nodes[0].encrypted_path_secret[0].kem_output[0] ^= 1; }},
      {"confirmation tag", [](auto&) {}},  // signing anew changes the transcript
  };
  // Alice makes this commit but does not merge it, so her epoch stays the one that Bob is in, and
  // the messages she seals afterwards still reach him.
  const AuthenticatedContent sound = must(make_commit(config, epoch(), signer(alice), no_extensions.proposal)).content;
  for (const auto& [refusal, make] : faults) {
    Commit commit = *sound.content.body.as<Commit>();
    make(commit);
    AuthenticatedContent content = signed_by_alice(commit);
    // The tag belongs to the sound commit and no longer fits. Every other fault must therefore be
    // found before the tag is checked, and the last row, which changes nothing, gets as far as the
    // tag.
    content.confirmation_tag = sound.confirmation_tag;
    expect_refusal(sealed(content), refusal);
  }
  // After all the refusals the sound commit still goes through, so neither Bob's state nor the
  // commit the rows started from was at fault.
  EXPECT_EQ(bob.hear(sealed(sound)), "commit");
}

// What goes into a Welcome. Its tree hash and signature are made to fit afterwards.
struct WelcomeParts {
  NodeList nodes;
  GroupInfo info;
  GroupSecrets secrets;
};

class HostileWelcome : public HostileMember {
 protected:
  // Staging writes nothing to Dave's store, so the same key package serves for one Welcome after
  // another.
  std::string verdict(const std::function<void(WelcomeParts&)>& make_fault) {
    WelcomeParts parts{made_.next.epoch.tree.nodes(), make_group_info(made_.next, signer(alice)),
                       *made_.for_new_member};
    // An empty hash stands for "not chosen". A fault that sets one of its own keeps it, and
    // otherwise the hash of the edited tree is filled in below.
    parts.info.group_context.tree_hash.clear();
    make_fault(parts);
    auto& [nodes, info, secrets] = parts;
    // If the fault took the extensions away, the tree stays out.
    if (!info.extensions.empty()) info.extensions.front().data = encode(nodes);
    // Nodes that form no tree have no hash either. The Welcome then goes out with an empty one,
    // and must be refused for its nodes.
    if (const auto tree = RatchetTree::from_nodes(suite, nodes); tree && info.group_context.tree_hash.empty()) {
      info.group_context.tree_hash = tree->hash();
    }
    // Signed last, to cover everything above, and by Alice whatever the info names as its signer.
    // That is why naming another leaf makes the signature fail.
    sign_group_info(info, signer(alice));
    return error_of(
        mls_stage_welcome(dave.identity, encode_message(must(seal_welcome(suite, info, secrets, package_)))));
  }

 private:
  // Declared before the commit, which is made from it. Its private keys stay in Dave's store, so
  // he can open the Welcome.
  const KeyPackage package_ = must(decode<KeyPackage>(dave.key_package()));
  const MadeCommit made_ = must(make_commit(config, epoch(), signer(alice), Add{package_}));
};

TEST_F(HostileWelcome, IsRefusedForEveryFlaw) {
  // The tree has four members, and parents at nodes 1 and 3.
  const auto root = [](WelcomeParts& w, const auto& edit) { edit_node<ParentNode>(w.nodes, 3, edit); };
  const auto alices = [&](WelcomeParts& w, const auto& edit) {
    // Signed again after the edit, so that the edit and not the signature is refused.
    edit_node<LeafNode>(w.nodes, 0, [&](LeafNode& leaf) {
      edit(leaf);
      sign_leaf(leaf, signer(alice), {lobby_id, alices_leaf});
    });
  };
  // Four members take seven nodes, so nine end in blanks. Leaves are signed for the lobby's id,
  // which is why a longer id breaks a leaf's signature. Carol may be listed as unmerged at the
  // root, but that changes what the parent hash covers. Bob may not, because node 1 lies between
  // him and the root and does not list him.
  const Fault<WelcomeParts> faults[] = {
      {"ok", [](auto&) {}},
      {false_credential, [&](auto& w) { alices(w, [&](auto& leaf) { leaf.credential = someone_else; }); }},
      {"leaf's signature", [](auto& w) { w.info.group_context.group_id.push_back(0); }},
      {"group info's signature", [](auto& w) { w.info.signer = bobs_leaf; }},
      {"group info's signature", [](auto& w) { w.info.signer = LeafIndex{99}; }},
      {"another version or cipher suite", [](auto& w) { w.info.group_context.cipher_suite = 1; }},
      {"lacks what the group requires",
       [](auto& w) { w.info.group_context.extensions = {{.type = unknown_extension}}; }},
      {"without its ratchet tree", [](auto& w) { w.info.extensions.clear(); }},
      {"that the group agreed on", [](auto& w) { w.info.group_context.tree_hash = Bytes(64); }},
      {"does not end with a member", [](auto& w) { w.nodes.resize(9); }},
      {"too large", [](auto& w) { w.nodes.insert(w.nodes.begin(), 2 * max_leaves, nullptr); }},
      {"wrong type", [](auto& w) { w.nodes[1] = w.nodes[0]; }},
      {"not set by a member",
       [&](auto& w) { root(w, [&](auto& n) { n.encryption_key = suite.generate_key_pair().public_key; }); }},
      {"not set by a member", [&](auto& w) { root(w, [](auto& n) { n.unmerged_leaves = {carols_leaf}; }); }},
      {"unmerged leaves", [&](auto& w) { root(w, [](auto& n) { n.unmerged_leaves = {bobs_leaf}; }); }},
      {"unmerged leaves", [&](auto& w) { root(w, [](auto& n) { n.unmerged_leaves = {LeafIndex{99}}; }); }},
      {"not in the tree", [](auto& w) { w.nodes = {w.nodes[0]}; }},
      {"does not lead to the tree's keys", [](auto& w) { w.secrets.path_secret = Secret(64); }},
      {"pre-shared keys", [](auto& w) { w.secrets.psks.resize(1); }},
      {"confirmation tag", [](auto& w) { ++w.info.group_context.epoch; }},
  };
  // Each row gets fresh parts, so the faults do not add up.
  for (const auto& [refusal, make] : faults) EXPECT_THAT(verdict(make), HasSubstr(refusal));
}

}  // namespace
}  // namespace mirelan::test
