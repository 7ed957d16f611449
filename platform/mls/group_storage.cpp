/*
 * Maps an epoch, its ratchets and its waiting proposals to entries of the key store. One entry
 * under the hash of the group's id holds the epoch, and the others extend that key, so a prefix
 * search finds whatever belongs to the group. store_epoch clears that prefix before it writes.
 * Ratchets and proposals are then loaded and stored one by one, under keys that need the Epoch
 * they belong to.
 */
#include "mls/group_storage.hpp"

#include <algorithm>

namespace mirelan::mls {
namespace {

// A hash, since the group's creator chooses how long its id is.
Bytes group_key(ByteView group_id) { return concat(bytes_of("mls/group/"), crypto::sha256(group_id)); }

// An epoch goes by its transcript, not its number, which a group that was made anew under the same id repeats.
Bytes entry_key(const Epoch& epoch, uint8_t kind, const auto&... name) {
  // Eight bytes of the transcript tell epochs apart. It must be at least that long, which
  // is_intact ensures for a loaded epoch by asking for the full hash size.
  const ByteView epoch_id = ByteView(epoch.interim_transcript_hash).first(8);
  return encode(Raw{group_key(epoch.context.group_id)}, Raw{epoch_id}, kind, name...);
}

Bytes ratchet_key(const Epoch& epoch, RatchetId id) {
  // Proposals and Commits share the handshake ratchet. An id with either type therefore finds the
  // entry that store_epoch wrote for Commits.
  const uint8_t application_or_handshake = id.type == ContentType::application ? 'a' : 'h';
  return entry_key(epoch, 'r', id.leaf, application_or_handshake);
}

Bytes proposal_key(const Epoch& epoch, ByteView reference) { return entry_key(epoch, 'p', reference); }

size_t queued_size(const KeyStore& store, const Epoch& epoch) {
  size_t size = 0;
  // Keys count as well as values, so that many tiny proposals fill the bound too.
  for (const Bytes& key : store.keys_with_prefix(entry_key(epoch, 'p'))) size += key.size() + store.get(key)->size();
  return size;
}

// What the rest of this layer takes for granted of an epoch.
bool is_intact(const Epoch& epoch) {
  const RatchetTree& tree = epoch.tree;
  const auto has_identity = [&](LeafIndex member) { return tree.leaf(member)->credential.as<BasicCredential>(); };
  return epoch.interim_transcript_hash.size() == tree.suite().hash_size() &&
         (!epoch.own || tree.leaf(epoch.own->leaf)) && std::ranges::all_of(tree.members(), has_identity);
}

}  // namespace

void store_epoch(KeyStore& store, const NewEpoch& next) {
  const Epoch& epoch = next.epoch;
  // Old entries go first. Ratchets of the previous epoch have other keys, and would otherwise stay
  // behind with their secrets.
  erase_group(store, epoch.context.group_id);
  store.put(group_key(epoch.context.group_id),
            encode_secret(StoredEpoch{.context = epoch.context,
                                      .nodes = epoch.tree.nodes(),
                                      .interim_transcript_hash = epoch.interim_transcript_hash,
                                      .own = epoch.own}));
  // After our removal only the epoch is written. With no ratchets stored, nothing can be sent or
  // read in it.
  if (!epoch.own) return;
  const Suite& suite = epoch.tree.suite();
  // There is a secret for each leaf position, blank ones included, so the member's leaf number can
  // serve as the index below.
  const std::vector<Secret> secrets = leaf_secrets(suite, next.encryption_secret, epoch.tree.leaf_count());
  for (const LeafIndex member : epoch.tree.members()) {
    for (const ContentType type : {ContentType::application, ContentType::commit}) {
      store_ratchet(store, epoch, {member, type}, Ratchet(suite, secrets[std::to_underlying(member)], type));
    }
  }
}

Result<std::optional<Epoch>> load_epoch(const Suite& suite, const KeyStore& store, ByteView group_id) {
  const Secret* value = store.get(group_key(group_id));
  if (!value) return std::nullopt;
  TRY_ASSIGN(StoredEpoch stored, decode<StoredEpoch>(*value));
  if (stored.format != StoredEpoch::current_format) return refuse("the stored group is of an unknown format");
  TRY_ASSIGN(RatchetTree tree, RatchetTree::from_nodes(suite, std::move(stored.nodes)));
  Epoch epoch{std::move(stored.context), std::move(tree), std::move(stored.interim_transcript_hash),
              std::move(stored.own)};
  // The id is compared in full, as the key holds only its hash. The check precedes any use of the
  // epoch, since other code follows its leaves and credentials without a test.
  if (!std::ranges::equal(epoch.context.group_id, group_id) || !is_intact(epoch)) {
    return refuse("the stored group is damaged");
  }
  return epoch;
}

void erase_group(KeyStore& store, ByteView group_id) {
  for (const Bytes& key : store.keys_with_prefix(group_key(group_id))) store.erase(key);
}

Result<Ratchet> load_ratchet(const KeyStore& store, const Epoch& epoch, RatchetId id) {
  const Secret* value = store.get(ratchet_key(epoch, id));
  // A ratchet is missing once a later store_epoch or an erase has cleared the group, which is how
  // an outdated Group object is stopped.
  if (!value) return refuse("the group has been replaced or deleted");
  return decode<Ratchet>(*value);
}

void store_ratchet(KeyStore& store, const Epoch& epoch, RatchetId id, const Ratchet& ratchet) {
  store.put(ratchet_key(epoch, id), encode_secret(ratchet));
}

Result<SentProposal> load_proposal(const KeyStore& store, const Epoch& epoch, ByteView reference) {
  const Secret* value = store.get(proposal_key(epoch, reference));
  if (!value) return refuse("the Commit refers to a proposal that we have not received");
  return decode<SentProposal>(*value);
}

Result<> store_proposal(KeyStore& store, const Epoch& epoch, ByteView reference, const SentProposal& proposal) {
  const Bytes key = proposal_key(epoch, reference);
  Secret value = encode_secret(proposal);
  // The new entry is counted before it is written, and the bound itself is allowed: with 1,048,000
  // bytes queued, an entry of 576 still fits and one of 577 is refused.
  if (queued_size(store, epoch) + key.size() + value.size() > max_queued_size) {
    return refuse("too many proposals wait for a Commit");
  }
  store.put(key, std::move(value));
  return ok();
}

}  // namespace mirelan::mls
