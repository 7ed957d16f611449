// A conversation is an MLS group. These are the operations on it, with the one cipher suite, the credential and the
// settings fixed. Whatever changes a group has changed the identity's key store too by the time it returns, and
// whatever fails has changed neither. `now` is in Unix seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "conversation/chat_payload.hpp"
#include "error.hpp"
#include "identity.hpp"
#include "mls/group.hpp"

namespace mirelan {

struct ConversationGroup {
  mls::Group group;
  std::string name;
};

// Suite 0x0906, ciphertext only, and no leaf but one that carries the account id of its own signature key.
const mls::Config& conversation_config();

// Key packages

struct PeerKeyPackage {
  Bytes signature_key;
  std::string identity;  // what its credential claims; the caller compares it with the account it means to add
};

// Keeps the package's private keys in the key store, in the pool of the party that is to give it out, and drops those
// of expired packages.
Result<Bytes> build_key_package(Identity& identity, uint64_t now, std::string_view pool = {});
Result<PeerKeyPackage> check_peer_key_package(ByteView key_package, uint64_t now);

// Beginning and end. Creating and joining replace a group that is stored under the same id.

// The group that a Welcome invites to, checked in full. Until it is joined nothing is stored and nothing used up.
struct StagedWelcome {
  mls::StagedJoin join;
};

Result<ConversationGroup> mls_create_group(Identity& identity, std::string name, ByteView group_id, uint64_t now);
Result<StagedWelcome> mls_stage_welcome(const Identity& identity, ByteView welcome);
Result<ConversationGroup> mls_join(Identity& identity, std::string name, StagedWelcome staged);
Result<std::optional<ConversationGroup>> mls_load_group(const Identity& identity, std::string name, ByteView group_id);
void mls_delete_group(Identity& identity, ByteView group_id);

// Looking at a group, held or staged

class GroupView {
 public:
  GroupView(const ConversationGroup& conversation) : group_(&conversation.group) {}
  GroupView(const StagedWelcome& staged) : group_(&staged.join.group()) {}

  const mls::Group* operator->() const { return group_; }

 private:
  const mls::Group* group_;
};

Bytes mls_group_id(GroupView group);
uint64_t mls_epoch(GroupView group);
// Tells this epoch from every other, also from one of the same number in a group that was made anew.
Bytes mls_epoch_authenticator(GroupView group);
// After the Commit that removed us, the group shows the members who stayed, and neither sends nor receives.
bool mls_was_removed(GroupView group);
std::vector<std::string> mls_member_accounts(GroupView group);
// The member's views last until the group next changes.
std::optional<mls::Member> find_member_by_identity(GroupView group, std::string_view account_id);
std::optional<Bytes> mls_member_key(GroupView group, std::string_view account_id);

// Changing the members

// An own Commit that the group has not taken yet. Staging uses up one handshake key and changes nothing else, so a
// change that the relay refuses is simply let go.
struct StagedChange {
  Bytes commit;
  Bytes welcome;  // empty for a removal
  mls::StagedCommit next;
};

Result<StagedChange> mls_add_member(ConversationGroup& conversation, Identity& identity, ByteView key_package,
                                    uint64_t now);
Result<StagedChange> mls_remove_member(ConversationGroup& conversation, Identity& identity,
                                       std::string_view account_id);
// Fails, with "WrongEpoch" in its text, when the group has moved on since the change was staged.
Result<> mls_merge(ConversationGroup& conversation, Identity& identity, const StagedChange& change);

// Messages

namespace incoming_mls {
struct Chat {
  ChatPayload payload;
  std::string sender;  // the account id
};
struct CommitMerged {};
struct ProposalStored {};
struct Ignored {};
}  // namespace incoming_mls

using IncomingMls =
    std::variant<incoming_mls::Chat, incoming_mls::CommitMerged, incoming_mls::ProposalStored, incoming_mls::Ignored>;

Result<Bytes> mls_encrypt_chat(ConversationGroup& conversation, Identity& identity, const ChatPayload& payload);
// A Commit or proposal of another epoch fails with "WrongEpoch" in its text; a chat message never does. A message
// that is sound but for its chat payload is used up all the same.
Result<IncomingMls> mls_decode(ConversationGroup& conversation, Identity& identity, ByteView message);

}  // namespace mirelan
