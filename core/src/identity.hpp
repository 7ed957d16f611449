// Who the user is to relays and peers: one ML-DSA-87 key pair and the identifiers derived from it. Also the rules
// for nicks and channel names, and the group ids that every client derives alike.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "crypto/signature.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "mls/key_store.hpp"

namespace mirelan {

// The names are those of the vault format, the values those of TLS.
enum class SignatureScheme : uint16_t {
  ECDSA_SECP256R1_SHA256 = 0x0403,
  ECDSA_SECP384R1_SHA384 = 0x0503,
  ECDSA_SECP521R1_SHA512 = 0x0603,
  ED25519 = 0x0807,
  ED448 = 0x0808,
  MLDSA44 = 0x0904,
  MLDSA65 = 0x0905,
  MLDSA87 = 0x0906,
};
BOOST_DESCRIBE_ENUM(SignatureScheme, ECDSA_SECP256R1_SHA256, ECDSA_SECP384R1_SHA384, ECDSA_SECP521R1_SHA512, ED25519,
                    ED448, MLDSA44, MLDSA65, MLDSA87)

struct SignatureKeyPair {
  Secret private_;  // the seed of key generation
  Bytes public_;
  SignatureScheme signature_scheme = SignatureScheme::MLDSA87;

  bool operator==(const SignatureKeyPair&) const = default;
};
BOOST_DESCRIBE_STRUCT(SignatureKeyPair, (), (private_, public_, signature_scheme))

struct StoredIdentity {
  std::string nick;
  SignatureKeyPair keys;

  bool operator==(const StoredIdentity&) const = default;
};
BOOST_DESCRIBE_STRUCT(StoredIdentity, (), (nick, keys))

using StoragePairs = std::vector<std::pair<Bytes, Secret>>;

// What MLS works with on the user's behalf.
struct MlsProvider {
  std::unique_ptr<crypto::SigningKey> signing_key;  // expanded from the seed once; null if the stored one is no seed
  mls::KeyStore key_store;
};

struct Identity {
  std::string nick;
  SignatureKeyPair keys;
  MlsProvider provider;
};

Result<Identity> create_identity(std::string_view nick);
Result<Identity> restore_identity(StoredIdentity stored, StoragePairs storage);
StoredIdentity stored_identity(const Identity& identity);
StoragePairs export_key_store(const Identity& identity);

// Never null. `operation` is the word that its failure is reported under.
Result<const crypto::SigningKey*> signing_key(const Identity& identity, std::string_view operation);
Result<Bytes> identity_sign(const Identity& identity, ByteView message);

// Of a public key: its account id, its fingerprint, and the fingerprint in groups of four digits.
std::string short_digest_hex(ByteView bytes);
std::string digest_hex(ByteView bytes);
std::string fingerprint_text(ByteView public_key);
std::string in_groups_of_four(std::string_view digits);

inline std::string own_account_id(const Identity& identity) { return short_digest_hex(identity.keys.public_); }
inline std::string own_fingerprint(const Identity& identity) { return digest_hex(identity.keys.public_); }
inline std::string own_fingerprint_text(const Identity& identity) { return fingerprint_text(identity.keys.public_); }

Result<> check_nick(std::string_view nick);
Result<> check_channel(std::string_view name);

// 16 bytes each. The second forms hold for one relay only; a query's id is the same from both of its ends.
Bytes channel_group_id_v1(std::string_view name);
Bytes channel_group_id_v2(std::string_view pin, std::string_view name);
Bytes dm_group_id_v1(std::string_view account, std::string_view other_account);
Bytes dm_group_id_v2(std::string_view pin, std::string_view account, std::string_view other_account);

}  // namespace mirelan
