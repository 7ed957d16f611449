// Key packages (RFC 9420 §10): making them, checking a peer's, and keeping the private half of our own.
#pragma once

#include <optional>

#include "mls/config.hpp"
#include "mls/key_store.hpp"
#include "mls/messages.hpp"
#include "mls/suite.hpp"

namespace mirelan::mls {

// All that is kept of an own key package until a Welcome uses it. Many are published and few used, so its public
// keys and signatures, which take kilobytes, are not.
struct KeyPackageSecrets {
  UnixTime not_after = 0;
  Bytes leaf_hash;  // finds our leaf in the tree of a Welcome
  Secret init_key;
  Secret encryption_key;
};
BOOST_DESCRIBE_STRUCT(KeyPackageSecrets, (), (not_after, leaf_hash, init_key, encryption_key))

// Keeps the package's secrets in a pool of the given name, each pool within the bound of unused packages on its own:
// packages handed to one party to give out cannot push out those that another still gives out. Also drops the
// secrets of packages that have expired, of every pool.
KeyPackage make_key_package(const Config& config, KeyStore& store, const SigningKey& signer, ByteView identity,
                            UnixTime now, std::string_view pool = {});
void sign_key_package(KeyPackage& package, const SigningKey& signer);
Bytes key_package_ref(const Suite& suite, const KeyPackage& package);

// §10.1, but for the credential, which a group checks, and the lifetime.
Result<> verify_key_package(const Suite& suite, const KeyPackage& package);
Result<> check_lifetime(const KeyPackage& package, UnixTime now);

void store_key_package(const Suite& suite, KeyStore& store, const KeyPackage& package, Secret init_key,
                       Secret encryption_key);
std::optional<KeyPackageSecrets> find_key_package(const KeyStore& store, ByteView reference);
void erase_key_package(KeyStore& store, ByteView reference);

}  // namespace mirelan::mls
