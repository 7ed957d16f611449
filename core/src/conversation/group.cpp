/*
 * Runs the MLS groups behind conversations, from key packages through membership changes to
 * encrypted messages. An own change takes two steps: `mls_add_member` or `mls_remove_member`
 * stages it, and the group moves on when `mls_merge` gets the result. A Welcome is likewise staged
 * first and joined second, whereas a received commit is merged as soon as it is decoded. Group
 * state and keys go through the key store of the identity, so a group has to be used with the
 * identity that it was made, joined or loaded with.
 */
#include "conversation/group.hpp"

#include <algorithm>
#include <chrono>

#include "base/overloaded.hpp"
#include "base/utf8.hpp"
#include "mls/key_package.hpp"
#include "mls/leaf.hpp"

namespace mirelan {
namespace {

// Reports a refusal of the MLS layer under the step that met it.
template <class T>
Result<T> step(std::string_view name, mls::Result<T> result) {
  // The step's name goes in front of the MLS layer's text, so a failed merge of an addition reads
  // `merge add: ...`.
  if (!result) return failure(AppError::mls(fmt::format("{}: {}", name, result.error().text)));
  // A void result has no value to move out, so it needs a branch of its own.
  if constexpr (std::is_void_v<T>) {
    return ok();
  } else {
    return *std::move(result);
  }
}

// Ties a credential to its key: the identity has to be the short hex digest of the signature key,
// so an account id cannot be paired with an unrelated key. The MLS layer gets this as
// `accepts_credential`.
bool is_account_of(ByteView identity, ByteView signature_key) {
  return text_of(identity) == short_digest_hex(signature_key);
}

std::string account_of(const mls::Member& member) { return utf8_lossy(text_of(member.identity)); }

Result<mls::KeyPackage> valid_key_package(ByteView encoded, uint64_t now, std::string_view if_other_suite) {
  const mls::Suite& suite = conversation_config().suite;
  TRY_ASSIGN(mls::KeyPackage package, step("key package decode", mls::decode<mls::KeyPackage>(encoded)));
  // Compared before validation, so that a package of another suite fails with the caller's own
  // wording and not with a validation error.
  if (package.cipher_suite != suite.id) return fail("{}", if_other_suite);
  TRY(step("key package validate", mls::verify_key_package(suite, package)));
  // `now` is in Unix seconds and has to fall within the lifetime that the package states.
  TRY(step("key package validate", mls::check_lifetime(package, now)));
  return package;
}

StagedChange to_change(mls::OwnCommit own) {
  return {.commit = std::move(own.commit), .welcome = std::move(own.welcome), .next = std::move(own.staged)};
}

// Takes a private or a public message alike. The group and the key store may both change here,
// even when the payload then turns out to be unreadable.
Result<IncomingMls> mls_process(ConversationGroup& conversation, Identity& identity, const auto& message) {
  mls::KeyStore& store = identity.provider.key_store;
  TRY_ASSIGN(const mls::Received received, step("process", conversation.group.process(store, message)));
  const Overloaded outcome{
      [](const mls::ApplicationMessage& application) -> Result<IncomingMls> {
        auto payload = read_chat_payload(application.data);
        if (!payload) return fail("application payload was not valid chat JSON");
        // The sender is the member that the MLS layer names, not the payload's `nick`, which is
        // merely what the sender wrote.
        return incoming_mls::Chat{.payload = *std::move(payload), .sender = account_of(application.sender)};
      },
      [&](const mls::StagedCommit& commit) -> Result<IncomingMls> {
        // A received commit takes effect at once, so the epoch and the member list may differ
        // after this call.
        TRY(step("merge commit", conversation.group.merge(store, commit)));
        return incoming_mls::CommitMerged{};
      },
      [](mls::QueuedProposal) -> Result<IncomingMls> { return incoming_mls::ProposalStored{}; },
      [](mls::JoinRequest) -> Result<IncomingMls> { return incoming_mls::Ignored{}; },
  };
  return std::visit(outcome, received);
}

}  // namespace

// The one set of rules that creating, joining and loading groups and making key packages share.
// Its times are plain seconds: an hour of clock skew is 3600, and a lifetime of 84 days is
// 7257600.
const mls::Config& conversation_config() {
  using namespace std::chrono;
  // Built on the first call and kept, so the reference stays valid while the program runs.
  static const mls::Config config{
      .suite = mls::mls_256_mlkem1024_aes256gcm_sha512_mldsa87(),
      .wire_formats = mls::WireFormatPolicy::private_only,
      .accepts_credential = is_account_of,
      .padding = 256,
      .ratchet = {.out_of_order_tolerance = 5, .maximum_forward_distance = 1000},
      .clock_skew = seconds(hours(1)).count(),
      .lifetime = seconds(days(84)).count(),
  };
  return config;
}

// The encoded package is the public part. What opens a Welcome made for it stays in the identity's
// key store, where `mls_stage_welcome` looks for it.
Result<Bytes> build_key_package(Identity& identity, uint64_t now, std::string_view pool) {
  TRY_ASSIGN(const auto* signer, signing_key(identity, "key package"));
  return mls::encode(mls::make_key_package(conversation_config(), identity.provider.key_store, *signer,
                                           bytes_of(own_account_id(identity)), now, pool));
}

// Nothing of the package is kept. `mls_add_member` validates the bytes again with its own `now`,
// so a package that expires in between is refused there.
Result<PeerKeyPackage> check_peer_key_package(ByteView key_package, uint64_t now) {
  TRY_ASSIGN(const mls::KeyPackage package, valid_key_package(key_package, now, "key package ciphersuite rejected"));
  const mls::LeafNode& leaf = package.leaf_node;
  return PeerKeyPackage{.signature_key = leaf.signature_key, .identity = utf8_lossy(text_of(mls::identity_of(leaf)))};
}

Result<ConversationGroup> mls_create_group(Identity& identity, std::string name, ByteView group_id, uint64_t now) {
  TRY_ASSIGN(const auto* signer, signing_key(identity, "create group"));
  return ConversationGroup{mls::Group::create(conversation_config(), identity.provider.key_store, *signer,
                                              bytes_of(own_account_id(identity)), group_id, now),
                           std::move(name)};
}

// The identity is const: staging lets the caller look at the group before `mls_join` takes it into
// the key store.
Result<StagedWelcome> mls_stage_welcome(const Identity& identity, ByteView welcome) {
  const mls::Config& config = conversation_config();
  TRY_ASSIGN(const mls::Message message, step("welcome decode", mls::decode_message(welcome)));
  const auto* body = message.as<mls::Welcome>();
  if (!body) return fail("expected MLS welcome");
  if (body->cipher_suite != config.suite.id) return fail("refusing non-category-5 MLS group");
  TRY_ASSIGN(auto join, step("staged welcome", mls::Group::stage_join(config, identity.provider.key_store, *body)));
  return StagedWelcome{std::move(join)};
}

// Uses up the staged Welcome, which is moved in whether or not the join succeeds.
Result<ConversationGroup> mls_join(Identity& identity, std::string name, StagedWelcome staged) {
  TRY_ASSIGN(auto group, step("join group", mls::Group::join(identity.provider.key_store, std::move(staged.join))));
  return ConversationGroup{std::move(group), std::move(name)};
}

// An error means that the load failed, and an empty optional that the store holds no group with
// this id. The name does not come from the store: the caller supplies it.
Result<std::optional<ConversationGroup>> mls_load_group(const Identity& identity, std::string name, ByteView group_id) {
  TRY_ASSIGN(auto group,
             step("load group", mls::Group::load(conversation_config(), identity.provider.key_store, group_id)));
  if (!group) return std::nullopt;
  return ConversationGroup{*std::move(group), std::move(name)};
}

// Erases what the key store holds. A `ConversationGroup` still in memory is not touched, and the
// caller has to drop it too.
void mls_delete_group(Identity& identity, ByteView group_id) {
  mls::Group::erase(identity.provider.key_store, group_id);
}

Bytes mls_group_id(GroupView group) { return to_bytes(group->id()); }

uint64_t mls_epoch(GroupView group) { return group->epoch(); }

Bytes mls_epoch_authenticator(GroupView group) { return to_bytes(group->epoch_authenticator()); }

// The own leaf is gone once the commit that removed it has been merged.
bool mls_was_removed(GroupView group) { return !group->own_leaf(); }

std::vector<std::string> mls_member_accounts(GroupView group) {
  std::vector<std::string> accounts;
  std::ranges::transform(group->members(), std::back_inserter(accounts), account_of);
  return accounts;
}

// Compares the raw identity bytes, so an id in upper case does not match one in lower case. The
// member is returned as a copy.
std::optional<mls::Member> find_member_by_identity(GroupView group, std::string_view account_id) {
  for (const mls::Member& member : group->members()) {
    if (text_of(member.identity) == account_id) return member;
  }
  return std::nullopt;
}

std::optional<Bytes> mls_member_key(GroupView group, std::string_view account_id) {
  const auto member = find_member_by_identity(group, account_id);
  return member ? std::optional(to_bytes(member->signature_key)) : std::nullopt;
}

// Only stages the addition: the membership stays as it was until `mls_merge` gets the returned
// change.
Result<StagedChange> mls_add_member(ConversationGroup& conversation, Identity& identity, ByteView key_package,
                                    uint64_t now) {
  TRY_ASSIGN(const mls::KeyPackage package,
             valid_key_package(key_package, now, "refusing key package with weaker ciphersuite"));
  TRY_ASSIGN(const auto* signer, signing_key(identity, "add member"));
  TRY_ASSIGN(auto own,
             step("add member", conversation.group.stage_add(identity.provider.key_store, *signer, package, now)));
  return to_change(std::move(own));
}

Result<StagedChange> mls_remove_member(ConversationGroup& conversation, Identity& identity,
                                       std::string_view account_id) {
  const auto member = find_member_by_identity(conversation, account_id);
  if (!member) return fail("member not found");
  // MLS does not let a member commit its own removal, so this is refused before anything is
  // staged.
  if (member->leaf == conversation.group.own_leaf()) return fail("use leave to remove yourself");
  TRY_ASSIGN(const auto* signer, signing_key(identity, "remove"));
  TRY_ASSIGN(auto own,
             step("remove", conversation.group.stage_remove(identity.provider.key_store, *signer, member->leaf)));
  return to_change(std::move(own));
}

// A staged change fits only the epoch that it was staged in, so it has to be merged before any
// other commit moves the group on.
Result<> mls_merge(ConversationGroup& conversation, Identity& identity, const StagedChange& change) {
  // Only an addition carries a Welcome, so an empty one marks a removal. This picks the wording of
  // an error and nothing else.
  return step(change.welcome.empty() ? "merge remove" : "merge add",
              conversation.group.merge(identity.provider.key_store, change.next));
}

// Each message uses up a key of the sender's ratchet, so the group changes with every call, and an
// older copy of its state must not be used to encrypt again.
Result<Bytes> mls_encrypt_chat(ConversationGroup& conversation, Identity& identity, const ChatPayload& payload) {
  TRY_ASSIGN(const auto* signer, signing_key(identity, "encrypt"));
  return step("encrypt", conversation.group.encrypt(identity.provider.key_store, *signer, write_chat_payload(payload)));
}

Result<IncomingMls> mls_decode(ConversationGroup& conversation, Identity& identity, ByteView message) {
  TRY_ASSIGN(const mls::Message decoded, step("message decode", mls::decode_message(message)));
  if (const auto* encrypted = decoded.as<mls::PrivateMessage>()) return mls_process(conversation, identity, *encrypted);
  if (const auto* clear = decoded.as<mls::PublicMessage>()) return mls_process(conversation, identity, *clear);
  // A Welcome brings a group of its own and cannot be applied to this one: it goes through
  // `mls_stage_welcome` and `mls_join`.
  if (decoded.as<mls::Welcome>()) return fail("welcome must be joined, not processed");
  return fail("unsupported MLS message");
}

}  // namespace mirelan
