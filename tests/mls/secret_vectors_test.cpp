// The published vectors for the primitives and for everything that is derived from a secret.
#include "crypto/aes_gcm.hpp"
#include "crypto/ml_kem.hpp"
#include "mls/framing.hpp"
#include "mls/key_schedule.hpp"
#include "mls/vectors.hpp"

namespace mirelan::test {
namespace {

using namespace mls;

// Checks the key schedule from the published shared secret, then each encryption with its
// published nonce, and finally the complete open, which starts from the private key and the
// encapsulated secret.
void check_hpke_encryptions(const Json& v) {
  const crypto::Hpke hpke{crypto::ml_kem_1024(), crypto::Hash::sha384, crypto::aes256_key_size};
  const Bytes info = v["info"].bytes();
  const auto [key, nonce] = hpke.key_schedule(v["shared_secret"].bytes(), info);
  EXPECT_BYTES(key, v["key"]);
  EXPECT_BYTES(nonce, v["base_nonce"]);
  const std::vector<Json> encryptions = v["encryptions"].list();
  for (const Json& each : encryptions) {
    EXPECT_BYTES(crypto::aes_gcm_seal(key, each["nonce"].bytes(), each["pt"].bytes(), each["aad"].bytes()), each["ct"]);
  }
  // A one-shot open works at sequence number 0, where the nonce equals the base nonce. So only the
  // first encryption can be opened this way.
  const Json& first = encryptions.at(0);
  EXPECT_BYTES(hpke.open(v["skRm"].bytes(), v["enc"].bytes(), info, first["ct"].bytes(), first["aad"].bytes()).value(),
               first["pt"]);
}

TEST_F(Vectors, HpkeWithMlKem1024) {
  const crypto::Kem& kem = crypto::ml_kem_1024();
  int keys_checked = 0;
  int schedules_checked = 0;
  for_each_case("hpke-ml-kem", [&](const Json& v) {
    // Entries for other KEMs are skipped without a failure, which is why the counters exist.
    if (v["kem_id"].number() != kem.id()) return;
    const auto [private_key, public_key] = kem.derive_key_pair(v["ikmR"].bytes());
    EXPECT_BYTES(private_key, v["skRm"]);
    EXPECT_BYTES(public_key, v["pkRm"]);
    // Uses the private key derived just above and not the published one, so derivation and
    // decapsulation are tested as a chain.
    EXPECT_BYTES(kem.decapsulate(private_key, v["enc"].bytes()).value(), v["shared_secret"]);
    ++keys_checked;
    if (v["kdf_id"].number() != 2) return;  // the other entry's KDF is no HKDF
    check_hpke_encryptions(v);
    ++schedules_checked;
  });
  // Without these counts, a filter that matched nothing would let the test pass with no check
  // made. Two entries have this KEM, and one of them goes on to the encryptions.
  EXPECT_EQ(keys_checked, 2);
  EXPECT_EQ(schedules_checked, 1);
}

TEST_F(Vectors, LabelledDerivations) {
  for_each_case("mls/crypto-basics", [](const Json& v) {
    const Suite& suite = v.suite();
    const Json ref = v["ref_hash"], derive = v["derive_secret"];
    EXPECT_BYTES(suite.ref_hash(ref["label"].text(), ref["value"].bytes()), ref["out"]);
    EXPECT_BYTES(suite.derive_secret(derive["secret"].bytes(), derive["label"].text()), derive["out"]);

    // Takes the context separately because the two callers get it in different ways: one reads it
    // as bytes, the other encodes a number.
    const auto expands = [&](const Json& c, const Bytes& context) {
      EXPECT_BYTES(suite.expand_with_label(c["secret"].bytes(), c["label"].text(), context, c["length"].number()),
                   c["out"]);
    };
    expands(v["expand_with_label"], v["expand_with_label"]["context"].bytes());
    // Deriving a tree secret is a labelled expansion whose context is the encoded generation. In
    // MLS that is a uint32, so generation 1 would give the bytes 00 00 00 01.
    expands(v["derive_tree_secret"], encode(v["derive_tree_secret"]["generation"].as()));
  });
}

TEST_F(Vectors, LabelledSignaturesAndEncryption) {
  for_each_case("mls/crypto-basics", [](const Json& v) {
    const Suite& suite = v.suite();
    const Json s = v["sign_with_label"];
    const auto signer = classical_signing_key(suite, s["priv"].bytes());
    // Comparing signatures byte by byte works only with a deterministic scheme, as a randomized
    // one would give new bytes on each run.
    EXPECT_BYTES(sign_with_label(*signer, s["label"].text(), Raw{s["content"].bytes()}), s["signature"]);
    EXPECT_TRUE(verify_with_label(suite.verifying_key(s["pub"].bytes()).get(), s["signature"].bytes(),
                                  s["label"].text(), Raw{s["content"].bytes()}));

    const Json e = v["encrypt_with_label"];
    const Bytes context = e["context"].bytes();
    const HpkeCiphertext theirs{e["kem_output"].bytes(), e["ciphertext"].bytes()};
    const auto key = suite.hpke.kem.encapsulation_key(e["pub"].bytes());
    // Encapsulation draws fresh randomness, so our ciphertext cannot be compared with the
    // published one. Both are decrypted instead and must give the same plaintext.
    const auto ours = must(suite.encrypt_with_label(key.get(), e["label"].text(), context, e["plaintext"].bytes()));
    for (const HpkeCiphertext& sealed : {theirs, ours}) {
      EXPECT_BYTES(must(suite.decrypt_with_label(e["priv"].bytes(), e["label"].text(), context, sealed)),
                   e["plaintext"]);
    }
  });
}

// We derive none of these, but they follow from the epoch secret that we do.
void check_unused_secrets(const Suite& suite, const Secret& epoch_secret, const Json& e) {
  EXPECT_BYTES(suite.derive_secret(epoch_secret, "resumption"), e["resumption_psk"]);
  const Secret external = suite.derive_secret(epoch_secret, "external");
  EXPECT_BYTES(external, e["external_secret"]);
  // The external secret serves as the seed of a KEM key pair, and only the public half is
  // published for comparison.
  EXPECT_BYTES(suite.hpke.kem.derive_key_pair(external).public_key, e["external_pub"]);
  const Secret exporter = suite.derive_secret(epoch_secret, "exporter");
  EXPECT_BYTES(exporter, e["exporter_secret"]);
  const Json x = e["exporter"];
  // An export takes two steps: the label first gives a secret of its own, then "exported" expands
  // that one. The context enters as a hash, so its length does not matter to the expansion.
  EXPECT_BYTES(suite.expand_with_label(suite.derive_secret(exporter, x["label"].text()), "exported",
                                       suite.hash(x["context"].bytes()), x["length"].number()),
               x["secret"]);
}

TEST_F(Vectors, KeySchedule) {
  for_each_case("mls/key-schedule", [](const Json& v) {
    const Suite& suite = v.suite();
    // The epoch is not set here and is counted up at the end of the loop. It is part of the
    // encoded context, so the comparison of group_context checks the count too.
    GroupContext context{.cipher_suite = suite.id, .group_id = v["group_id"].bytes()};
    Secret init(v["initial_init_secret"].bytes());
    for (const Json& e : v["epochs"].list()) {
      context.tree_hash = e["tree_hash"].bytes();
      context.confirmed_transcript_hash = e["confirmed_transcript_hash"].bytes();
      EXPECT_BYTES(encode(context), e["group_context"]);
      // The joiner secret depends on the context, so both hashes of the epoch must be in place
      // before this line. It mixes the init secret of the epoch before with the commit secret of
      // this one.
      const Secret joiner = joiner_secret(suite, init, e["commit_secret"].bytes(), context);
      EXPECT_BYTES(joiner, e["joiner_secret"]);
      // These vectors supply a PSK secret for each epoch, and it has to go in before the welcome
      // and epoch secrets are taken.
      const KeySchedule schedule(suite, joiner, e["psk_secret"].bytes());
      EXPECT_BYTES(schedule.welcome_secret(), e["welcome_secret"]);

      const auto [lasting, encryption, confirmation] = derive_epoch_secrets(suite, schedule.epoch_secret(context));
      EXPECT_BYTES(lasting.init, e["init_secret"]);
      EXPECT_BYTES(lasting.sender_data, e["sender_data_secret"]);
      EXPECT_BYTES(lasting.membership, e["membership_key"]);
      EXPECT_BYTES(lasting.authenticator, e["epoch_authenticator"]);
      EXPECT_BYTES(encryption, e["encryption_secret"]);
      EXPECT_BYTES(confirmation, e["confirmation_key"]);
      check_unused_secrets(suite, schedule.epoch_secret(context), e);
      // Links the epochs: the init secret that this one produced goes into the next joiner secret.
      // If it were not carried over, every epoch after the first would fail.
      init = lasting.init;
      ++context.epoch;
    }
  });
}

TEST_F(Vectors, TranscriptHashes) {
  for_each_case("mls/transcript-hashes", [](const Json& v) {
    const Suite& suite = v.suite();
    const auto commit = v["authenticated_content"].decoded<AuthenticatedContent>();
    // The order follows the chain of hashes. The old interim hash and the Commit give the
    // confirmed hash, the confirmation tag is a MAC over that, and the new interim hash covers the
    // tag. So the tag can depend on the confirmed hash without a circle.
    const Bytes confirmed = confirmed_transcript_hash(suite, v["interim_transcript_hash_before"].bytes(), commit);
    EXPECT_BYTES(confirmed, v["confirmed_transcript_hash_after"]);
    EXPECT_EQ(suite.mac(v["confirmation_key"].bytes(), confirmed), commit.confirmation_tag);
    EXPECT_BYTES(interim_transcript_hash(suite, confirmed, commit.confirmation_tag),
                 v["interim_transcript_hash_after"]);
  });
}

// Walks one ratchet of one leaf. The name selects the fields to compare, so "handshake" reads
// handshake_key and handshake_nonce.
void check_ratchet(const Suite& suite, const Secret& leaf_secret, ContentType type, const std::string& name,
                   const Json& generations) {
  // One ratchet serves the whole list, so each take continues from the state that the one before
  // left. A new ratchet per generation would not test that.
  Ratchet ratchet(suite, leaf_secret, type);
  for (const Json& g : generations.list()) {
    const MessageKey key = must(ratchet.take(suite, g["generation"].as(), config_for(suite).ratchet));
    EXPECT_BYTES(key.key, g[name + "_key"]);
    EXPECT_BYTES(key.nonce, g[name + "_nonce"]);
  }
}

TEST_F(Vectors, SecretTree) {
  for_each_case("mls/secret-tree", [](const Json& v) {
    const Suite& suite = v.suite();
    const Json sender = v["sender_data"];
    // The key and nonce depend on the ciphertext as well as on the secret, because MLS feeds a
    // sample of the ciphertext into the derivation.
    const auto [key, nonce] =
        sender_data_key(suite, sender["sender_data_secret"].bytes(), sender["ciphertext"].bytes());
    EXPECT_BYTES(key, sender["key"]);
    EXPECT_BYTES(nonce, sender["nonce"]);

    const std::vector<Json> leaves = v["leaves"].list();
    // The number of leaves fixes the shape of the tree, and so the path from the encryption secret
    // down to each leaf. A wrong count would change the secrets.
    const auto secrets = leaf_secrets(suite, v["encryption_secret"].bytes(), static_cast<uint32_t>(leaves.size()));
    for (size_t i = 0; i < leaves.size(); ++i) {
      check_ratchet(suite, secrets[i], ContentType::application, "application", leaves[i]);
      // Proposals and commits share the handshake ratchet, so the commit type is enough to test
      // it.
      check_ratchet(suite, secrets[i], ContentType::commit, "handshake", leaves[i]);
    }
  });
}

}  // namespace
}  // namespace mirelan::test
