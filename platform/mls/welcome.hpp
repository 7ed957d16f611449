// Making a Welcome, and joining from one (RFC 9420 §12.4.3).
#pragma once

#include "mls/config.hpp"
#include "mls/epoch.hpp"
#include "mls/key_package.hpp"

namespace mirelan::mls {

// Carries the ratchet tree.
GroupInfo make_group_info(const NewEpoch& next, const SigningKey& signer);
void sign_group_info(GroupInfo& info, const SigningKey& signer);
Result<> verify_group_info(const VerifyingKey* key, const GroupInfo& info);

Result<Welcome> seal_welcome(const Suite& suite, const GroupInfo& info, const GroupSecrets& secrets,
                             const KeyPackage& new_member);

// Decrypted, and not yet checked.
struct OpenedWelcome {
  Bytes key_package_ref;
  KeyPackageSecrets key_package;
  GroupSecrets secrets;
  GroupInfo info;
};

Result<OpenedWelcome> open_welcome(const Suite& suite, const KeyStore& store, const Welcome& welcome);

// `tree_apart` is the encoded ratchet tree for a Welcome that does not carry it.
Result<NewEpoch> follow_welcome(const Config& config, const OpenedWelcome& welcome, ByteView tree_apart);

}  // namespace mirelan::mls
