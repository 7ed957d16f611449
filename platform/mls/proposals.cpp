/*
 * Checks the proposals of a Commit and works out the group that results from them. apply_proposals
 * first has validate_list check each one by itself and then against the others, and only
 * afterwards changes copies of the context and tree. A refusal therefore leaves the current epoch
 * as it was.
 */
#include "mls/proposals.hpp"

#include <limits>
#include <set>

#include "base/overloaded.hpp"
#include "mls/key_package.hpp"
#include "mls/leaf.hpp"

namespace mirelan::mls {
namespace {

// Empty for an Add, which has no leaf yet, and for new group extensions, which touch none.
std::optional<LeafIndex> changed_leaf(const SentProposal& sent) {
  if (sent.proposal.as<Update>()) return sent.sender;
  if (const auto* remove = sent.proposal.as<Remove>()) return remove->removed;
  return std::nullopt;
}

// §12.2
Result<> validate_list(const Config& config, const Epoch& epoch, LeafIndex committer,
                       std::span<const SentProposal> proposals) {
  std::set<LeafIndex> changed;
  bool extensions_replaced = false;
  for (const SentProposal& sent : proposals) {
    TRY(validate_proposal(config, epoch, sent));
    const std::optional<LeafIndex> leaf = changed_leaf(sent);
    // An empty optional equals no index, so Adds pass. Committers renew their own leaf through the
    // path instead.
    if (leaf == committer) return refuse("the Commit updates or removes its own sender");
    // insert reports false for a leaf already in the set, so an Update from leaf 3 and a Remove of
    // leaf 3 cannot stand in one Commit.
    if (leaf && !changed.insert(*leaf).second) return refuse("the Commit changes a leaf twice");
    // The flag is touched only for this kind of proposal: the first one finds false and sets it,
    // the second finds true.
    if (sent.proposal.as<GroupContextExtensions>() && std::exchange(extensions_replaced, true)) {
      return refuse("the Commit replaces the group's extensions twice");
    }
  }
  return ok();
}

}  // namespace

// Hashes the content with its sender and signature, so equal proposals from two members have
// different references.
Bytes proposal_ref(const Suite& suite, const AuthenticatedContent& proposal) {
  return suite.ref_hash("MLS 1.0 Proposal Reference", encode(proposal));
}

Result<> validate_proposal(const Config& config, const Epoch& epoch, const SentProposal& sent) {
  const Overloaded validate{
      [&](const Add& add) -> Result<> {
        TRY(verify_key_package(config.suite, add.key_package));
        return check_credential(config, add.key_package.leaf_node);
      },
      [&](const Update& update) -> Result<> {
        // validate_successor also takes leaves made for a Commit, so the source has to be checked
        // here.
        if (!update.leaf_node.source.as<FromUpdate>()) return refuse("the Update's leaf was not made for one");
        // The sender must be a member in this epoch, since its present leaf is dereferenced.
        return validate_successor(config, update.leaf_node, *epoch.tree.leaf(sent.sender),
                                  {epoch.context.group_id, sent.sender});
      },
      [&](const Remove& remove) -> Result<> {
        if (!epoch.tree.leaf(remove.removed)) return refuse("the leaf to remove is no member");
        return ok();
      },
      [](const GroupContextExtensions&) -> Result<> { return ok(); },  // depends on who stays: see check_members
      [](const PreSharedKey&) -> Result<> { return refuse("pre-shared keys are not supported"); },
      [](const ReInit&) -> Result<> { return refuse("reinitialising a group is not supported"); },
      [](const ExternalInit&) -> Result<> { return refuse("external Commits are not supported"); },
  };
  return std::visit(validate, sent.proposal.value);
}

Result<Proposed> apply_proposals(const Config& config, const Epoch& epoch, LeafIndex committer,
                                 std::span<const SentProposal> proposals) {
  // One more step would wrap the number round to 0 and repeat old epochs.
  if (epoch.context.epoch == std::numeric_limits<uint64_t>::max()) return refuse("the group has run out of epochs");
  TRY(validate_list(config, epoch, committer, proposals));
  Proposed next{.context = epoch.context, .tree = epoch.tree};
  ++next.context.epoch;
  // Updates and Removes concern distinct leaves, so their order does not matter. Adds fill the gaps afterwards.
  for (const auto& [sender, proposal] : proposals) {
    if (const auto* update = proposal.as<Update>()) {
      next.tree.update(sender, update->leaf_node);
    } else if (const auto* remove = proposal.as<Remove>()) {
      next.tree.remove(remove->removed);
      next.removed.push_back(remove->removed);
    } else if (const auto* replacement = proposal.as<GroupContextExtensions>()) {
      next.context.extensions = replacement->extensions;
    }
  }
  // Goes in the order of the list, because the leaf an Add gets depends on those before it and all
  // members must arrive at the same tree.
  for (const SentProposal& sent : proposals) {
    if (const auto* add = sent.proposal.as<Add>()) {
      TRY_ASSIGN(next.added.emplace_back(), next.tree.add(add->key_package.leaf_node));
    }
  }
  // Only a list of nothing but Adds can do without a path. Two Adds give 2 < 2, so none is needed;
  // with a Remove besides, 2 < 3 asks for one. An empty list would give 0 < 0 and needs its own
  // test.
  next.needs_path = proposals.empty() || next.added.size() < proposals.size();  // §12.4
  return next;
}

}  // namespace mirelan::mls
