// The published vectors for messages: their encoding, their protection, and following a group that others run.
#include "mls/framing.hpp"
#include "mls/group.hpp"
#include "mls/vectors.hpp"
#include "mls/welcome.hpp"

namespace mirelan::test {
namespace {

using namespace mls;

// Reads each length prefix and writes it again. A successful finish shows that the reader took the
// whole header, and the comparison of bytes shows that the encoder picks the same width of prefix.
TEST_F(Vectors, Lengths) {
  for_each_case("mls/deserialization", [](const Json& v) {
    const Bytes header = v["vlbytes_header"].bytes();
    Reader reader(header);
    EXPECT_EQ(reader.length(), v["length"].number());
    EXPECT_EQ(error_of(reader.finish()), "ok");
    EXPECT_EQ(encode(Length{v["length"].number()}), header);
  });
}

// Decodes and encodes again, so a field that is dropped, reordered or read wrongly shows up as a
// difference in bytes. T cannot be deduced from the Json argument, so the caller has to name it.
template <class T>
void expect_round_trip(const Json& encoded) {
  EXPECT_BYTES(encode(encoded.decoded<T>()), encoded);
}

// Does the same for types that travel inside the message envelope, whose header is then part of
// the compared bytes.
template <class T>
void expect_message_round_trip(const Json& encoded) {
  EXPECT_BYTES(encode_message(encoded.message<T>()), encoded);
}

TEST_F(Vectors, Encodings) {
  for_each_case("mls/messages", [](const Json& v) {
    expect_message_round_trip<Welcome>(v["mls_welcome"]);
    expect_message_round_trip<GroupInfo>(v["mls_group_info"]);
    expect_message_round_trip<KeyPackage>(v["mls_key_package"]);
    expect_message_round_trip<PublicMessage>(v["public_message_application"]);
    expect_message_round_trip<PublicMessage>(v["public_message_proposal"]);
    expect_message_round_trip<PublicMessage>(v["public_message_commit"]);
    expect_message_round_trip<PrivateMessage>(v["private_message"]);
    expect_round_trip<NodeList>(v["ratchet_tree"]);
    expect_round_trip<GroupSecrets>(v["group_secrets"]);
    expect_round_trip<Add>(v["add_proposal"]);
    expect_round_trip<Update>(v["update_proposal"]);
    expect_round_trip<Remove>(v["remove_proposal"]);
    expect_round_trip<PreSharedKey>(v["pre_shared_key_proposal"]);
    expect_round_trip<ReInit>(v["re_init_proposal"]);
    expect_round_trip<ExternalInit>(v["external_init_proposal"]);
    expect_round_trip<GroupContextExtensions>(v["group_context_extensions_proposal"]);
    expect_round_trip<Commit>(v["commit"]);
  });
}

// One content of a message-protection case, as the second of two members sends it.
class ProtectionCase {
 public:
  ProtectionCase(const Json& v, Content body) : v_(v), body_(std::move(body)) {}

  // Sends the published message and our own through the same opening and the same checks. Ours
  // alone would not reveal a mistake that sealing and opening share.
  void check_public(const Json& theirs) const {
    for (const PublicMessage& message : {theirs.message<PublicMessage>(), must(ours_in_public())}) {
      expect_body(must(open_public(suite_, context_, v_["membership_key"].bytes(), message)));
    }
  }

  void check_private(const Json& theirs) const {
    const Bytes secret = v_["sender_data_secret"].bytes();
    // Ours takes generation 0 of the sender's ratchet. The loop below derives that key once more
    // to open it, which works because key() starts from a new ratchet on each call.
    const PrivateMessage ours =
        seal_private(suite_, secret, sender, key(0), pad_content(signed_as(WireFormat::private_message), 32));
    for (const PrivateMessage& message : {theirs.message<PrivateMessage>(), ours}) {
      // The sender data has to be opened first: it names the leaf and the generation, and without
      // the generation the key for the content cannot be chosen. The published message may use a
      // generation other than 0.
      const SenderData data = must(open_sender_data(suite_, secret, message));
      EXPECT_EQ(data.leaf, sender);
      expect_body(must(open_private(data, key(data.generation), message)));
    }
  }

  // Hands back the result without unwrapping it, because for application data the refusal is what
  // the test wants to see.
  mls::Result<PublicMessage> ours_in_public() const {
    return seal_public(suite_, context_, v_["membership_key"].bytes(), signed_as(WireFormat::public_message));
  }

 private:
  static constexpr LeafIndex sender{1};

  // The signature covers the wire format, so a content signed for one format cannot be reused for
  // the other. That is why each caller signs anew.
  AuthenticatedContent signed_as(WireFormat format) const {
    return sign_content(*classical_signing_key(suite_, v_["signature_priv"].bytes()), sender, context_, format, body_);
  }

  MessageKey key(uint32_t generation) const {
    // The tree has two leaves, and index 1 is the leaf of the sender. The type of the body picks
    // the ratchet, as handshake messages and application data draw from separate ones.
    Ratchet ratchet(suite_, leaf_secrets(suite_, v_["encryption_secret"].bytes(), 2)[1], body_.type());
    return must(ratchet.take(suite_, generation, config_for(suite_).ratchet));
  }

