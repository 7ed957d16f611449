// Making and checking a member's leaf node (RFC 9420 §7.2, §7.3). Credentials are basic ones only.
#pragma once

#include "mls/config.hpp"
#include "mls/messages.hpp"
#include "mls/suite.hpp"

namespace mirelan::mls {

// Where a leaf stands. The signature of one that came from a key package does not cover this.
struct LeafPlace {
  ByteView group_id;
  LeafIndex index{};
};

struct OwnLeaf {
  LeafNode node;
  Secret private_key;
};

// A leaf with a new encryption key, for a key package or for a group's creator.
OwnLeaf make_leaf(const Config& config, const SigningKey& signer, ByteView identity, UnixTime now);
void sign_leaf(LeafNode& leaf, const SigningKey& signer, LeafPlace place);

// Of a leaf that has been verified.
ByteView identity_of(const LeafNode& leaf);

// What holds for a leaf on its own, whoever it claims to be. Its lifetime is checked by whoever adds it and by nobody
// else: members who got the Commit late, or whose clocks differ, would disagree about it and split the group.
Result<> verify_leaf(const Suite& suite, const LeafNode& leaf, LeafPlace place);
Result<> check_credential(const Config& config, const LeafNode& leaf);
// Both of these, for the leaf that a member puts in place of its own in an Update or a Commit.
Result<> validate_successor(const Config& config, const LeafNode& leaf, const LeafNode& replaced, LeafPlace place);

bool supports(const Capabilities& capabilities, const RequiredCapabilities& required);
// §13.4: the types of a list of extensions, unless one occurs twice.
Result<std::vector<ExtensionType>> distinct_types(const Extensions& extensions);

}  // namespace mirelan::mls
