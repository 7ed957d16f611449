// The key package of someone who asks to be admitted: as it is, and then signed anew.
#include "fuzz/cast.hpp"
#include "fuzz/mutator.hpp"

namespace mirelan::fuzz {
namespace {

using namespace mls;

// Offers a key package to the founder of a group, as it came and, if that is refused but it still
// decodes, once more with new signatures, so that a changed field is not stopped by a stale
// signature. Each offer is checked, added and merged by the founder, and then the commit is heard
// by another member. A refusal must leave the founder as it was.
bool admit(ByteView package) {
  Person& admitter = cast().founder;
  Person& witness = cast().member;
  const Checkpoint before(admitter);
  const Checkpoint witness_before(witness);
  const auto checked = check_peer_key_package(package, test::now);
  const auto change = mls_add_member(*admitter.lobby, admitter.identity, package, test::now);
  if (!change) {
    expect(before.nothing_changed(), "a refused key package changes nothing");
    return false;
  }
  must(mls_merge(*admitter.lobby, admitter.identity, *change));
  // The check ran apart from the add, so a package that was added although the check refused it
  // fails here as well.
  expect(checked && mls_member_key(*admitter.lobby, checked->identity) == checked->signature_key,
         "whoever was checked is who is admitted");
  expect(witness.hear(change->commit) == "commit", "what one member admits, the others accept");
  return true;
}

}  // namespace

std::vector<Bytes> seeds() {
  std::ignore = seed_of(epoch_of(cast().founder).tree.nodes());  // so that keys of the group turn up in packages
  const auto plain = must(decode<KeyPackage>(cast().outsider.key_package()));
  auto extended = must(decode<KeyPackage>(cast().other_outsider.key_package()));
  extended.extensions = extended.leaf_node.extensions = {{ExtensionType::application_id, {0}}, {ExtensionType{99}, {}}};
  // MLS wants a leaf to list the extension types it uses beyond the default ones, so 99 is listed
  // and application_id is not.
  extended.leaf_node.capabilities.extensions = {ExtensionType{99}};
  return {seed_of(plain), seed_of(extended)};
}

bool run(ByteView input) {
  if (admit(input)) return true;
  auto package = decode<KeyPackage>(input);
  if (!package) return false;
  expect(std::ranges::equal(encode(*package), input), "what is read is written back byte for byte");
  cast().sign(*package);
  return admit(encode(*package));
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  return mutate<KeyPackage>(data, size, max_size, seed);
}

}  // namespace mirelan::fuzz
