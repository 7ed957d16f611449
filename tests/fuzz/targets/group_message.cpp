// Messages to one member, whom all the others conspire against. The input is a list of contents; each is signed and
// encrypted for the epoch that the member is in by then. An input of any other form is taken for a message itself.
#include "fuzz/cast.hpp"
#include "fuzz/mutator.hpp"
#include "mls/commit.hpp"
#include "mls/framing.hpp"
#include "mls/group_storage.hpp"

namespace mirelan::fuzz {
namespace {

using namespace mls;

// The one thing that is not made to fit.
enum class Unfitted : uint8_t { nothing, leaf_signatures, path, path_secrets, confirmation_tag, signature, encryption };

// One message to forge. All of it comes from the input, so a sender may be a blank leaf and a body
// may make no sense.
struct Step {
  LeafIndex sender{};
  Content body;  // a reference of one byte is the number of an earlier proposal
  Unfitted unfitted{};
  // Added modulo 2^32, so a very large value steps back to an earlier generation.
  uint32_t skipped_generations = 0;
  Bytes tampering{};  // laid over the plaintext, from its end
};
BOOST_DESCRIBE_STRUCT(Step, (), (sender, body, unfitted, skipped_generations, tampering))
using Script = std::vector<Step>;

const Config& config = conversation_config();
const Suite& suite = config.suite;

// Members share an epoch's secrets, so those of the victim serve to write as any of the others.
class Forger {
 public:
  // Holds the person and not an epoch, so a step is forged for whatever epoch the earlier steps
  // have led to.
  explicit Forger(Person& victim) : victim_(victim) {}

  // Works on its own copy of the step, since leaves, references and path are filled in along the
  // way. Leaves are signed before the content, whose signature covers them.
  Bytes forge(Step step) {
    if (auto* proposal = step.body.as<Proposal>()) sign_leaves(*proposal, step);
    const bool can_commit = step.body.as<Commit>() && epoch().tree.leaf(step.sender);
    const AuthenticatedContent content = can_commit ? finish_commit(step) : sign(step);
    // A proposal gets its number even if the victim goes on to refuse it, so the numbers depend on
    // the script alone.
    if (step.body.as<Proposal>()) references_.push_back(proposal_ref(suite, content));
    if (step.unfitted == Unfitted::encryption) {
      const auto clear = seal_public(suite, epoch().context, epoch().own->secrets.membership, content);
      return encode_message(clear.value_or(PublicMessage{content, {}}));
    }

    PrivatePlaintext plaintext = pad_content(content, config.padding);
    const std::span<uint8_t> bytes = plaintext.content.writable();
    // Done after signing and before sealing, so the message still decrypts and the victim's checks
    // on the plaintext are reached. The first byte of tampering changes the last byte of the
    // plaintext.
    for (size_t i = 0; i < std::min(bytes.size(), step.tampering.size()); ++i) bytes.rbegin()[i] ^= step.tampering[i];
    return encode_message(seal_private(suite, epoch().own->secrets.sender_data, step.sender, key_for(step), plaintext));
  }

 private:
  const Epoch& epoch() const { return epoch_of(victim_); }

  AuthenticatedContent sign(const Step& step) const {
    // With Unfitted::signature the victim's own key signs in the sender's name. A blank sender has
    // no leaf, and signer_of then answers the outsider's key.
    const LeafNode* signer =
        step.unfitted == Unfitted::signature ? epoch().tree.leaf(epoch().own->leaf) : epoch().tree.leaf(step.sender);
    const WireFormat format = step.unfitted == Unfitted::encryption ? PublicMessage::tag : PrivateMessage::tag;
    return sign_content(cast().signer_of(signer), step.sender, epoch().context, format, step.body);
  }

  void sign_leaves(Proposal& proposal, const Step& step) const {
    if (step.unfitted == Unfitted::leaf_signatures) return;
    if (auto* add = proposal.as<Add>()) cast().sign(add->key_package);
    // An Update's leaf is signed together with the group and the sender's place in it, unlike the
    // leaf of a key package.
    if (auto* update = proposal.as<Update>()) cast().sign(update->leaf_node, {epoch().context.group_id, step.sender});
  }

