/*
 * Makes, checks and keeps key packages, whose private keys wait in the store until a Welcome uses
 * them. Each package's secrets lie under its reference, and a separate list per pool records the
 * order of making. make_key_package drops expired packages, evicts the oldest of a full pool, and
 * then signs, stores and lists the new one. The lists may name packages that are gone, so readers
 * compare them with the secrets actually held.
 */
#include "mls/key_package.hpp"

#include <algorithm>

#include "mls/leaf.hpp"

namespace mirelan::mls {
namespace {

constexpr std::string_view signature_label = "KeyPackageTBS";
// The closing slash matters: it keeps a search by this prefix from returning the order lists,
// whose keys continue with a hyphen.
constexpr std::string_view store_prefix = "mls/key-package/";

// The references of a pool's packages in the order they were made, under this key and the pool's name. The layout of
// these entries is ours alone.
constexpr std::string_view order_key = "mls/key-package-order";

Bytes store_key(ByteView reference) { return concat(bytes_of(store_prefix), reference); }
Bytes order_key_of(std::string_view pool) {
  return pool.empty() ? to_bytes(order_key) : concat(bytes_of(order_key), bytes_of("/"), bytes_of(pool));
}

// A list that is missing or does not decode counts as empty. Its packages then look unlisted, and
// held_by_age assigns them to the pool without a name.
std::vector<Bytes> listed_in(const KeyStore& store, ByteView key) {
  const Secret* order = store.get(key);
  return order ? decode<std::vector<Bytes>>(*order).value_or(std::vector<Bytes>{}) : std::vector<Bytes>{};
}

// The reference must be in the store, as the entry is followed without a test. Secrets that do not
// decode get expiry 0, which sorts them first and so makes them the first to be evicted.
UnixTime expiry_of(const KeyStore& store, ByteView reference) {
  const auto secrets = decode<KeyPackageSecrets>(*store.get(store_key(reference)));
  return secrets ? secrets->not_after : 0;
}

// The pool's packages still held, oldest first. Those made before any order was kept belong to the pool without a name,
// and come first, by their expiry.
std::vector<Bytes> held_by_age(const KeyStore& store, std::string_view pool) {
  std::vector<Bytes> listed = listed_in(store, order_key_of(pool));
  // Expiry removes secrets without touching the lists, so references to them are filtered out
  // here.
  std::erase_if(listed, [&](const Bytes& reference) { return !store.get(store_key(reference)); });
  if (!pool.empty()) return listed;

  std::vector<Bytes> in_pools;
  // The prefix matches the lists of all pools. Without this, a named pool's packages would be
  // taken for unlisted ones and evicted from the wrong pool.
  for (const Bytes& key : store.keys_with_prefix(bytes_of(order_key)))
    std::ranges::move(listed_in(store, key), std::back_inserter(in_pools));
  std::vector<std::pair<UnixTime, Bytes>> unlisted;
  for (const Bytes& key : store.keys_with_prefix(bytes_of(store_prefix))) {
    Bytes reference(key.begin() + static_cast<ptrdiff_t>(store_prefix.size()), key.end());
    if (std::ranges::find(in_pools, reference) == in_pools.end()) {
      // The reference is still whole when its expiry is looked up, because std::move only casts
      // and the pair is built after both arguments are evaluated.
      unlisted.emplace_back(expiry_of(store, reference), std::move(reference));
    }
  }
  // Pairs sort by expiry first and then by reference, so equal expiries still give a fixed order.
  std::ranges::sort(unlisted);
  std::vector<Bytes> held;
  held.reserve(unlisted.size() + listed.size());
  for (auto& [expiry, reference] : unlisted) held.push_back(std::move(reference));
  held.insert(held.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
  return held;
}

void keep_order(KeyStore& store, std::string_view pool, const std::vector<Bytes>& held) {
  if (held.empty()) {
    store.erase(order_key_of(pool));
  } else {
    store.put(order_key_of(pool), encode_secret(held));
  }
}

// Leaves room in the pool for one more package within the bound.
std::vector<Bytes> make_room(KeyStore& store, std::string_view pool, size_t bound) {
  std::vector<Bytes> held = held_by_age(store, pool);
  // With 7 held and a bound of 5, 7 - 5 + 1 = 3 go and 4 stay, so the new package makes 5. The
  // bound must be at least 1: with 0 the excess would be one more than is held, and the loop would
  // run past the end.
  const size_t excess = held.size() >= bound ? held.size() - bound + 1 : 0;
  for (size_t index = 0; index < excess; ++index) store.erase(store_key(held[index]));
  // Only the returned list is shortened. The caller has to write it back with keep_order.
  held.erase(held.begin(), held.begin() + static_cast<ptrdiff_t>(excess));
  return held;
}

void drop_expired(KeyStore& store, UnixTime now) {
  for (const Bytes& key : store.keys_with_prefix(bytes_of(store_prefix))) {
    const auto secrets = decode<KeyPackageSecrets>(*store.get(key));
    // A package is still good in the second of its `not_after`, as in check_lifetime. Entries that
    // do not decode are left alone.
    if (secrets && secrets->not_after < now) store.erase(key);
  }
}

}  // namespace

KeyPackage make_key_package(const Config& config, KeyStore& store, const SigningKey& signer, ByteView identity,
                            UnixTime now, std::string_view pool) {
  // Expired packages go first, so that they do not count towards the bound and push out usable
  // ones.
  drop_expired(store, now);
  std::vector<Bytes> held = make_room(store, pool, std::max<size_t>(config.unused_key_packages, 1));
  auto [leaf, encryption_key] = make_leaf(config, signer, identity, now);
  auto init = config.suite.generate_key_pair();
  KeyPackage package{
      .cipher_suite = config.suite.id,
      .init_key = std::move(init.public_key),
      .leaf_node = std::move(leaf),
  };
  // Signing must come before storing, because the reference is a hash over the whole package,
  // signature included. Signed later, the package would no longer match its entry.
  sign_key_package(package, signer);
  store_key_package(config.suite, store, package, std::move(init.private_key), std::move(encryption_key));
  held.push_back(key_package_ref(config.suite, package));
  keep_order(store, pool, held);
  return package;
}

void sign_key_package(KeyPackage& package, const SigningKey& signer) {
  package.signature = sign_with_label(signer, signature_label, ToBeSigned{package});
}

Bytes key_package_ref(const Suite& suite, const KeyPackage& package) {
  return suite.ref_hash("MLS 1.0 KeyPackage Reference", encode(package));
}

// Checks what does not depend on the time, and leaves the dates to check_lifetime. The cheap
// comparisons come first and the package's own signature last, under the key that its leaf names.
Result<> verify_key_package(const Suite& suite, const KeyPackage& package) {
  const LeafNode& leaf = package.leaf_node;
  if (package.version != mls10) return refuse("the key package is not for MLS 1.0");
  if (package.cipher_suite != suite.id) return refuse("the key package is of another cipher suite");
  if (!leaf.source.as<FromKeyPackage>()) return refuse("the key package's leaf was not made for one");
  if (!suite.hpke.kem.is_public_key(package.init_key)) return refuse("the key package's init key is malformed");
  if (package.init_key == leaf.encryption_key) return refuse("the key package uses one key twice");
  TRY(distinct_types(package.extensions));  // unknown ones are ignored (§13.4)
  TRY(verify_leaf(suite, leaf, {}));
  const auto key = suite.verifying_key(leaf.signature_key);
  if (!verify_with_label(key.get(), package.signature, signature_label, ToBeSigned{package})) {
    return refuse("the key package's signature does not verify");
  }
  return ok();
}

// Both ends are included: a lifetime from 100 to 200 passes at 100 and at 200, and fails at 99 and
// 201. A leaf without a lifetime is refused as well.
Result<> check_lifetime(const KeyPackage& package, UnixTime now) {
  const auto* lifetime = package.leaf_node.source.as<FromKeyPackage>();
  if (!lifetime || now < lifetime->not_before) return refuse("the key package is not valid yet");
  if (now > lifetime->not_after) return refuse("the key package has expired");
  return ok();
}

void store_key_package(const Suite& suite, KeyStore& store, const KeyPackage& package, Secret init_key,
                       Secret encryption_key) {
  const KeyPackageSecrets secrets{
      .not_after = std::get<FromKeyPackage>(package.leaf_node.source.value).not_after,
      .leaf_hash = suite.hash(encode(package.leaf_node)),
      .init_key = std::move(init_key),
      .encryption_key = std::move(encryption_key),
  };
  store.put(store_key(key_package_ref(suite, package)), encode_secret(secrets));
}

std::optional<KeyPackageSecrets> find_key_package(const KeyStore& store, ByteView reference) {
  const Secret* stored = store.get(store_key(reference));
  if (!stored) return std::nullopt;
  auto secrets = decode<KeyPackageSecrets>(*stored);
  // Secrets that do not decode are reported like missing ones, so the caller has one case to
  // handle.
  if (!secrets) return std::nullopt;
  return *std::move(secrets);
}

void erase_key_package(KeyStore& store, ByteView reference) {
  store.erase(store_key(reference));
  // The reference does not tell its pool, so every list is searched. One that does not name it is
  // not rewritten, and one left empty is erased.
  for (const Bytes& key : store.keys_with_prefix(bytes_of(order_key))) {
    std::vector<Bytes> listed = listed_in(store, key);
    if (std::erase_if(listed, [&](const Bytes& each) { return std::ranges::equal(each, reference); }) == 0) continue;
    if (listed.empty()) {
      store.erase(key);
    } else {
      store.put(key, encode_secret(listed));
    }
  }
}

}  // namespace mirelan::mls
