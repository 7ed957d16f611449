/*
 * Assembles an epoch from its context, tree and epoch secret, and compares its confirmation tag
 * with a peer's.
 */
#include "mls/epoch.hpp"

namespace mirelan::mls {

NewEpoch begin_epoch(GroupContext context, RatchetTree tree, LeafIndex self, NodeSecrets private_keys,
                     ByteView epoch_secret) {
  const Suite& suite = tree.suite();
  DerivedSecrets secrets = derive_epoch_secrets(suite, epoch_secret);
  // The tag covers the confirmed hash and the interim hash covers the tag, which fixes this order.
  // Both read the context before it is moved below.
  Bytes tag = suite.mac(secrets.confirmation, context.confirmed_transcript_hash);
  Bytes interim = interim_transcript_hash(suite, context.confirmed_transcript_hash, tag);
  Membership own{self, std::move(private_keys), std::move(secrets.lasting)};
  return {
      .epoch = {std::move(context), std::move(tree), std::move(interim), std::move(own)},
      .encryption_secret = std::move(secrets.encryption),
      .confirmation_tag = std::move(tag),
  };
}

Result<> confirm(const NewEpoch& next, ByteView confirmation_tag) {
  // Takes the same time wherever the tags differ.
  if (constant_time_equal(next.confirmation_tag, confirmation_tag)) return ok();
  return refuse("the confirmation tag does not verify");
}

}  // namespace mirelan::mls