  std::vector<SentProposal> finish_proposals(Step& step) const {
    std::vector<SentProposal> proposals;
    for (auto& entry : step.body.as<Commit>()->proposals) {
      if (auto* by_value = entry.as<ByValue>()) {
        sign_leaves(by_value->proposal, step);
        proposals.push_back({step.sender, by_value->proposal});
        continue;
      }
      Bytes& reference = entry.as<ByReference>()->reference;
      // With two proposals sent, {1} becomes the hash of the second, while {2} stays as it is and
      // refers to nothing.
      if (reference.size() == 1 && reference[0] < references_.size()) reference = references_[reference[0]];
      // Looked up in the victim's store, so a proposal that was refused is missing here; the
      // Commit is still sent with its reference.
      if (const auto sent = load_proposal(victim_.store(), epoch(), reference)) proposals.push_back(*sent);
    }
    return proposals;
  }

  // Keeps the path's leaf, and gives it the keys, ciphertexts and hash that the tree calls for. Answers the commit
  // secret.
  static Secret finish_path(UpdatePath& path, Proposed& next, const Step& step) {
    // The path goes out as the input gave it, with only its leaf signed, and adds an empty commit
    // secret.
    if (step.unfitted == Unfitted::path) {
      cast().sign(path.leaf_node, {next.context.group_id, step.sender});
      return {};
    }
    // The order matters: the leaf enters the tree, the keys above it are renewed, the tree is
    // hashed, and only then are the secrets encrypted, under a context that holds that hash.
    next.tree.set_leaf(step.sender, path.leaf_node);
    PathSecrets secrets =
        refresh_path(next.tree, step.sender, cast().signer_of(&path.leaf_node), next.context.group_id);
    // The public keys in the tree stay those of the real secrets, so what the members decrypt no
    // longer leads to them.
    if (step.unfitted == Unfitted::path_secrets) {
      for (NodeSecret& each : secrets.path_secrets) each.secret = suite.zeros();
    }
    next.context.tree_hash = next.tree.hash();
    path = must(encrypt_path(next.tree, step.sender, secrets, next.context, next.added));
    return secrets.commit_secret;
  }

  AuthenticatedContent finish_commit(Step& step) const {
    auto next = apply_proposals(config, epoch(), step.sender, finish_proposals(step));
    // Proposals that cannot be applied lead to no next epoch to compute from, so the Commit is
    // sent as it stands for the victim to refuse.
    if (!next) return sign(step);
    std::optional<UpdatePath>& path = step.body.as<Commit>()->path;
    const Secret commit_secret = path ? finish_path(*path, *next, step) : suite.zeros();
    // Signed once the path is final. The transcript hash covers this signature and the
    // confirmation tag covers that hash, so the tag can only be added last.
    AuthenticatedContent content = sign(step);
    if (step.unfitted == Unfitted::confirmation_tag) return content;

    GroupContext& context = next->context;
    context.tree_hash = next->tree.hash();
    context.confirmed_transcript_hash = confirmed_transcript_hash(suite, epoch().interim_transcript_hash, content);
    content.confirmation_tag =
        confirmation_tag(joiner_secret(suite, epoch().own->secrets.init, commit_secret, context), context);
    return content;
  }

  // A key of zeros where there is none.
  MessageKey key_for(const Step& step) const {
    MessageKey none{.key = Secret(32), .nonce = Secret(12)};
    auto ratchet = load_ratchet(victim_.store(), epoch(), {step.sender, step.body.type()});
    if (!ratchet) return none;
    // A copy is advanced to learn the next generation, so that the ratchet itself can still give
    // any key. If the next is 3, skipping 2 gives 5, and skipping 4294967294 wraps around to 1.
    none.generation = must(Ratchet(*ratchet).take_next(suite)).generation + step.skipped_generations;
    return ratchet->take(suite, none.generation, config.ratchet).value_or(none);
  }

