// The part of a vault's content that MLS reads: a member's group, and its ratchet for another member.
#include "fuzz/cast.hpp"
#include "fuzz/mutator.hpp"
#include "mls/group_storage.hpp"

namespace mirelan::fuzz {
namespace {

using namespace mls;

constexpr RatchetId founders_ratchet{LeafIndex{0}, ContentType::application};

struct Stored {
  StoredEpoch epoch;
  Ratchet ratchet;
};
BOOST_DESCRIBE_STRUCT(Stored, (), (epoch, ratchet))

// What the founder has sent, and the member has not heard yet. The first was overtaken, so its key is kept.
const std::vector<Bytes>& waiting_messages() {
  static const std::vector<Bytes> messages = [] {
    Person& founder = cast().founder;
    const Bytes late = founder.say("late");
    cast().member.hear(founder.say("early"));
    return std::vector{late, founder.say("next"), founder.remove(cast().people[3])};
  }();
  return messages;
}

// The shortest key of the group is that of its epoch.
Bytes epoch_key(Person& person) { return person.store().keys_with_prefix(bytes_of("mls/group/")).front(); }

}  // namespace

std::vector<Bytes> seeds() {
  waiting_messages();
  Person& member = cast().member;
  return {seed_of(Stored{must(decode<StoredEpoch>(*member.store().get(epoch_key(member)))),
                         must(load_ratchet(member.store(), epoch_of(member), founders_ratchet))})};
}

bool run(ByteView input) {
  Person& member = cast().member;
  const Checkpoint before(member);
  const auto stored = decode<Stored>(input);
  if (stored) store_ratchet(member.store(), epoch_of(member), founders_ratchet, stored->ratchet);
  member.store().put(epoch_key(member), stored ? encode_secret(stored->epoch) : Secret(input));
  const auto loaded = mls_load_group(member.identity, "#lobby", test::lobby_id);
  if (!loaded) return false;

  ConversationGroup& lobby = member.lobby.emplace(loaded->value());
  expect(mls_group_id(lobby) == test::lobby_id, "the group that is loaded is the one that was asked for");
  bool works = mls_encrypt_chat(lobby, member.identity, {}).has_value();
  works &= mls_remove_member(lobby, member.identity, mls_member_accounts(lobby).back()).has_value();
  for (const Bytes& message : waiting_messages()) works &= mls_decode(lobby, member.identity, message).has_value();
  return works;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  return mutate<Stored>(data, size, max_size, seed);
}

}  // namespace mirelan::fuzz
