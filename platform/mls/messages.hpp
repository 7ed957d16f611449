// The structures of RFC 9420 as they travel, under the RFC's names. Decoding one checks its form and nothing else.
#pragma once

#include "mls/codec.hpp"
#include "mls/tree_math.hpp"

namespace mirelan::mls {

// Stands in front of every encoded message and also inside key packages and group contexts.
inline constexpr uint16_t mls10 = 1;

// §17.3, §17.4, §17.5. Peers may name values that are not listed here.
enum class ExtensionType : uint16_t {
  // The rest count up from here, to 5 for external_senders. These are wire values, and is_default
  // treats the whole run as supported by everyone, so a value put in the middle would break both.
  application_id = 1,
  ratchet_tree,
  required_capabilities,
  external_pub,
  external_senders,
};
// Runs from 1 to 7 without a gap, which is_default relies on here too.
enum class ProposalType : uint16_t { add = 1, update, remove, psk, reinit, external_init, group_context_extensions };
enum class CredentialType : uint16_t { basic = 1, x509 };

enum class WireFormat : uint16_t { public_message = 1, private_message, welcome, group_info, key_package };
enum class ContentType : uint8_t { application = 1, proposal, commit };
enum class SenderType : uint8_t { member = 1, external, new_member_proposal, new_member_commit };
enum class NodeType : uint8_t { leaf = 1, parent };

// The data stays undecoded, so an extension of an unknown type survives being decoded and encoded
// again, and signatures over it still hold.
struct Extension {
  ExtensionType type{};
  Bytes data;
};
// Names the members in the RFC's wire order. Structures without a fields() of their own are
// encoded from such a description, so a reordering would change what peers read and what
// signatures cover.
BOOST_DESCRIBE_STRUCT(Extension, (), (type, data))
using Extensions = std::vector<Extension>;

// The content of the required_capabilities extension, which supports() compares with a leaf's
// capabilities.
struct RequiredCapabilities {
  std::vector<ExtensionType> extensions;
  std::vector<ProposalType> proposals;
  std::vector<CredentialType> credentials;
};
BOOST_DESCRIBE_STRUCT(RequiredCapabilities, (), (extensions, proposals, credentials))

struct HpkeCiphertext {
  // The sender's one-time public value, from which the holder of the private key works out the key
  // of the ciphertext.
  Bytes kem_output;
  Bytes ciphertext;
};
BOOST_DESCRIBE_STRUCT(HpkeCiphertext, (), (kem_output, ciphertext))

// Credentials (§5.3)

struct BasicCredential {
  // The value that type() gives for this alternative of a Select. It has to be distinct among the
  // alternatives of that Select only.
  static constexpr auto tag = CredentialType::basic;
  Bytes identity;
};
BOOST_DESCRIBE_STRUCT(BasicCredential, (), (identity))

struct X509Credential {
  static constexpr auto tag = CredentialType::x509;
  std::vector<Bytes> certificates;
};
BOOST_DESCRIBE_STRUCT(X509Credential, (), (certificates))

using Credential = Select<BasicCredential, X509Credential>;

// Nodes and paths (§7)

struct Capabilities {
  // Versions and suites are plain numbers, since a peer may list ones that have no name here.
  std::vector<uint16_t> versions;
  std::vector<uint16_t> cipher_suites;
  std::vector<ExtensionType> extensions;
  std::vector<ProposalType> proposals;
  std::vector<CredentialType> credentials;
};
BOOST_DESCRIBE_STRUCT(Capabilities, (), (versions, cipher_suites, extensions, proposals, credentials))

struct FromKeyPackage {
  static constexpr uint8_t tag = 1;
  // make_leaf sets this earlier than its own clock, so that peers whose clocks run behind do not
  // find the leaf too new.
  uint64_t not_before = 0;
  uint64_t not_after = 0;
};
BOOST_DESCRIBE_STRUCT(FromKeyPackage, (), (not_before, not_after))

struct FromUpdate {
  static constexpr uint8_t tag = 2;
};

struct FromCommit {
  static constexpr uint8_t tag = 3;
  // Ties the leaf to the parent nodes that the same Commit replaced.
  Bytes parent_hash;
};
BOOST_DESCRIBE_STRUCT(FromCommit, (), (parent_hash))

struct LeafNode {
  static constexpr auto tag = NodeType::leaf;
  Bytes encryption_key;
  Bytes signature_key;
  Credential credential;
  Capabilities capabilities;
  // Decides whether the signature also covers the leaf's place, so it must be set before signing.
  Select<FromKeyPackage, FromUpdate, FromCommit> source;
  Extensions extensions;
  Bytes signature;
};
BOOST_DESCRIBE_STRUCT(LeafNode, (),
                      (encryption_key, signature_key, credential, capabilities, source, extensions, signature))

struct ParentNode {
  static constexpr auto tag = NodeType::parent;
  Bytes encryption_key;
  Bytes parent_hash;
  // Members added below this node since its key was set. They do not hold its private key, so
  // whatever is encrypted to the node has to be encrypted to each of them as well.
  std::vector<LeafIndex> unmerged_leaves;
};
BOOST_DESCRIBE_STRUCT(ParentNode, (), (encryption_key, parent_hash, unmerged_leaves))

using Node = Select<LeafNode, ParentNode>;
using NodeList = std::vector<std::shared_ptr<const Node>>;  // the ratchet_tree extension; null is blank

struct UpdatePathNode {
  Bytes encryption_key;
  // One ciphertext for each node that together cover the members on the other side of this step,
  // each holding the same path secret.
  std::vector<HpkeCiphertext> encrypted_path_secret;
};
BOOST_DESCRIBE_STRUCT(UpdatePathNode, (), (encryption_key, encrypted_path_secret))

struct UpdatePath {
  LeafNode leaf_node;
  // Ordered from the leaf towards the root.
  std::vector<UpdatePathNode> nodes;
};
BOOST_DESCRIBE_STRUCT(UpdatePath, (), (leaf_node, nodes))

// The group context (§8.1), pre-shared keys (§8.4) and key packages (§10)

struct GroupContext {
  // Its encoding goes into the joiner and epoch secrets, so members who differ in any field here
  // end up with different keys and cannot read each other.
  uint16_t version = mls10;
  uint16_t cipher_suite = 0;
  Bytes group_id;
  uint64_t epoch = 0;
  Bytes tree_hash;
  Bytes confirmed_transcript_hash;
  Extensions extensions;
};
BOOST_DESCRIBE_STRUCT(GroupContext, (),
                      (version, cipher_suite, group_id, epoch, tree_hash, confirmed_transcript_hash, extensions))

struct ExternalPsk {
  static constexpr uint8_t tag = 1;
  Bytes id;
};
BOOST_DESCRIBE_STRUCT(ExternalPsk, (), (id))

struct ResumptionPsk {
  static constexpr uint8_t tag = 2;
  uint8_t usage = 0;
  Bytes group_id;
  uint64_t epoch = 0;
};
BOOST_DESCRIBE_STRUCT(ResumptionPsk, (), (usage, group_id, epoch))

struct PreSharedKeyId {
  Select<ExternalPsk, ResumptionPsk> psk;
  // Fresh for each use, so that the same pre-shared key does not give the same input twice.
  Bytes nonce;
};
BOOST_DESCRIBE_STRUCT(PreSharedKeyId, (), (psk, nonce))

struct KeyPackage {
  static constexpr auto tag = WireFormat::key_package;
  uint16_t version = mls10;
  uint16_t cipher_suite = 0;
  // Separate from the leaf's encryption key: it serves once, to open the Welcome, while the leaf's
  // key goes on into the tree.
  Bytes init_key;
  LeafNode leaf_node;
  Extensions extensions;
  // Covers the leaf together with the leaf's own signature, so the leaf has to be signed first.
  Bytes signature;
};
BOOST_DESCRIBE_STRUCT(KeyPackage, (), (version, cipher_suite, init_key, leaf_node, extensions, signature))

// Proposals and Commits (§12)

struct Add {
  static constexpr auto tag = ProposalType::add;
  KeyPackage key_package;
};
BOOST_DESCRIBE_STRUCT(Add, (), (key_package))

struct Update {
  static constexpr auto tag = ProposalType::update;
  LeafNode leaf_node;
};
BOOST_DESCRIBE_STRUCT(Update, (), (leaf_node))

struct Remove {
  static constexpr auto tag = ProposalType::remove;
  LeafIndex removed{};
};
BOOST_DESCRIBE_STRUCT(Remove, (), (removed))

struct PreSharedKey {
  // This kind, ReInit and ExternalInit are decoded although validate_proposal refuses them, so the
  // refusal can name the reason instead of calling the message malformed.
  static constexpr auto tag = ProposalType::psk;
  PreSharedKeyId psk;
};
BOOST_DESCRIBE_STRUCT(PreSharedKey, (), (psk))

struct ReInit {
  static constexpr auto tag = ProposalType::reinit;
  Bytes group_id;
  uint16_t version = 0;
  uint16_t cipher_suite = 0;
  Extensions extensions;
};
BOOST_DESCRIBE_STRUCT(ReInit, (), (group_id, version, cipher_suite, extensions))

struct ExternalInit {
  static constexpr auto tag = ProposalType::external_init;
  Bytes kem_output;
};
BOOST_DESCRIBE_STRUCT(ExternalInit, (), (kem_output))

struct GroupContextExtensions {
  static constexpr auto tag = ProposalType::group_context_extensions;
  Extensions extensions;
};
BOOST_DESCRIBE_STRUCT(GroupContextExtensions, (), (extensions))

struct Proposal : Select<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions> {
  // Proposal is a type of its own, not an alias, because it is also an alternative of Content and
  // needs a tag there. Its type() still tells the kind of proposal.
  static constexpr auto tag = ContentType::proposal;
  using Select::Select;
};

struct ByValue {
  static constexpr uint8_t tag = 1;
  Proposal proposal;
};
BOOST_DESCRIBE_STRUCT(ByValue, (), (proposal))

struct ByReference {
  static constexpr uint8_t tag = 2;
  // Made by proposal_ref from a proposal that was sent earlier in the same epoch.
  Bytes reference;
};
BOOST_DESCRIBE_STRUCT(ByReference, (), (reference))

struct Commit {
  static constexpr auto tag = ContentType::commit;
  std::vector<Select<ByValue, ByReference>> proposals;
  // May be absent only where the proposals allow it; see needs_path in Proposed.
  std::optional<UpdatePath> path;
};
BOOST_DESCRIBE_STRUCT(Commit, (), (proposals, path))

// Joining (§12.4.3)

struct GroupInfo {
  static constexpr auto tag = WireFormat::group_info;
  GroupContext group_context;
  Extensions extensions;
  Bytes confirmation_tag;
  // Tells the joiner whose signature key in the tree verifies the signature below.
  LeafIndex signer{};
  Bytes signature;
};
BOOST_DESCRIBE_STRUCT(GroupInfo, (), (group_context, extensions, confirmation_tag, signer, signature))

struct GroupSecrets {
  Secret joiner_secret;
  // Present when the Commit had a path: the secret of the lowest node above both the committer and
  // the new member, from which the joiner derives those further up.
  std::optional<Secret> path_secret;
  std::vector<PreSharedKeyId> psks;
};
BOOST_DESCRIBE_STRUCT(GroupSecrets, (), (joiner_secret, path_secret, psks))

struct EncryptedGroupSecrets {
  // The reference of the key package that was used, by which a joiner finds its own entry and its
  // stored secrets.
  Bytes new_member;
  HpkeCiphertext encrypted_group_secrets;
};
BOOST_DESCRIBE_STRUCT(EncryptedGroupSecrets, (), (new_member, encrypted_group_secrets))

struct Welcome {
  static constexpr auto tag = WireFormat::welcome;
  uint16_t cipher_suite = 0;
  std::vector<EncryptedGroupSecrets> secrets;
  // Encrypted once for all joiners, under a key from the welcome secret that each derives from its
  // own entry above.
  Bytes encrypted_group_info;
};
BOOST_DESCRIBE_STRUCT(Welcome, (), (cipher_suite, secrets, encrypted_group_info))

// Framing (§6)

struct MemberSender {
  static constexpr auto tag = SenderType::member;
  LeafIndex leaf{};
};
BOOST_DESCRIBE_STRUCT(MemberSender, (), (leaf))

struct ExternalSender {
  static constexpr auto tag = SenderType::external;
  // A position in the group's external_senders extension, not a leaf.
  uint32_t index = 0;
};
BOOST_DESCRIBE_STRUCT(ExternalSender, (), (index))

struct NewMemberProposal {
  static constexpr auto tag = SenderType::new_member_proposal;
};

struct NewMemberCommit {
  static constexpr auto tag = SenderType::new_member_commit;
};

struct ApplicationData {
  static constexpr auto tag = ContentType::application;
  Secret data;
};
BOOST_DESCRIBE_STRUCT(ApplicationData, (), (data))

using Content = Select<ApplicationData, Proposal, Commit>;

struct FramedContent {
  Bytes group_id;
  uint64_t epoch = 0;
  Select<MemberSender, ExternalSender, NewMemberProposal, NewMemberCommit> sender;
  Bytes authenticated_data;
  Content body;
};
BOOST_DESCRIBE_STRUCT(FramedContent, (), (group_id, epoch, sender, authenticated_data, body))

// FramedContent with its FramedContentAuthData.
struct SignedContent {
  FramedContent content;
  Bytes signature;
  Bytes confirmation_tag;  // of a Commit only