  // Opening alone does not prove who wrote the content, so the signature is verified here under
  // the published key. Bodies are compared by their encodings.
  void expect_body(const AuthenticatedContent& opened) const {
    EXPECT_EQ(error_of(verify_content(suite_.verifying_key(v_["signature_pub"].bytes()).get(), context_, opened)),
              "ok");
    EXPECT_EQ(encode(opened.content.body), encode(body_));
  }

  // The members below read v_ in their initializers, and members are initialized in the order of
  // declaration. So v_ has to stay ahead of suite_, and suite_ ahead of context_.
  Json v_;
  Content body_;
  const Suite& suite_ = v_.suite();
  GroupContext context_{.cipher_suite = suite_.id,
                        .group_id = v_["group_id"].bytes(),
                        .epoch = v_["epoch"].number(),
                        .tree_hash = v_["tree_hash"].bytes(),
                        .confirmed_transcript_hash = v_["confirmed_transcript_hash"].bytes()};
};

TEST_F(Vectors, MessageProtection) {
  for_each_case("mls/message-protection", [](const Json& v) {
    const ProtectionCase proposal(v, v["proposal"].decoded<Proposal>());
    proposal.check_public(v["proposal_pub"]);
    proposal.check_private(v["proposal_priv"]);
    const ProtectionCase commit(v, v["commit"].decoded<Commit>());
    commit.check_public(v["commit_pub"]);
    commit.check_private(v["commit_priv"]);
    // Application data is checked in its private form only, since MLS does not allow it in a
    // public message; the last line expects that refusal.
    const ProtectionCase application(v, ApplicationData{Secret(v["application"].bytes())});
    application.check_private(v["application_priv"]);
    EXPECT_EQ(error_of(application.ours_in_public()), "application data must be encrypted");
  });
}

TEST_F(Vectors, Welcome) {
  for_each_case("mls/welcome", [](const Json& v) {
    const Suite& suite = v.suite();
    KeyStore store;
    // The private key of the leaf is left empty, because this test opens the Welcome without
    // joining the group. The init key is what decrypts the group secrets.
    store_key_package(suite, store, v["key_package"].message<KeyPackage>(), Secret(v["init_priv"].bytes()), {});
    const OpenedWelcome opened = must(open_welcome(suite, store, v["welcome"].message<Welcome>()));
    EXPECT_EQ(error_of(verify_group_info(suite.verifying_key(v["signer_pub"].bytes()).get(), opened.info)), "ok");
    const GroupContext& context = opened.info.group_context;
    const auto secrets =
        derive_epoch_secrets(suite, KeySchedule(suite, opened.secrets.joiner_secret).epoch_secret(context));
    // The tag is a MAC over the confirmed transcript hash, under a key that comes from the joiner
    // secret. A match therefore confirms the key schedule and the group context together.
    EXPECT_EQ(suite.mac(secrets.confirmation, context.confirmed_transcript_hash), opened.info.confirmation_tag);
  });
}

// Decodes a message and lets the group process it, whichever of the two forms it has. Any other
// kind makes std::get throw, which fails the test.
Received receive(const Group& group, KeyStore& store, const Json& encoded) {
  const Message message = must(decode_message(encoded.bytes()));
  if (const auto* clear = message.as<PublicMessage>()) return must(group.process(store, *clear));
  return must(group.process(store, std::get<PrivateMessage>(message.value)));
}

// Joins through the Welcome and then follows the Commits of others without sending anything. The
// epoch authenticator is compared after the join and after each Commit, so a divergence is
// reported at the epoch where it starts.
void follow_passively(const Json& v) {
  const Config config = config_for(v.suite());
  KeyStore store;
  const auto package = v["key_package"].message<KeyPackage>();
  must(verify_key_package(config.suite, package));
  store_key_package(config.suite, store, package, Secret(v["init_priv"].bytes()), Secret(v["encryption_priv"].bytes()));
  // A null tree means that none was delivered separately. MLS also lets the group info inside the
  // Welcome carry it, and staging gets empty bytes in that case.
  const Bytes tree = v["ratchet_tree"].is_null() ? Bytes() : v["ratchet_tree"].bytes();
  Group group = must(Group::join(store, must(Group::stage_join(config, store, v["welcome"].message<Welcome>(), tree))));
  EXPECT_BYTES(group.epoch_authenticator(), v["initial_epoch_authenticator"]);

  for (const Json& epoch : v["epochs"].list()) {
    SCOPED_TRACE("epoch " + std::to_string(group.epoch()));
    // Proposals go in before the Commit, which may refer to them by hash alone. The returned value
    // is not needed here.
    for (const Json& proposal : epoch["proposals"].list()) receive(group, store, proposal);
    // In epochs divisible by 3, such as 3 and 6, the group is replaced by what the store holds.
    // This happens between the proposals and the Commit, so pending proposals have to survive the
    // reload as well.
    if (group.epoch() % 3 == 0) group = must(Group::load(config, store, group.id())).value();
    // Processing only stages the Commit; the merge is what moves the group to the next epoch.
    // Anything but a staged Commit makes std::get throw.
    must(group.merge(store, std::get<StagedCommit>(receive(group, store, epoch["commit"]))));
    EXPECT_BYTES(group.epoch_authenticator(), epoch["epoch_authenticator"]);
  }
}

TEST_F(Vectors, PassiveClientJoins) { for_each_case("mls/passive-client-welcome", follow_passively); }

TEST_F(Vectors, PassiveClientFollowsRandomEpochs) { for_each_case("mls/passive-client-random", follow_passively); }

}  // namespace
}  // namespace mirelan::test
