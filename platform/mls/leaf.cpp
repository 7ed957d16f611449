/*
 * Builds and signs our own leaves and checks those of peers. A new leaf gets its fields first and
 * its signature last, over the fields and, for some sources, its place in the group. verify_leaf
 * has to pass before identity_of or check_credential is used, and validate_successor keeps to that
 * order.
 */
#include "mls/leaf.hpp"

#include <algorithm>

namespace mirelan::mls {
namespace {

constexpr std::string_view signature_label = "LeafNodeTBS";

// What the signature covers after the leaf's own fields.
Bytes signed_place(const LeafNode& leaf, LeafPlace place) {
  // A key package is signed before anyone knows which group it will join, so there is no place to
  // cover. For the other sources the place stops a leaf from being moved to another group or
  // index.
  return leaf.source.as<FromKeyPackage>() ? Bytes() : encode(place.group_id, place.index);
}

// Every client supports these, and none lists them.
bool is_default(ExtensionType type) {
  // Covers the values 1 to 5; an extension of type 6 has to be listed.
  return type >= ExtensionType::application_id && type <= ExtensionType::external_senders;
}
bool is_default(ProposalType type) {
  return type >= ProposalType::add && type <= ProposalType::group_context_extensions;
}
// Versions, cipher suites and credentials land here, so a leaf must list even the ones that
// everybody uses.
bool is_default(auto) { return false; }

// Sorts first, since a peer chooses the length of both lists.
template <class T>
bool lists_all(std::vector<T> listed, const std::vector<T>& wanted) {
  // The list is a copy, so sorting it does not disturb the signed leaf.
  std::ranges::sort(listed);
  return std::ranges::all_of(wanted,
                             [&](T type) { return is_default(type) || std::ranges::binary_search(listed, type); });
}

}  // namespace

OwnLeaf make_leaf(const Config& config, const SigningKey& signer, ByteView identity, UnixTime now) {
  auto [private_key, public_key] = config.suite.generate_key_pair();
  // Taking the smaller value keeps not_before from going below zero: with now at 100 and a skew of
  // 300 it becomes 0.
  LeafNode leaf{
      .encryption_key = std::move(public_key),
      .signature_key = to_bytes(signer.public_key()),
      .credential = BasicCredential{to_bytes(identity)},
      .capabilities = {.versions = {mls10}, .cipher_suites = {config.suite.id}, .credentials = {CredentialType::basic}},
      .source =
          FromKeyPackage{.not_before = now - std::min(now, config.clock_skew), .not_after = now + config.lifetime},
  };
  sign_leaf(leaf, signer, {});
  return {std::move(leaf), std::move(private_key)};
}

void sign_leaf(LeafNode& leaf, const SigningKey& signer, LeafPlace place) {
  leaf.signature = sign_with_label(signer, signature_label, ToBeSigned{leaf}, Raw{signed_place(leaf, place)});
}

// std::get throws for an X.509 credential, which verify_leaf refuses.
ByteView identity_of(const LeafNode& leaf) { return std::get<BasicCredential>(leaf.credential.value).identity; }

Result<> verify_leaf(const Suite& suite, const LeafNode& leaf, LeafPlace place) {
  const Capabilities& capabilities = leaf.capabilities;
  if (!leaf.credential.as<BasicCredential>()) return refuse("a leaf's credential is not a basic one");
  if (!lists_all(capabilities.versions, {mls10}) || !lists_all(capabilities.cipher_suites, {suite.id}) ||
      !lists_all(capabilities.credentials, {CredentialType::basic})) {
    return refuse("a leaf does not support the group's version, cipher suite or credentials");
  }
  TRY_ASSIGN(const auto extensions, distinct_types(leaf.extensions));
  if (!lists_all(capabilities.extensions, extensions)) return refuse("a leaf does not support its own extensions");
  if (!suite.hpke.kem.is_public_key(leaf.encryption_key)) return refuse("a leaf's encryption key is malformed");
  const auto key = suite.verifying_key(leaf.signature_key);
  if (!verify_with_label(key.get(), leaf.signature, signature_label, ToBeSigned{leaf},
                         Raw{signed_place(leaf, place)})) {
    return refuse("a leaf's signature does not verify");
  }
  return ok();
}

Result<> check_credential(const Config& config, const LeafNode& leaf) {
  if (config.accepts_credential(identity_of(leaf), leaf.signature_key)) return ok();
  return refuse("a leaf's credential does not belong to its signature key");
}

Result<> validate_successor(const Config& config, const LeafNode& leaf, const LeafNode& replaced, LeafPlace place) {
  TRY(verify_leaf(config.suite, leaf, place));
  TRY(check_credential(config, leaf));
  // §5.3.1: otherwise a member could hand its place to someone whom nobody admitted.
  if (!std::ranges::equal(identity_of(leaf), identity_of(replaced))) return refuse("a member changes its identity");
  // Replacing the key is what shuts out whoever has learnt the old private one.
  if (leaf.encryption_key == replaced.encryption_key) return refuse("a new leaf keeps the old encryption key");
  return ok();
}

// Versions and cipher suites are not among the requirements, as verify_leaf checks those against
// the group's own.
bool supports(const Capabilities& capabilities, const RequiredCapabilities& required) {
  return lists_all(capabilities.extensions, required.extensions) &&
         lists_all(capabilities.proposals, required.proposals) &&
         lists_all(capabilities.credentials, required.credentials);
}

Result<std::vector<ExtensionType>> distinct_types(const Extensions& extensions) {
  std::vector<ExtensionType> types(extensions.size());
  std::ranges::transform(extensions, types.begin(), &Extension::type);
  // Sorting brings equal types together: 3, 1, 3 becomes 1, 3, 3 and is refused. Callers therefore
  // get the types sorted, not in the order of the list.
  std::ranges::sort(types);
  if (std::ranges::adjacent_find(types) != types.end()) return refuse("an extension occurs twice");
  return types;
}

}  // namespace mirelan::mls
