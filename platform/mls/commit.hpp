// Making and following a Commit (RFC 9420 §12.4.1, §12.4.2). Both take an epoch that we are a member of, and change
// nothing.
#pragma once

#include <optional>

#include "mls/config.hpp"
#include "mls/epoch.hpp"
#include "mls/key_store.hpp"

namespace mirelan::mls {

struct MadeCommit {
  AuthenticatedContent content;
  NewEpoch next;
  std::optional<GroupSecrets> for_new_member;
};

// With this one proposal, by value, and always with an update path.
Result<MadeCommit> make_commit(const Config& config, const Epoch& epoch, const SigningKey& signer,
                               const Proposal& proposal);

// Takes another member's Commit whose signature has been verified.
Result<NewEpoch> follow_commit(const Config& config, const KeyStore& store, const Epoch& epoch,
                               const AuthenticatedContent& content);

}  // namespace mirelan::mls
