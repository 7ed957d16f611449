// A group of the Messaging Layer Security protocol (RFC 9420), as one of its members holds it. This is the layer's
// front door. Every operation leaves the key store in step with the group, and one that fails changes neither.
//
// A Commit or a Welcome is staged first: the caller looks at it, and then adopts it or lets it go.
// Pre-shared keys, reinitialisation, external Commits and external senders are refused.
#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/secret.hpp"
#include "crypto/signature.hpp"
#include "mls/config.hpp"
#include "mls/error.hpp"
#include "mls/key_store.hpp"
#include "mls/tree_math.hpp"

namespace mirelan::mls {

struct AuthenticatedContent;
struct Epoch;
struct KeyPackage;
struct NewEpoch;
struct PrivateMessage;
struct PrivatePlaintext;
struct Proposal;
struct PublicMessage;
struct Welcome;
class StagedJoin;

// The views last until the group next changes.
struct Member {
  LeafIndex leaf;
  ByteView identity;
  ByteView signature_key;
};

class StagedCommit {
  friend class Group;
  StagedCommit(const Epoch& from, NewEpoch next);

  Bytes follows_;  // the transcript of the epoch that it was made in
  std::shared_ptr<const NewEpoch> next_;
};

// The messages are encoded MLSMessages.
struct OwnCommit {
  Bytes commit;
  Bytes welcome;  // empty unless it adds a member
  StagedCommit staged;
};

struct ApplicationMessage {
  Member sender;
  Secret data;
};
struct QueuedProposal {};
struct JoinRequest {};  // an outsider proposes to add itself; nothing is done about it

using Received = std::variant<ApplicationMessage, QueuedProposal, StagedCommit, JoinRequest>;

class Group {
 public:
  using Signer = crypto::SigningKey;

  // Creating and joining replace a group that is stored under the same id.
  static Group create(const Config& config, KeyStore& store, const Signer& signer, ByteView identity, ByteView id,
                      UnixTime now);
  // `tree_apart` is the encoded ratchet tree for a Welcome that does not carry it.
  static Result<StagedJoin> stage_join(const Config& config, const KeyStore& store, const Welcome& welcome,
                                       ByteView tree_apart = {});
  // Uses up the key package that the Welcome was for.
  static Result<Group> join(KeyStore& store, StagedJoin staged);
  static Result<std::optional<Group>> load(const Config& config, const KeyStore& store, ByteView id);
  static void erase(KeyStore& store, ByteView id);

  ByteView id() const;
  uint64_t epoch() const;
  // §8.7: the same for all who share this epoch and for no other. Empty once we were removed.
  ByteView epoch_authenticator() const;
  std::vector<Member> members() const;
  // Nothing once we were removed. Then the group holds no secret any more, and neither sends nor receives.
  std::optional<LeafIndex> own_leaf() const;
  const Epoch& state() const { return *epoch_; }

  // Each uses up a handshake key, whether it is merged or not. Queued proposals are left out.
  Result<OwnCommit> stage_add(KeyStore& store, const Signer& signer, const KeyPackage& package, UnixTime now) const;
  Result<OwnCommit> stage_remove(KeyStore& store, const Signer& signer, LeafIndex leaf) const;
  // Forgets the secrets and the proposals of the epoch that ends.
  Result<> merge(KeyStore& store, const StagedCommit& commit);

  Result<Bytes> encrypt(KeyStore& store, const Signer& signer, ByteView data) const;
  // The last step of all sending: encrypts with our next key, and encodes the MLSMessage.
  Result<Bytes> seal(KeyStore& store, const PrivatePlaintext& plaintext) const;

  // A Commit or proposal of another epoch is refused with the word "WrongEpoch", and nothing else is.
  Result<Received> process(KeyStore& store, const PrivateMessage& message) const;
  Result<Received> process(KeyStore& store, const PublicMessage& message) const;

 private:
  Group(const Config& config, Epoch epoch);

  Result<OwnCommit> stage(KeyStore& store, const Signer& signer, const Proposal& proposal) const;
  Result<Received> accept(KeyStore& store, AuthenticatedContent content) const;

  const Config* config_;
  std::shared_ptr<const Epoch> epoch_;
};

class StagedJoin {
 public:
  // To look at. It has no keys in the store until it is joined.
  const Group& group() const { return group_; }

 private:
  friend class Group;
  StagedJoin(Group group, NewEpoch first, Bytes key_package_ref);

  Group group_;
  std::shared_ptr<const NewEpoch> first_;
  Bytes key_package_ref_;
};

}  // namespace mirelan::mls
