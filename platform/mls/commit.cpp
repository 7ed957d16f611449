/*
 * Derives the next epoch from the current one and a Commit, for the member who makes it and for
 * those who follow it. Both sides apply the proposals, put the update path into the tree, settle
 * the tree hash, and only then handle path secrets, because these are bound to the resulting
 * context. `advance` then adds the transcript hash and runs the key schedule. The two sides must
 * keep the same order, or they arrive at different secrets and the confirmation tag does not
 * match.
 */
#include "mls/commit.hpp"

#include <algorithm>
#include <set>

#include "mls/framing.hpp"
#include "mls/group_storage.hpp"
#include "mls/leaf.hpp"
#include "mls/proposals.hpp"
#include "mls/tree_validation.hpp"

namespace mirelan::mls {
namespace {

// Keeps the order in which the Commit lists its proposals. Those by value count as sent by the
// committer, while those by reference are loaded from the store.
Result<std::vector<SentProposal>> resolve_proposals(const KeyStore& store, const Epoch& epoch, LeafIndex committer,
                                                    const Commit& commit) {
  std::vector<SentProposal> proposals;
  // The views point into `commit`, which outlives this set.
  std::set<ByteView, ByteOrder> references;
  for (const auto& entry : commit.proposals) {
    if (const auto* by_value = entry.as<ByValue>()) {
      proposals.push_back({committer, by_value->proposal});
      continue;
    }
    const Bytes& reference = entry.as<ByReference>()->reference;
    // Refused before it is loaded again, or a short Commit could fill the memory with copies of one long proposal.
    if (!references.insert(reference).second) return refuse("the Commit refers to a proposal twice");
    TRY_ASSIGN(proposals.emplace_back(), load_proposal(store, epoch, reference));
  }
  return proposals;
}

// Once the path is in the tree: leaves `next.context` as the provisional context that path secrets are bound to.
Result<> settle_tree(Proposed& next) {
  // The tree must not change after this, or the hash in the context would no longer describe it.
  TRY(check_members(next.tree, next.context.extensions));
  next.context.tree_hash = next.tree.hash();
  return ok();
}

// All of a received Commit that can be checked without a secret.
Result<Proposed> apply_commit(const Config& config, const KeyStore& store, const Epoch& epoch, LeafIndex committer,
                              const Commit& commit) {
  TRY_ASSIGN(const auto proposals, resolve_proposals(store, epoch, committer, commit));
  TRY_ASSIGN(Proposed next, apply_proposals(config, epoch, committer, proposals));
  if (commit.path) {
    // The new leaf is checked against the committer's leaf in the old epoch's tree, before
    // `merge_path` puts it into the next one.
    TRY(validate_successor(config, commit.path->leaf_node, *epoch.tree.leaf(committer),
                           {epoch.context.group_id, committer}));
    TRY(merge_path(next.tree, committer, *commit.path, next.added));
  } else if (next.needs_path) {
    return refuse("the Commit lacks its update path");
  }
  TRY(settle_tree(next));
  return next;
}

// Our private keys for the nodes that the Commit neither blanked nor replaced.
NodeSecrets surviving_keys(const Epoch& epoch, const RatchetTree& next) {
  // Starts from a copy, since the old epoch stays as it is. A private key is kept only while its
  // node has the same public key in both trees.
  NodeSecrets keys = epoch.own->private_keys;
  std::erase_if(keys, [&](const NodeSecret& key) {
    return !std::ranges::equal(epoch.tree.encryption_key(key.node), next.encryption_key(key.node));
  });
  return keys;
}

// The joiner secret travels beside the epoch because only `make_commit` needs it, for a new
// member; `follow_commit` lets it go.
struct Advanced {
  NewEpoch next;
  Secret joiner;
};

// Expects a proposed tree that already contains the path and a context that already has its tree
// hash. Our leaf index carries over from the old epoch.
Advanced advance(const Epoch& epoch, Proposed proposed, const AuthenticatedContent& commit, const PathSecrets& path) {
  const Suite& suite = epoch.tree.suite();
  GroupContext& context = proposed.context;
  // Must come before the two derivations below, since both take the context with this hash in it.
  context.confirmed_transcript_hash = confirmed_transcript_hash(suite, epoch.interim_transcript_hash, commit);
  Secret joiner = joiner_secret(suite, epoch.own->secrets.init, path.commit_secret, context);
  const Secret epoch_secret = KeySchedule(suite, joiner).epoch_secret(context);
  // Compares against the proposed tree, so it has to run before that tree is moved away below.
  NodeSecrets keys = surviving_keys(epoch, proposed.tree);
  keys.insert(keys.end(), path.private_keys.begin(), path.private_keys.end());
  return {begin_epoch(std::move(context), std::move(proposed.tree), epoch.own->leaf, std::move(keys), epoch_secret),
          std::move(joiner)};
}

// The secrets of the next epoch are not ours to know, so neither can its confirmation tag be checked.
NewEpoch epoch_without_us(const Epoch& epoch, Proposed proposed, const AuthenticatedContent& commit) {
  const Suite& suite = epoch.tree.suite();
  // A reference into the proposed context, so the assignment below updates what is moved into the
  // epoch at the end.
  Bytes& confirmed = proposed.context.confirmed_transcript_hash;
  confirmed = confirmed_transcript_hash(suite, epoch.interim_transcript_hash, commit);
  // Uses the tag that came with the Commit, since none can be computed here.
  Bytes interim = interim_transcript_hash(suite, confirmed, commit.confirmation_tag);
  return {.epoch = {std::move(proposed.context), std::move(proposed.tree), std::move(interim), std::nullopt}};
}

}  // namespace

Result<MadeCommit> make_commit(const Config& config, const Epoch& epoch, const SigningKey& signer,
                               const Proposal& proposal) {
  const LeafIndex self = epoch.own->leaf;
  const SentProposal proposals[] = {{self, proposal}};
  TRY_ASSIGN(Proposed proposed, apply_proposals(config, epoch, self, proposals));
  // Changes our path in the proposed tree, so it precedes the tree hash. The encryption further
  // down has to follow that hash, because it takes the finished provisional context.
  const PathSecrets secrets = refresh_path(proposed.tree, self, signer, epoch.context.group_id);
  TRY(settle_tree(proposed));

  Commit commit{.proposals = {ByValue{proposal}}};
  TRY_ASSIGN(commit.path, encrypt_path(proposed.tree, self, secrets, proposed.context, proposed.added));
  // Signed under the old epoch's context, and before `advance`, whose transcript hash takes this
  // content.
  auto content = sign_content(signer, self, epoch.context, WireFormat::private_message, std::move(commit));
  // Copied out because `proposed` is moved away on the next line.
  const std::vector<LeafIndex> added = proposed.added;
  auto [next, joiner] = advance(epoch, std::move(proposed), content, secrets);
  // Can only be filled in now: the tag is a MAC over a transcript hash that is itself computed
  // from this content.
  content.confirmation_tag = next.confirmation_tag;

  MadeCommit made{.content = std::move(content), .next = std::move(next)};
  if (!added.empty()) {
    // The new member gets the path secret of the lowest node above both our leaf and its own. The
    // first added leaf is enough, as there is just one proposal.
    made.for_new_member = {.joiner_secret = std::move(joiner),
                           .path_secret = *secret_at(secrets.path_secrets, common_ancestor(self, added.front()))};
  }
  return made;
}

// The sender must be a member and the body a Commit, or std::get throws. The epoch must still have
// its `own` part.
Result<NewEpoch> follow_commit(const Config& config, const KeyStore& store, const Epoch& epoch,
                               const AuthenticatedContent& content) {
  const LeafIndex committer = std::get<MemberSender>(content.content.sender.value).leaf;
  const Commit& commit = std::get<Commit>(content.content.body.value);
  TRY_ASSIGN(Proposed proposed, apply_commit(config, store, epoch, committer, commit));
  // Has to be decided before any decryption, since a removed member cannot derive the next epoch's
  // secrets.
  if (std::ranges::count(proposed.removed, epoch.own->leaf) > 0) {
    return epoch_without_us(epoch, std::move(proposed), content);
  }
  // These stand when the Commit has no path: a commit secret of zeros and no new private keys.
  PathSecrets secrets{.commit_secret = config.suite.zeros()};
  if (commit.path) {
    // The context still carries the old transcript hash here, just as it did when `make_commit`
    // encrypted the path.
    TRY_ASSIGN(secrets, decrypt_path(proposed.tree, committer, *commit.path, proposed.context, proposed.added,
                                     surviving_keys(epoch, proposed.tree)));
  }
  NewEpoch next = advance(epoch, std::move(proposed), content, secrets).next;
  // The last step, so an epoch whose tag differs from the committer's is dropped and never reaches
  // the caller.
  TRY(confirm(next, content.confirmation_tag));
  return next;
}

}  // namespace mirelan::mls