  // Separate from fields(), since a PrivateMessage encrypts these right after the bare body. When
  // reading, the body must already be decoded, as its type decides whether a tag follows.
  static void auth_fields(auto& code, auto& self) {
    code(self.signature);
    if (self.content.body.type() == ContentType::commit) code(self.confirmation_tag);
  }
  static void fields(auto& code, auto& self) {
    code(self.content);
    auth_fields(code, self);
  }
};

struct AuthenticatedContent : SignedContent {
  WireFormat wire_format{};

  // The wire format comes first and is signed, so content signed for a PublicMessage cannot be
  // passed off as a PrivateMessage.
  static void fields(auto& code, auto& self) {
    code(self.wire_format);
    SignedContent::fields(code, self);
  }
};

struct PublicMessage : SignedContent {
  static constexpr auto tag = WireFormat::public_message;
  Bytes membership_tag;  // from a member only

  static void fields(auto& code, auto& self) {
    SignedContent::fields(code, self);
    // The sender has been read by now; reading the tag any earlier would test a default value.
    if (self.content.sender.type() == SenderType::member) code(self.membership_tag);
  }
};

// What a PrivateMessage shows in the clear, which is also its PrivateContentAAD.
struct PrivateHeader {
  Bytes group_id;
  uint64_t epoch = 0;
  // In the clear because the body is encrypted and does not carry its own type.
  ContentType content_type{};
  Bytes authenticated_data;
};
BOOST_DESCRIBE_STRUCT(PrivateHeader, (), (group_id, epoch, content_type, authenticated_data))

struct PrivateMessage {
  static constexpr auto tag = WireFormat::private_message;
  PrivateHeader header;
  // Encrypted apart from the content, since the reader must learn the sender before it can pick
  // the key for the ciphertext.
  Bytes encrypted_sender_data;
  Bytes ciphertext;
};
BOOST_DESCRIBE_STRUCT(PrivateMessage, (), (header, encrypted_sender_data, ciphertext))

// An MLSMessage after its version.
using Message = Select<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage>;

Bytes encode_message(const Message& message);
Result<Message> decode_message(ByteView encoded);

// Null when there is none of that type.
const Bytes* find_extension(const Extensions& extensions, ExtensionType type);

}  // namespace mirelan::mls
