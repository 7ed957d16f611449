/*
 * Carries a group's secrets from one epoch to the next and hashes its Commits into a running
 * transcript. joiner_secret starts a KeySchedule, whose epoch_secret derive_epoch_secrets splits
 * by label; the init secret among the results goes into the next joiner_secret.
 */
#include "mls/key_schedule.hpp"

namespace mirelan::mls {

// The init secret is the salt and the commit secret the input key, so swapping them would give a
// secret no other member has.
Secret joiner_secret(const Suite& suite, ByteView init_secret, ByteView commit_secret, const GroupContext& context) {
  return suite.expand_with_label(suite.extract(init_secret, commit_secret), "joiner", encode(context),
                                 suite.hash_size());
}

Secret KeySchedule::epoch_secret(const GroupContext& context) const {
  return suite_.expand_with_label(secret_, "epoch", encode(context), suite_.hash_size());
}

DerivedSecrets derive_epoch_secrets(const Suite& suite, ByteView epoch_secret) {
  const auto derive = [&](std::string_view label) { return suite.derive_secret(epoch_secret, label); };
  return {
      .lasting = {.init = derive("init"),
                  .sender_data = derive("sender data"),
                  .membership = derive("membership"),
                  .authenticator = derive("authentication")},
      .encryption = derive("encryption"),
      .confirmation = derive("confirm"),
  };
}

// Leaves out the confirmation tag, which is itself computed over this hash;
// interim_transcript_hash adds it.
Bytes confirmed_transcript_hash(const Suite& suite, ByteView interim_before, const AuthenticatedContent& commit) {
  return suite.hash(encode(Raw{interim_before}, commit.wire_format, commit.content, commit.signature));
}

Bytes interim_transcript_hash(const Suite& suite, ByteView confirmed, ByteView confirmation_tag) {
  return suite.hash(encode(Raw{confirmed}, confirmation_tag));
}

}  // namespace mirelan::mls
