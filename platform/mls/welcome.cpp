/*
 * Builds and signs the group info of a new epoch, seals it into a Welcome for one newcomer, and on
 * the other side turns a received Welcome into the newcomer's first epoch. Joining takes two steps
 * in order: open_welcome decrypts with one of our stored key packages and leaves the group info
 * unverified, then follow_welcome checks it with its tree, finds our leaf and derives the epoch.
 */
#include "mls/welcome.hpp"

#include <ranges>

#include "crypto/aes_gcm.hpp"
#include "mls/leaf.hpp"
#include "mls/tree_validation.hpp"

namespace mirelan::mls {
namespace {

constexpr std::string_view signature_label = "GroupInfoTBS";
constexpr std::string_view encryption_label = "Welcome";

// Sealing and opening both come through here, so the two sides agree. Key and nonce follow from
// the joiner secret, so sealing two different group infos under one joiner secret would repeat a
// nonce.
AeadKey welcome_key(const Suite& suite, const GroupSecrets& secrets) {
  return suite.aead_key(KeySchedule(suite, secrets.joiner_secret).welcome_secret(), {});
}

Result<OpenedWelcome> open_entry(const Suite& suite, const Welcome& welcome, const EncryptedGroupSecrets& entry,
                                 KeyPackageSecrets key_package) {
  // The encrypted group info is bound in as context, so secrets moved next to another group info
  // do not open.
  TRY_ASSIGN(const Secret plain_secrets,
             suite.decrypt_with_label(key_package.init_key, encryption_label, welcome.encrypted_group_info,
                                      entry.encrypted_group_secrets));
  TRY_ASSIGN(GroupSecrets secrets, decode<GroupSecrets>(plain_secrets));
  // The key schedule here starts from the joiner secret alone, so going on would derive wrong
  // keys.
  if (!secrets.psks.empty()) return refuse("pre-shared keys are not supported");
  const auto [key, nonce] = welcome_key(suite, secrets);
  const auto plain_info = crypto::aes_gcm_open(key, nonce, welcome.encrypted_group_info);
  if (!plain_info) return refuse("the group info does not decrypt");
  TRY_ASSIGN(GroupInfo info, decode<GroupInfo>(*plain_info));
  return OpenedWelcome{entry.new_member, std::move(key_package), std::move(secrets), std::move(info)};
}

Result<RatchetTree> checked_tree(const Config& config, const GroupInfo& info, ByteView tree_apart) {
  TRY(distinct_types(info.extensions));
  // A tree inside the group info wins, and `tree_apart` is then ignored.
  const Bytes* carried = find_extension(info.extensions, ExtensionType::ratchet_tree);
  if (!carried && tree_apart.empty()) return refuse("the Welcome comes without its ratchet tree");
  TRY_ASSIGN(NodeList nodes, decode<NodeList>(carried ? *carried : tree_apart));
  TRY_ASSIGN(RatchetTree tree, RatchetTree::from_nodes(config.suite, std::move(nodes)));
  // The signer's key is taken from the very tree under test, so the signature counts only together
  // with the validation after it.
  TRY(verify_group_info(tree.verifying_key(info.signer), info));
  TRY(validate_tree(config, tree, info.group_context));
  return tree;
}

Result<LeafIndex> find_own_leaf(const RatchetTree& tree, const KeyPackageSecrets& key_package) {
  // A newcomer is most often the last.
  for (const LeafIndex member : tree.members() | std::views::reverse) {
    if (tree.suite().hash(encode(*tree.leaf(member))) == key_package.leaf_hash) return member;
  }
  return refuse("our key package is not in the tree");
}

}  // namespace

GroupInfo make_group_info(const NewEpoch& next, const SigningKey& signer) {
  GroupInfo info{
      .group_context = next.epoch.context,
      .confirmation_tag = next.confirmation_tag,
      .signer = next.epoch.own->leaf,
  };
  // Added before signing, because the signature covers the extensions too.
  info.extensions.push_back({ExtensionType::ratchet_tree, encode(next.epoch.tree.nodes())});
  sign_group_info(info, signer);
  return info;
}

void sign_group_info(GroupInfo& info, const SigningKey& signer) {
  info.signature = sign_with_label(signer, signature_label, ToBeSigned{info});
}

Result<> verify_group_info(const VerifyingKey* key, const GroupInfo& info) {
  if (verify_with_label(key, info.signature, signature_label, ToBeSigned{info})) return ok();
  return refuse("the group info's signature does not verify");
}

Result<Welcome> seal_welcome(const Suite& suite, const GroupInfo& info, const GroupSecrets& secrets,
                             const KeyPackage& new_member) {
  const auto [key, nonce] = welcome_key(suite, secrets);
  Welcome welcome{.cipher_suite = suite.id, .encrypted_group_info = crypto::aes_gcm_seal(key, nonce, encode(info))};
  const auto init_key = suite.hpke.kem.encapsulation_key(new_member.init_key);
  // The group info must be encrypted by now, since its ciphertext is the context that open_entry
  // will decrypt with.
  TRY_ASSIGN(HpkeCiphertext sealed, suite.encrypt_with_label(init_key.get(), encryption_label,
                                                             welcome.encrypted_group_info, encode_secret(secrets)));
  welcome.secrets.push_back({key_package_ref(suite, new_member), std::move(sealed)});
  return welcome;
}

Result<OpenedWelcome> open_welcome(const Suite& suite, const KeyStore& store, const Welcome& welcome) {
  if (welcome.cipher_suite != suite.id) return refuse("the Welcome is of another cipher suite");
  for (const EncryptedGroupSecrets& entry : welcome.secrets) {
    // The first entry that names a key package of ours decides: if it does not open, that error is
    // returned and later entries are not tried.
    if (auto ours = find_key_package(store, entry.new_member))
      return open_entry(suite, welcome, entry, *std::move(ours));
  }
  return refuse("the Welcome is for no key package that we hold");
}

Result<NewEpoch> follow_welcome(const Config& config, const OpenedWelcome& welcome, ByteView tree_apart) {
  const GroupInfo& info = welcome.info;
  const GroupContext& context = info.group_context;
  if (context.version != mls10 || context.cipher_suite != config.suite.id) {
    return refuse("the group is of another version or cipher suite");
  }
  TRY_ASSIGN(RatchetTree tree, checked_tree(config, info, tree_apart));
  TRY_ASSIGN(const LeafIndex self, find_own_leaf(tree, welcome.key_package));

  PathSecrets path;
  if (const auto& path_secret = welcome.secrets.path_secret) {
    // The path secret belongs to the lowest node above both us and the signer. In a tree of four
    // leaves, a signer at leaf 0 and a newcomer at leaf 3 meet at the root.
    TRY_ASSIGN(path, follow_path(tree, info.signer, {common_ancestor(self, info.signer), *path_secret}));
  }
  // Added after follow_path, whose result replaces the whole of `path`. Without a path secret this
  // is our only private key.
  path.private_keys.push_back({node_of(self), welcome.key_package.encryption_key});
  const Secret epoch_secret = KeySchedule(config.suite, welcome.secrets.joiner_secret).epoch_secret(context);
  NewEpoch first = begin_epoch(context, std::move(tree), self, std::move(path.private_keys), epoch_secret);
  // Only a matching tag shows that we derived the same epoch as the group, so the epoch is not
  // handed out before.
  TRY(confirm(first, info.confirmation_tag));
  return first;
}

}  // namespace mirelan::mls