  Person& victim_;
  std::vector<Bytes> references_;
};

// The verdict is reached on a checkpoint first, and then for good.
bool deliver(Person& victim, ByteView message) {
  {
    // Puts the group and store back at the end of the block, so the decoding below starts from the
    // same state and must reach the same verdict.
    const Checkpoint before(victim);
    const auto heard = mls_decode(*victim.lobby, victim.identity, message);
    if (!heard) {
      // Such a message was decrypted before its text was found wanting, so its key is used up and
      // the store may differ.
      const bool is_spent = heard.error().text().contains("not valid chat JSON");
      expect(is_spent || before.nothing_changed(), "a refused message changes nothing");
      return false;
    }
  }
  must(mls_decode(*victim.lobby, victim.identity, message));
  expect(!mls_decode(*victim.lobby, victim.identity, message), "a message is accepted once");
  return true;
}

// Whoever is removed learns none of the next epoch's secrets, and so can check none.
void expect_acceptable(const Step& step, const Person& victim) {
  expect(step.unfitted != Unfitted::signature, "nobody writes in another's name");
  expect(step.unfitted != Unfitted::encryption, "nothing is accepted in the clear");
  const Commit* commit = step.body.as<Commit>();
  if (!commit || mls_was_removed(*victim.lobby)) return;
  expect(step.unfitted != Unfitted::confirmation_tag, "a Commit is confirmed");
  // Without a path there were no path secrets to spoil, so accepting the Commit is right.
  expect(step.unfitted != Unfitted::path_secrets || !commit->path, "a path secret leads to the path's keys");
}

bool play(Person& victim, const Script& script) {
  Forger forger(victim);
  bool all_accepted = true;
  // A refused step does not end the script; later ones are forged for the epoch that the victim is
  // still in.
  for (const Step& step : script) {
    if (mls_was_removed(*victim.lobby)) break;
    const bool accepted = deliver(victim, forger.forge(step));
    if (accepted) expect_acceptable(step, victim);
    all_accepted &= accepted;
  }
  return all_accepted;
}

}  // namespace

std::vector<Bytes> seeds() {
  constexpr LeafIndex first{0}, victim{1}, third{2}, last{6};
  const Epoch& epoch = epoch_of(cast().founder);
  const Proposal add = Add{must(decode<KeyPackage>(cast().outsider.key_package()))};
  const Proposal add_another = Add{must(decode<KeyPackage>(cast().other_outsider.key_package()))};
  const RequiredCapabilities required{{ExtensionType::ratchet_tree}, {ProposalType::add}, {CredentialType::basic}};
  const Proposal require = GroupContextExtensions{{{ExtensionType::required_capabilities, encode(required)}}};
  // Starts from the member's present leaf, so that its identity and signature key stay and only
  // the source and the encryption key are new.
  Update update{*epoch.tree.leaf(third)};
  update.leaf_node.source = FromUpdate{};
  update.leaf_node.encryption_key = suite.generate_key_pair().public_key;
  const Content chat = ApplicationData{write_chat_payload({.kind = "msg", .nick = "ann", .text = "hi"})};
  // Borrowed from a real Commit for its leaf; finish_path makes the rest anew for the Commit it
  // ends up in.
  const auto path = must(make_commit(config, epoch, cast().signer_of(epoch.tree.leaf(first)), require))
                        .content.content.body.as<Commit>()
                        ->path;
  const UpdatePath lasts_path{.leaf_node = *epoch.tree.leaf(last)};

  std::vector<Bytes> all{cast().founder.say("hi")};
  // Covers skipped and late messages, a path, the victim's removal, additions and references. In
  // the fourth script the two newcomers take leaves 7 and 8 after the seven members, so the second
  // can write from leaf 8.
  for (const Script& script : std::vector<Script>{
           {{.sender = first, .body = chat, .skipped_generations = 2}, {first, chat, {}, ~uint32_t{1}}},
           {{first, Commit{{ByValue{require}}, path}}},
           {{first, Commit{{ByValue{Remove{victim}}}, path}}},
           {{last, Commit{{ByValue{add}, ByValue{add_another}}, std::nullopt}}, {LeafIndex{8}, chat}},
           {{third, Proposal(update)},
            {first, Proposal(Remove{LeafIndex{3}})},
            {last, Commit{{ByReference{{0}}, ByReference{{1}}, ByValue{add}}, lasts_path}}},
       }) {
    all.push_back(seed_of(script));
  }
  return all;
}

bool run(ByteView input) {
  Person& victim = cast().member;
  // Spans the whole input, including the commit that expect_sound_group makes, so the shared cast
  // is back as it was for the next one.
  const Checkpoint before(victim);
  const uint64_t first_epoch = mls_epoch(*victim.lobby);
  const auto script = decode<Script>(input);
  const bool accepted = script ? play(victim, *script) : deliver(victim, input);
  if (mls_epoch(*victim.lobby) != first_epoch) expect_sound_group(victim);
  return accepted;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  return mutate<Script>(data, size, max_size, seed);
}

}  // namespace mirelan::fuzz
