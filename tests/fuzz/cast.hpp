// The people of the MLS targets. The fuzzer holds all of their keys, so it can sign whatever it has mutated.
#pragma once

#include <array>

#include "mls/epoch.hpp"
#include "mls/leaf.hpp"
#include "mls/person.hpp"

namespace mirelan::fuzz {

using test::must;
using test::Person;

// Seven members, in a tree that has set nodes, blank nodes and an unmerged leaf, and two people outside it.
struct Cast {
  Cast();

  // The holder of the leaf's key, or somebody else if there is none.
  const mls::SigningKey& signer_of(const mls::LeafNode* leaf) const;
  void sign(mls::LeafNode& leaf, mls::LeafPlace place) const;
  void sign(mls::KeyPackage& package) const;

  std::array<Person, 9> people;
  Person& founder = people[0];
  Person& member = people[1];
  Person& outsider = people[7];
  Person& other_outsider = people[8];
};

Cast& cast();

inline const mls::Epoch& epoch_of(const Person& person) { return person.lobby->group.state(); }

// A person's group and key store, which are put back at the end of the scope.
class Checkpoint {
 public:
  explicit Checkpoint(Person& person) : person_(person), store_(person.store()), lobby_(person.lobby) {}
  Checkpoint(const Checkpoint&) = delete;
  ~Checkpoint();

  bool nothing_changed() const;

 private:
  Person& person_;
  mls::KeyStore store_;
  std::optional<ConversationGroup> lobby_;
};

// What the members compute from an epoch's joiner secret.
Bytes confirmation_tag(ByteView joiner_secret, const mls::GroupContext& context);

// Whatever a person has accepted must leave a group that a newcomer would accept too, that is stored as it is held,
// and in which the person can go on talking and committing.
void expect_sound_group(Person& person);

}  // namespace mirelan::fuzz
