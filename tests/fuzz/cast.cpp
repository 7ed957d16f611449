/*
 * Builds one group through real admissions and a removal, keeps it for the whole process, and
 * checks what inputs do to it. Targets take people from cast(), sign mutated structures with their
 * keys, and hold a Checkpoint so that the next input meets the same group and store. The soundness
 * checks compare the group in memory with the one loaded from the store, then make the person talk
 * and commit.
 */
#include "fuzz/cast.hpp"

#include <limits>

#include "fuzz/target.hpp"
#include "mls/key_package.hpp"
#include "mls/tree_validation.hpp"

namespace mirelan::fuzz {
namespace {

using namespace mls;

Bytes encode_epoch(const Epoch& epoch) {
  return encode(epoch.context, epoch.tree.nodes(), epoch.interim_transcript_hash, epoch.own);
}

void expect_sound_epoch(const Person& person) {
  const Epoch& held = epoch_of(person);
  const auto loaded = must(mls_load_group(person.identity, "", held.context.group_id)).value();
  const Epoch& stored = loaded.group.state();  // which has no hash cached
  expect(encode_epoch(stored) == encode_epoch(held), "the group is stored as it is held");
  must(validate_tree(conversation_config(), stored.tree, stored.context));

  for (const Member& member : loaded.group.members()) {
    expect(text_of(member.identity) == short_digest_hex(member.signature_key), "a member is who its key says");
  }
  const crypto::Kem& kem = held.tree.suite().hpke.kem;
  // Encapsulating to the node's public key and opening the result with the kept private key proves
  // that the two are a pair.
  for (const auto& [node, private_key] : held.own ? held.own->private_keys : NodeSecrets()) {
    const EncapsulationKey* public_key = held.tree.encapsulation_key(node);
    expect(public_key != nullptr, "no private key is kept for a blank node");
    const crypto::Encapsulation sent = public_key->encapsulate();
    expect(kem.decapsulate(private_key, sent.encapsulated) == sent.shared_secret, "a private key is its node's");
  }
}

}  // namespace

Cast::Cast() {
  // Only members behind the sender's epoch hear the commit, which leaves out the sender and the
  // newcomer, who are in the new epoch already. The sender must have merged its commit first, or
  // nobody would count as behind.
  const auto pass_on = [&](const Bytes& commit, const Person& sender) {
    for (Person& each : people) {
      if (each.lobby && mls_epoch(*each.lobby) < mls_epoch(*sender.lobby)) each.hear(commit);
    }
  };
  founder.create();
  for (size_t i = 1; i < 7; ++i) pass_on(founder.admit(people[i]), founder);
  // Removing person 5 and admitting them again is what gives the tree its irregular shape.
  pass_on(people[4].remove(people[5]), people[4]);
  pass_on(founder.admit(people[5]), founder);
}

const SigningKey& Cast::signer_of(const LeafNode* leaf) const {
  // A null leaf matches nobody, and neither does an unknown key; both fall to the outsider.
  const auto holder = std::ranges::find_if(
      people, [&](const Person& person) { return leaf && person.identity.keys.public_ == leaf->signature_key; });
  return *(holder == people.end() ? outsider : *holder).identity.provider.signing_key;
}

void Cast::sign(LeafNode& leaf, LeafPlace place) const { sign_leaf(leaf, signer_of(&leaf), place); }

void Cast::sign(KeyPackage& package) const {
  // The leaf goes first, since the package's signature covers it.
  sign(package.leaf_node, {});
  sign_key_package(package, signer_of(&package.leaf_node));
}

Cast& cast() {
  static Cast everyone;
  return everyone;
}

Checkpoint::~Checkpoint() {
  person_.store() = std::move(store_);
  person_.lobby = std::move(lobby_);
}

// An epoch never changes, so a group is as it was while it holds the same one.
bool Checkpoint::nothing_changed() const {
  // The epoch is compared by address, not by content; without a group at the start, only the store
  // counts.
  return person_.store().pairs() == store_.pairs() && (!lobby_ || &lobby_->group.state() == &epoch_of(person_));
}

Bytes confirmation_tag(ByteView joiner_secret, const GroupContext& context) {
  // The context must already hold the new tree hash and transcript hash, since the epoch secret is
  // derived from it.
  const Suite& suite = conversation_config().suite;
  const Secret epoch_secret = KeySchedule(suite, joiner_secret).epoch_secret(context);
  return suite.mac(derive_epoch_secrets(suite, epoch_secret).confirmation, context.confirmed_transcript_hash);
}

void expect_sound_group(Person& person) {
  expect_sound_epoch(person);
  if (mls_was_removed(*person.lobby)) {
    const Bytes id = mls_group_id(*person.lobby);
    const size_t pairs = person.store().pairs().size();
    mls_delete_group(person.identity, id);
    // Exactly one pair may go with the group, its own record; any more would be leftovers.
    expect(person.store().pairs().size() == pairs - 1, "a removed member keeps no ratchet and no proposal");
    return;
  }
  person.say("still here");
  // The last epoch number has no successor, so no commit can follow.
  if (mls_epoch(*person.lobby) == std::numeric_limits<uint64_t>::max()) return;
  std::vector<std::string> others = mls_member_accounts(*person.lobby);
  std::erase(others, person.account);
  if (others.empty()) return;
  must(mls_merge(*person.lobby, person.identity,
                 must(mls_remove_member(*person.lobby, person.identity, others.back()))));
  expect_sound_epoch(person);
}

}  // namespace mirelan::fuzz
