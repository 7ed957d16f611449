/*
 * Runs a group through its epochs. A Group holds one immutable Epoch in memory, while the ratchets
 * and queued proposals are read from the key store at each use. Sending goes through stage or
 * encrypt to seal, which spends one of our keys. Receiving goes through a process overload, which
 * checks the address and sender and removes the protection, and then to accept, which verifies the
 * signature and sorts by content. A Commit, ours or another's, only yields a StagedCommit, and
 * merge alone moves an existing Group to the next epoch.
 */
#include "mls/group.hpp"

#include "mls/commit.hpp"
#include "mls/framing.hpp"
#include "mls/group_storage.hpp"
#include "mls/leaf.hpp"
#include "mls/welcome.hpp"

namespace mirelan::mls {
namespace {

// The leaf must be occupied, since the pointer is followed without a test. Callers take the index
// from the tree's members or from a sender that passed check_sender.
Member member_at(const RatchetTree& tree, LeafIndex index) {
  const LeafNode& leaf = *tree.leaf(index);
  return {.leaf = index, .identity = identity_of(leaf), .signature_key = leaf.signature_key};
}

// The pointer leads into the epoch and is good only as long as that epoch lives.
Result<const Membership*> membership(const Epoch& epoch) {
  if (!epoch.own) return refuse("we have been removed from the group");
  return &*epoch.own;
}

// Newer epochs are refused like older ones. In epoch 7, a Commit of epoch 6 or 8 gives the
// WrongEpoch text, and application data of either gives the other one.
Result<> check_address(const Epoch& epoch, const Bytes& group_id, uint64_t number, ContentType type) {
  if (group_id != epoch.context.group_id) return refuse("the message is for another group");
  if (number == epoch.context.epoch) return ok();
  // A stale handshake is harmless. Application data that cannot be read is a loss, and must not pass for one.
  if (type == ContentType::application) return refuse("the message is of an epoch whose keys we do not hold");
  return refuse("WrongEpoch: the handshake is not of the current epoch");
}

// Call membership first, because this follows `own` without a test. Our own messages are refused
// since our leaf's ratchets are the ones that seal takes its keys from, and receiving must not
// move them.
Result<> check_sender(const Epoch& epoch, LeafIndex sender) {
  if (!epoch.tree.leaf(sender)) return refuse("the sender is no member");
  if (sender == epoch.own->leaf) return refuse("the message is our own");
  return ok();
}

}  // namespace

// Notes the transcript of the epoch it starts from, which merge compares with the group's own.
// Copies share one NewEpoch.
StagedCommit::StagedCommit(const Epoch& from, NewEpoch next)
    : follows_(from.interim_transcript_hash), next_(std::make_shared<const NewEpoch>(std::move(next))) {}

StagedJoin::StagedJoin(Group group, NewEpoch first, Bytes key_package_ref)
    : group_(std::move(group)),
      first_(std::make_shared<const NewEpoch>(std::move(first))),
      key_package_ref_(std::move(key_package_ref)) {}

// Keeps only a pointer to the config, which must therefore outlive the group and its copies.
Group::Group(const Config& config, Epoch epoch)
    : config_(&config), epoch_(std::make_shared<const Epoch>(std::move(epoch))) {}

// §11
Group Group::create(const Config& config, KeyStore& store, const Signer& signer, ByteView identity, ByteView id,
                    UnixTime now) {
  constexpr LeafIndex self{0};
  auto [leaf, private_key] = make_leaf(config, signer, identity, now);
  RatchetTree tree(config.suite, std::move(leaf));
  // The tree's hash is taken here, before the next statement moves the tree away.
  GroupContext context{.cipher_suite = config.suite.id, .group_id = to_bytes(id), .tree_hash = tree.hash()};
  NewEpoch first = begin_epoch(std::move(context), std::move(tree), self, {{node_of(self), std::move(private_key)}},
                               config.suite.random_secret());
  // Storing comes before the move below, as it reads the epoch as well as the encryption secret
  // beside it.
  store_epoch(store, first);
  return {config, std::move(first.epoch)};
}

Result<StagedJoin> Group::stage_join(const Config& config, const KeyStore& store, const Welcome& welcome,
                                     ByteView tree_apart) {
  TRY_ASSIGN(OpenedWelcome opened, open_welcome(config.suite, store, welcome));
  TRY_ASSIGN(NewEpoch first, follow_welcome(config, opened, tree_apart));
  // The group gets a copy of the epoch. The whole NewEpoch is kept next to it, because join needs
  // its encryption secret to write the first ratchets.
  Group group(config, first.epoch);
  return StagedJoin(std::move(group), std::move(first), std::move(opened.key_package_ref));
}

// The stored key package serves as the permit to join. Of two joins staged from one Welcome, the
// first erases it and the second is refused before it touches the store.
Result<Group> Group::join(KeyStore& store, StagedJoin staged) {
  // Joining twice would set the ratchets back.
  if (!find_key_package(store, staged.key_package_ref_)) return refuse("the key package has been used up");
  erase_key_package(store, staged.key_package_ref_);
  store_epoch(store, *staged.first_);
  return std::move(staged.group_);
}

// A group that is not stored gives an empty optional, while one that cannot be read gives an
// error.
Result<std::optional<Group>> Group::load(const Config& config, const KeyStore& store, ByteView id) {
  TRY_ASSIGN(std::optional<Epoch> epoch, load_epoch(config.suite, store, id));
  if (!epoch) return std::nullopt;
  return Group(config, *std::move(epoch));
}

void Group::erase(KeyStore& store, ByteView id) { erase_group(store, id); }

ByteView Group::id() const { return epoch_->context.group_id; }

uint64_t Group::epoch() const { return epoch_->context.epoch; }

ByteView Group::epoch_authenticator() const {
  return epoch_->own ? epoch_->own->secrets.authenticator.view() : ByteView();
}

std::vector<Member> Group::members() const {
  std::vector<Member> members;
  for (const LeafIndex leaf : epoch_->tree.members()) members.push_back(member_at(epoch_->tree, leaf));
  return members;
}

std::optional<LeafIndex> Group::own_leaf() const {
  return epoch_->own ? std::optional(epoch_->own->leaf) : std::nullopt;
}

Result<OwnCommit> Group::stage_add(KeyStore& store, const Signer& signer, const KeyPackage& package,
                                   UnixTime now) const {
  TRY(check_lifetime(package, now));
  return stage(store, signer, Add{package});
}

Result<OwnCommit> Group::stage_remove(KeyStore& store, const Signer& signer, LeafIndex leaf) const {
  return stage(store, signer, Remove{leaf});
}

Result<OwnCommit> Group::stage(KeyStore& store, const Signer& signer, const Proposal& proposal) const {
  // A removed member has no keys to send with, so this refuses before a Commit is made.
  TRY(membership(*epoch_));
  TRY_ASSIGN(MadeCommit made, make_commit(*config_, *epoch_, signer, proposal));
  Bytes welcome;
  if (const auto* add = proposal.as<Add>()) {
    // The info describes the epoch after the Commit, which is where the new member starts. For an
    // Add, make_commit must have filled in `for_new_member`, which is followed here without a
    // test.
    const GroupInfo info = make_group_info(made.next, signer);
    TRY_ASSIGN(Welcome sealed, seal_welcome(config_->suite, info, *made.for_new_member, add->key_package));
    welcome = encode_message(std::move(sealed));
  }
  // Sealing is the last step that can fail, so a Welcome that cannot be made costs no handshake
  // key. The store still holds the present epoch afterwards, and only merge replaces it.
  TRY_ASSIGN(Bytes commit, seal(store, pad_content(made.content, config_->padding)));
  return OwnCommit{std::move(commit), std::move(welcome), StagedCommit(*epoch_, std::move(made.next))};
}

Result<> Group::merge(KeyStore& store, const StagedCommit& commit) {
  // Of two Commits staged in the same epoch, merging one changes the transcript, and the other is
  // then refused here.
  if (commit.follows_ != epoch_->interim_transcript_hash) {
    return refuse("WrongEpoch: the group has moved on since the Commit was staged");
  }
  TRY_ASSIGN(const Membership* own, membership(*epoch_));
  // The ratchet itself is not used, only the fact that it is there. If another Group object on
  // this store has merged meanwhile, store_epoch has erased the entry and this fails.
  TRY(load_ratchet(store, *epoch_, {own->leaf, ContentType::commit}));  // the store has not moved on either
  store_epoch(store, *commit.next_);
  epoch_ = std::make_shared<const Epoch>(commit.next_->epoch);
  return ok();
}

Result<Bytes> Group::encrypt(KeyStore& store, const Signer& signer, ByteView data) const {
  TRY_ASSIGN(const Membership* own, membership(*epoch_));
  const AuthenticatedContent content =
      sign_content(signer, own->leaf, epoch_->context, WireFormat::private_message, ApplicationData{Secret(data)});
  return seal(store, pad_content(content, config_->padding));
}

Result<Bytes> Group::seal(KeyStore& store, const PrivatePlaintext& plaintext) const {
  TRY_ASSIGN(const Membership* own, membership(*epoch_));
  const RatchetId id{own->leaf, plaintext.header.content_type};
  TRY_ASSIGN(Ratchet ratchet, load_ratchet(store, *epoch_, id));
  TRY_ASSIGN(const MessageKey key, ratchet.take_next(config_->suite));
  // The advanced ratchet is written before anything is encrypted. A ciphertext that gets lost
  // wastes its key, but no later call can take that key again.
  store_ratchet(store, *epoch_, id, ratchet);
  return encode_message(seal_private(config_->suite, own->secrets.sender_data, own->leaf, key, plaintext));
}

Result<Received> Group::process(KeyStore& store, const PrivateMessage& message) const {
  const PrivateHeader& header = message.header;
  TRY(check_address(*epoch_, header.group_id, header.epoch, header.content_type));
  TRY_ASSIGN(const Membership* own, membership(*epoch_));
  // The sender data has to be opened first, as it tells whose ratchet to load and which generation
  // to take from it.
  TRY_ASSIGN(const SenderData sender, open_sender_data(config_->suite, own->secrets.sender_data, message));
  TRY(check_sender(*epoch_, sender.leaf));

  const RatchetId id{sender.leaf, header.content_type};
  TRY_ASSIGN(Ratchet ratchet, load_ratchet(store, *epoch_, id));
  // This advances a local copy. If decryption or accept fails below, the stored ratchet is still
  // the old one and the genuine message can be read later.
  TRY_ASSIGN(const MessageKey key, ratchet.take(config_->suite, sender.generation, config_->ratchet));
  TRY_ASSIGN(AuthenticatedContent content, open_private(sender, key, message));
  TRY_ASSIGN(Received received, accept(store, std::move(content)));
  // Only now. Every member can derive this key, and could otherwise burn it with a forgery.
  store_ratchet(store, *epoch_, id, ratchet);
  return received;
}

Result<Received> Group::process(KeyStore& store, const PublicMessage& message) const {
  const FramedContent& framed = message.content;
  TRY(check_address(*epoch_, framed.group_id, framed.epoch, framed.body.type()));
  // This comes after the address check, so a stale public handshake is reported as WrongEpoch even
  // where public messages are refused.
  if (config_->wire_formats == WireFormatPolicy::private_only) return refuse("the message is not encrypted");
  TRY_ASSIGN(const Membership* own, membership(*epoch_));
  // Answered before open_public, whose tag takes the membership key that an outsider lacks. The
  // result carries nothing from the message.
  if (framed.sender.as<NewMemberProposal>()) return JoinRequest{};
  if (framed.sender.as<NewMemberCommit>()) return refuse("external Commits are not supported");
  const auto* sender = framed.sender.as<MemberSender>();
  if (!sender) return refuse("external senders are not supported");
  TRY(check_sender(*epoch_, sender->leaf));
  TRY_ASSIGN(AuthenticatedContent content,
             open_public(config_->suite, epoch_->context, own->secrets.membership, message));
  return accept(store, std::move(content));
}

// Takes the content of another member, in whichever form it came.
Result<Received> Group::accept(KeyStore& store, AuthenticatedContent content) const {
  // The content must come from a member, or std::get throws. Both process overloads see to that:
  // open_private builds such a sender, and the public path has turned the other kinds away.
  const LeafIndex sender = std::get<MemberSender>(content.content.sender.value).leaf;
  // Members share the keys that protect messages, so only this signature shows which of them wrote
  // the content. It must precede every branch below.
  TRY(verify_content(epoch_->tree.verifying_key(sender), epoch_->context, content));
  if (auto* application = content.content.body.as<ApplicationData>()) {
    return ApplicationMessage{member_at(epoch_->tree, sender), std::move(application->data)};
  }
  if (const auto* proposal = content.content.body.as<Proposal>()) {
    const SentProposal sent{sender, *proposal};
    // A proposal is validated before it is stored, so an invalid one takes no room in the queue.
    TRY(validate_proposal(*config_, *epoch_, sent));
    TRY(store_proposal(store, *epoch_, proposal_ref(config_->suite, content), sent));
    return QueuedProposal{};
  }
  // What remains is a Commit. The group stays in its epoch until the caller merges the result.
  TRY_ASSIGN(NewEpoch next, follow_commit(*config_, store, *epoch_, content));
  return StagedCommit(*epoch_, std::move(next));
}

}  // namespace mirelan::mls
