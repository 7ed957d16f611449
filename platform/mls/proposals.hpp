// Checking proposals, and applying a Commit's list of them (RFC 9420 §12.1 to §12.3).
#pragma once

#include <span>
#include <vector>

#include "mls/config.hpp"
#include "mls/epoch.hpp"

namespace mirelan::mls {

struct SentProposal {
  LeafIndex sender{};  // a member
  Proposal proposal;
};
BOOST_DESCRIBE_STRUCT(SentProposal, (), (sender, proposal))

Bytes proposal_ref(const Suite& suite, const AuthenticatedContent& proposal);
Result<> validate_proposal(const Config& config, const Epoch& epoch, const SentProposal& sent);

// The next epoch's public state, as far as the proposals decide it.
struct Proposed {
  GroupContext context;  // its two hashes are still the old ones
  RatchetTree tree;
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
  bool needs_path = false;
};

// Validates each proposal and the list. The caller checks the members once the Commit's path is merged too.
Result<Proposed> apply_proposals(const Config& config, const Epoch& epoch, LeafIndex committer,
                                 std::span<const SentProposal> proposals);

}  // namespace mirelan::mls
