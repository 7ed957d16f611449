// A conversation among honest members, on a network that repeats, reorders and damages.
#include <numeric>

#include "mls/framing.hpp"
#include "mls/group_storage.hpp"
#include "mls/key_package.hpp"
#include "mls/person.hpp"

namespace mirelan::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using Conversation = ThreeMembers;

// In seconds, 84 days. It has to match what a new key package is given, because the tests below
// step exactly onto its last second and one beyond.
constexpr uint64_t lifetime = 7'257'600;

size_t stored_size(const mls::KeyStore& store) {
  size_t size = 0;
  for (const auto& [key, value] : store.pairs()) size += key.size() + value.size();
  return size;
}

// Both the object form and the array form are read, but the object form is what gets written, with
// its members in a fixed order. Unknown members are dropped, and a file that is null counts as no
// file.
TEST(ChatPayload, HasAFileMemberOnlyWithAFile) {
  constexpr std::string_view line = R"({"kind":"msg","nick":"al","text":"hi","ts":7})";
  EXPECT_EQ(text_of(write_chat_payload(must(read_chat_payload(bytes_of(line))))), line);
  for (const std::string_view same :
       {R"({"ts":7,"x":[1],"file":null,"text":"hi","nick":"al","kind":"msg"} )", R"(["msg","al","hi",7])"}) {
    EXPECT_EQ(text_of(write_chat_payload(must(read_chat_payload(bytes_of(same))))), line);
  }
  EXPECT_TRUE(read_chat_payload(bytes_of(std::string(R"(["msg","al","hi",7,null])") + " \n\t\r")));
  // The outer object is the first level, so the brackets make up depth - 1 of them: nested(128)
  // has 127 and is still read, nested(129) has 128 and is refused.
  const auto nested = [](size_t depth) {
    return fmt::format(R"({{"kind":"msg","nick":"al","text":"hi","ts":7,"x":{}{}}})", std::string(depth - 1, '['),
                       std::string(depth - 1, ']'));
  };
  EXPECT_TRUE(read_chat_payload(bytes_of(nested(128))));
  for (const std::string& bad : std::vector<std::string>{
           R"({"kind":"msg","nick":"al","text":"hi"})", R"(["msg","al","hi",-7])", R"(["file","al","hi",7,{"id":"1"}])",
           R"(["msg","al","hi",7.5])", R"(["msg","al","hi","7"])",
           R"({"kind":"msg","kind":"msg","nick":"al","text":"hi","ts":7})", R"(["msg","al","hi",7,null,null])",
           R"(["msg","al","hi",7]x)", nested(129)}) {
    EXPECT_FALSE(read_chat_payload(bytes_of(bad))) << bad;
  }
}

TEST_F(Conversation, AMessageArrivesPaddedAndUnderItsSendersAccount) {
  const FileMeta file{.id = "1", .name = "a.txt", .size = 3, .key = SecretText("00")};
  // Bob writes "alice" as his nick. The receiver must go by the account of the sending member,
  // which a nick cannot change.
  const Bytes sent = must(mls_encrypt_chat(*bob.lobby, bob.identity, {.kind = "file", .nick = "alice", .file = file}));
  // Padding fills the content up to a multiple of 256 bytes, so a ciphertext is 272 or 528 bytes
  // long and tells little about the length of the text.
  EXPECT_EQ(must(mls::decode_message(sent)).as<mls::PrivateMessage>()->ciphertext.size() % 256, 16);  // the tag

  const auto chat = std::get<incoming_mls::Chat>(must(mls_decode(*carol.lobby, carol.identity, sent)));
  EXPECT_EQ(chat.sender, bob.account);
  EXPECT_TRUE(chat.payload.file == file);
  EXPECT_EQ(mls_member_key(*carol.lobby, chat.sender), bob.identity.keys.public_);
  EXPECT_EQ(bob.hear(sent), "mls: process: the message is our own");
}

// Hearing message 7 first leaves 0 to 6 behind, of which the newest five, 2 to 6, can still be
// read. Of the four refused below, 1 lay outside that reach, while 2, 4 and 7 had been heard.
TEST_F(Conversation, EachKeyWorksOnceAndOnlyFiveWaitForLateMessages) {
  std::vector<Bytes> sent;
  for (int i = 0; i < 8; ++i) sent.push_back(alice.say(std::to_string(i)));
  EXPECT_EQ(bob.hear(sent[7]), "7");
  EXPECT_EQ(bob.hear(sent[4]), "4");
  // The restart shows that the waiting keys outlast the running client.
  bob.restart();
  EXPECT_EQ(bob.hear(sent[2]), "2");
  for (const int gone : {1, 2, 4, 7})
    EXPECT_THAT(bob.hear(sent[gone]), HasSubstr("a repeat, or came too late")) << gone;

  alice.restart();
  // The reach goes by generation, not by how many keys are left. Once 10 is heard it begins at 5,
  // so 3 is gone although no more than 3, 5 and 6 were still waiting.
  for (int i = 8; i < 11; ++i) EXPECT_EQ(bob.hear(alice.say("on")), "on");
  EXPECT_THAT(bob.hear(sent[3]), HasSubstr("came too late"));
  EXPECT_EQ(bob.hear(sent[5]), "5");
}

TEST_F(Conversation, AMessageMaySkipAThousandGenerations) {
  const mls::PrivatePlaintext unsent{.header = {.content_type = mls::ContentType::application}};
  // Sealing moves Alice's ratchet on even if nothing is sent. After this loop "near" has
  // generation 1000 and "far" 1001, while Bob still expects 0.
  for (int i = 0; i < 1000; ++i) must(alice.lobby->group.seal(alice.store(), unsent));
  const Bytes last_in_reach = alice.say("near");
  const Bytes beyond = alice.say("far");
  EXPECT_THAT(bob.hear(beyond), HasSubstr("too far ahead"));
  // Hearing "near" brings Bob to generation 1001, which puts "far" within reach. Its earlier
  // refusal must not have used up its key.
  EXPECT_EQ(bob.hear(last_in_reach), "near");
  EXPECT_EQ(bob.hear(beyond), "far");
}

TEST_F(Conversation, ADamagedMessageChangesNothing) {
  // Both are made before Bob hears either, and the chat comes first: it belongs to the epoch that
  // the commit ends.
  const std::pair<Bytes, std::string> messages[] = {{alice.say("hi"), "hi"}, {alice.remove(carol), "commit"}};
  for (const auto& [message, expected] : messages) {
    const uint64_t revision = bob.store().revision();
    // Each of the first 100 bytes is damaged in turn, then one in every 97, which keeps a long
    // commit affordable.
    for (size_t at = 0; at < message.size(); at += at < 100 ? 1 : 97) {
      Bytes damaged = message;
      damaged[at] ^= 1;
      EXPECT_THAT(bob.hear(damaged), StartsWith("mls: ")) << at;
    }
    // An unchanged revision means that nothing was written. The sound message must then still
    // open, so no failed attempt has spent its key.
    EXPECT_EQ(bob.store().revision(), revision);
    EXPECT_EQ(bob.hear(message), expected);
  }
}

TEST_F(Conversation, APayloadThatIsNoChatIsUsedUp) {
  const Bytes sent =
      must(alice.lobby->group.encrypt(alice.store(), *alice.identity.provider.signing_key, bytes_of("{}")));
  // The message decrypts before its payload is found to be no chat, so its key is spent and a
  // second delivery counts as a repeat.
  EXPECT_EQ(bob.hear(sent), "application payload was not valid chat JSON");
  EXPECT_THAT(bob.hear(sent), HasSubstr("a repeat"));
}

// Carol's two messages are made in the epoch that Alice's first commit ends, and Alice's second
// commit belongs to the one after it. Bob hears that second commit too early, then Carol's too
// late, and both get the same word. Her late chat fails too, but its error must not contain that
// word.
TEST_F(Conversation, OnlyAHandshakeOfAnotherEpochIsCalledWrongEpoch) {
  const Bytes crossing_chat = carol.say("late");
  const Bytes crossing_commit = carol.remove(alice);
  const Bytes first = alice.admit(dave);
  const Bytes second = alice.remove(dave);
  EXPECT_THAT(bob.hear(second), HasSubstr("WrongEpoch"));
  EXPECT_EQ(bob.hear(first), "commit");
  EXPECT_THAT(bob.hear(crossing_commit), HasSubstr("WrongEpoch"));
  EXPECT_THAT(bob.hear(crossing_chat), testing::AllOf(StartsWith("mls: process: "), Not(HasSubstr("WrongEpoch"))));
  // Refusing this commit when it came too early did not spoil it.
  EXPECT_EQ(bob.hear(second), "commit");
}

TEST_F(Conversation, AStagedChangeCountsOnlyOnceItIsMerged) {
  // Staging yields the commit and the welcome but leaves the member list alone, so dropping the
  // change needs no undoing.
  const StagedChange dropped = must(mls_add_member(*alice.lobby, alice.identity, dave.key_package(), now));
  alice.restart();
  EXPECT_THAT(mls_member_accounts(*alice.lobby), ElementsAre(alice.account, bob.account, carol.account));
  EXPECT_EQ(bob.hear(alice.say("as before")), "as before");

  EXPECT_EQ(bob.hear(alice.remove(carol)), "commit");
  // The dropped change was built on the epoch before Carol was removed, and merging it now would
  // bring back a state the others have left.
  EXPECT_THAT(error_of(mls_merge(*alice.lobby, alice.identity, dropped)), StartsWith("mls: merge add: WrongEpoch"));
  EXPECT_THAT(mls_member_accounts(*alice.lobby), ElementsAre(alice.account, bob.account));
}

TEST_F(Conversation, AStagedWelcomeTouchesNothingAndIsJoinedOnce) {
  // Dave starts a group of his own under the same id, so Bob is invited to a lobby that would take
  // the place of the one he is in.
  dave.create();
  const Bytes welcome = must(mls_add_member(*dave.lobby, dave.identity, bob.key_package(), now)).welcome;
  const uint64_t revision = bob.store().revision();
  const StagedWelcome staged = must(mls_stage_welcome(bob.identity, welcome));
  EXPECT_EQ(bob.store().revision(), revision);
  EXPECT_EQ(mls_group_id(staged), lobby_id);
  EXPECT_THAT(mls_member_accounts(staged), ElementsAre(dave.account, bob.account));
  // While the welcome is merely staged, Bob still reads the old lobby's messages.
  EXPECT_EQ(bob.hear(alice.say("still ours")), "still ours");

  bob.restart();
  bob.join(welcome);
  // A new group starts at epoch 0 and the commit that added Bob made it 1.
  EXPECT_EQ(mls_epoch(*bob.lobby), 1);
  // Joining uses up the key package, so neither the value staged earlier nor the same welcome read
  // again can be joined a second time.
  EXPECT_THAT(error_of(mls_join(bob.identity, "#lobby", staged)), StartsWith("mls: join group: "));
  EXPECT_THAT(error_of(mls_stage_welcome(bob.identity, welcome)), StartsWith("mls: staged welcome: "));
}

TEST_F(Conversation, AGroupThatWasReplacedOrDeletedHasNoKeys) {
  // A copy from before the group is created anew under the same id. It still holds the old state
  // in memory, but the store no longer backs it, and so it may neither encrypt nor merge.
  ConversationGroup superseded = *alice.lobby;
  const StagedChange change = must(mls_remove_member(superseded, alice.identity, bob.account));
  alice.create();
  EXPECT_THAT(error_of(mls_encrypt_chat(superseded, alice.identity, {})), HasSubstr("replaced or deleted"));
  EXPECT_THAT(error_of(mls_merge(superseded, alice.identity, change)), HasSubstr("replaced or deleted"));

  const Bytes other_id = channel_group_id_v1("#other");
  must(mls_create_group(alice.identity, "#other", other_id, now));
  mls_delete_group(alice.identity, lobby_id);
  EXPECT_FALSE(must(mls_load_group(alice.identity, "#lobby", lobby_id)));
  EXPECT_TRUE(must(mls_load_group(alice.identity, "#other", other_id)));
  mls_delete_group(alice.identity, other_id);
  // With both groups deleted, not one entry may be left behind.
  EXPECT_TRUE(alice.store().pairs().empty());
}

TEST_F(Conversation, ARemovedMemberKeepsOnlyWhoStayed) {
  EXPECT_EQ(error_of(mls_remove_member(*alice.lobby, alice.identity, alice.account)), "use leave to remove yourself");
  EXPECT_EQ(error_of(mls_remove_member(*alice.lobby, alice.identity, dave.account)), "member not found");

  EXPECT_EQ(bob.hear(alice.remove(bob)), "commit");
  bob.restart();
  EXPECT_TRUE(mls_was_removed(*bob.lobby));
  // The one entry left is enough to list who stayed, but not to encrypt or to remove anyone.
  EXPECT_EQ(bob.store().pairs().size(), 1);
  EXPECT_THAT(mls_member_accounts(*bob.lobby), ElementsAre(alice.account, carol.account));
  EXPECT_THAT(error_of(mls_encrypt_chat(*bob.lobby, bob.identity, {})), StartsWith("mls: encrypt: "));
  EXPECT_THAT(error_of(mls_remove_member(*bob.lobby, bob.identity, alice.account)), StartsWith("mls: remove: "));
}

TEST_F(Conversation, EachKindOfMessageHasItsOwnDoor) {
  const StagedChange change = must(mls_add_member(*alice.lobby, alice.identity, dave.key_package(), now));
  EXPECT_EQ(bob.hear(change.welcome), "welcome must be joined, not processed");
  EXPECT_EQ(bob.hear(mls::encode_message(mls::GroupInfo{})), "unsupported MLS message");
  EXPECT_THAT(bob.hear({}), StartsWith("mls: message decode: "));
  EXPECT_EQ(error_of(mls_stage_welcome(dave.identity, change.commit)), "expected MLS welcome");
  EXPECT_THAT(error_of(mls_stage_welcome(dave.identity, {})), StartsWith("mls: welcome decode: "));
  // This Welcome is empty apart from its suite, so the suite has to be refused before the contents
  // are looked at.
  EXPECT_EQ(error_of(mls_stage_welcome(dave.identity, mls::encode_message(mls::Welcome{.cipher_suite = 1}))),
            "refusing non-category-5 MLS group");
}

TEST_F(Conversation, AKeyPackageIsGoodForItsSuiteAndItsLifetime) {
  Bytes package = dave.key_package();
  const PeerKeyPackage peer = must(check_peer_key_package(package, now));
  EXPECT_EQ(peer.identity, dave.account);
  EXPECT_EQ(peer.signature_key, dave.identity.keys.public_);
  // The range includes both ends. It opens an hour before the package was made, which leaves room
  // for clocks that disagree, and one second outside either end is refused.
  for (const uint64_t time : {now - 3600, now + lifetime}) EXPECT_TRUE(check_peer_key_package(package, time));
  for (const uint64_t time : {now - 3601, now + lifetime + 1}) {
    EXPECT_THAT(error_of(check_peer_key_package(package, time)), StartsWith("mls: key package validate: "));
  }
  EXPECT_THAT(error_of(check_peer_key_package(concat(package, Bytes(1)), now)),
              StartsWith("mls: key package decode: "));
  EXPECT_EQ(error_of(mls_add_member(*alice.lobby, alice.identity, bob.key_package(), now)),
            "mls: add member: a member is in the group twice");

  package[2] = 0;  // the cipher suite
  // The change also breaks the package's signature, so these messages show that the suite is
  // checked first.
  EXPECT_EQ(error_of(check_peer_key_package(package, now)), "key package ciphersuite rejected");
  EXPECT_EQ(error_of(mls_add_member(*alice.lobby, alice.identity, package, now)),
            "refusing key package with weaker ciphersuite");
}

TEST_F(Conversation, ADamagedGroupDoesNotLoad) {
  using mls::StoredEpoch;
  // Each entry damages one part of a stored epoch. The group has three members at leaves 0 to 2,
  // so leaf 3 as one's own points at nobody.
  void (*const damages[])(StoredEpoch&) = {
      [](StoredEpoch& epoch) { epoch.context.group_id.pop_back(); },
      [](StoredEpoch& epoch) { epoch.interim_transcript_hash.resize(7); },
      [](StoredEpoch& epoch) { epoch.own->leaf = mls::LeafIndex{3}; },
      [](StoredEpoch& epoch) {
        epoch.nodes[0] = std::make_shared<const mls::Node>(mls::LeafNode{.credential = mls::X509Credential{}});
      },
  };
  // Key and value are copied, because the loop overwrites this very entry. Each damage therefore
  // starts from the sound epoch and not from the last damaged one.
  const auto [key, sound] = *bob.store().pairs().begin();
  for (const auto damage : damages) {
    auto epoch = must(mls::decode<StoredEpoch>(sound));
    damage(epoch);
    bob.store().put(key, mls::encode_secret(epoch));
    EXPECT_THAT(error_of(mls_load_group(bob.identity, "#lobby", lobby_id)), HasSubstr("is damaged"));
  }
}

TEST_F(Conversation, ADamagedKeyForALateMessageIsNotUsed) {
  const Bytes late = alice.say("late");
  // The first key lacks its nonce and the second lacks its key.
  for (const mls::MessageKey& key : {mls::MessageKey{.key = Secret(32)}, mls::MessageKey{.nonce = Secret(12)}}) {
    // The ratchet says that generation 1 comes next, so Alice's message of generation 0 must be
    // opened with the waiting key, which is the damaged one.
    const auto ratchet = must(mls::decode<mls::Ratchet>(mls::encode(Secret(64), uint32_t{1}, std::vector{key})));
    mls::store_ratchet(bob.store(), bob.lobby->group.state(), {{}, mls::ContentType::application}, ratchet);
    EXPECT_THAT(bob.hear(late), HasSubstr("is damaged"));
  }
}

TEST_F(Conversation, TheKeyStoreStaysSmall) {
  dave.key_package();
  EXPECT_LT(stored_size(dave.store()), 1024);
  // At this second the first package is still valid, so there are two. One second later it has
  // expired and is dropped as the third is added, which leaves two again.
  must(build_key_package(dave.identity, now + lifetime));
  EXPECT_EQ(dave.store().keys_with_prefix(bytes_of("mls/key-package/")).size(), 2);
  must(build_key_package(dave.identity, now + lifetime + 1));
  EXPECT_EQ(dave.store().keys_with_prefix(bytes_of("mls/key-package/")).size(), 2);

  // A copy, to be compared with the store after one message.
  const mls::KeyStore before = bob.store();
  EXPECT_EQ(bob.hear(alice.say("hi")), "hi");
  EXPECT_GT(bob.store().revision(), before.revision());
  size_t written = 0;
  // Counts the values that changed. Every key must have been there before, as the lookup is
  // dereferenced. Fewer than 100 bytes means that a chat does not write the whole group again.
  for (const auto& [key, value] : bob.store().pairs()) written += value == *before.get(key) ? 0 : value.size();
  EXPECT_THAT(written, testing::AllOf(testing::Gt(0), testing::Lt(100)));
}

TEST_F(Conversation, OnlyTheNewestUnusedKeyPackagesAreKept) {
  std::vector<Bytes> made;
  const auto make = [&](uint64_t time) {
    const auto package = must(mls::decode<mls::KeyPackage>(must(build_key_package(dave.identity, time))));
    made.push_back(mls::key_package_ref(conversation_config().suite, package));
  };
  const auto held = [&] {
    std::vector<size_t> found;
    for (size_t index = 0; index < made.size(); ++index) {
      if (mls::find_key_package(dave.store(), made[index])) found.push_back(index);
    }
    return found;
  };
  // Of 40 packages the newest 32 are numbers 8 to 39.
  const auto newest = [&](size_t count) {
    std::vector<size_t> indices(count);
    std::iota(indices.begin(), indices.end(), made.size() - count);
    return indices;
  };
  // All are made in the same second, so their expiry cannot tell which is older; the order of
  // making has to be kept.
  for (uint64_t second = 0; second < 40; ++second) make(now);
  EXPECT_EQ(held(), newest(32));

  // A store from before the order was kept gives up the packages that expire first.
  for (uint64_t second = 1; second <= 32; ++second) make(now + second);
  // There are now 72 packages made, of which 40 to 71 are held. Without the order, number 40 goes
  // next because it expires first, and 41 to 72 remain.
  dave.store().erase(bytes_of("mls/key-package-order"));
  make(now + 33);
  EXPECT_EQ(held(), newest(32));
  EXPECT_EQ(dave.store().keys_with_prefix(bytes_of("mls/key-package/")).size(), 32);
}

// Each party gives out only the packages that were handed to it, so one that is handed many pushes out none of
// another's.
TEST_F(Conversation, EachPoolOfKeyPackagesKeepsItsNewestApart) {
  std::vector<std::pair<std::string, Bytes>> made;
  const auto make = [&](std::string pool) {
    const auto package = must(mls::decode<mls::KeyPackage>(must(build_key_package(dave.identity, now, pool))));
    made.emplace_back(std::move(pool), mls::key_package_ref(conversation_config().suite, package));
  };
  const auto held_of = [&](std::string_view pool) {
    return std::ranges::count_if(made, [&](const auto& each) {
      return each.first == pool && mls::find_key_package(dave.store(), each.second).has_value();
    });
  };
  // In the list of those made, 0 to 4 have no pool name, 5 to 36 belong to relay a and 37 to 76 to
  // relay b. Relay b gets eight too many and loses 37 to 44, all of them its own.
  for (int count = 0; count < 5; ++count) make("");
  for (int count = 0; count < 32; ++count) make("relay a");
  for (int count = 0; count < 40; ++count) make("relay b");
  EXPECT_EQ(held_of(""), 5);
  EXPECT_EQ(held_of("relay a"), 32);
  EXPECT_EQ(held_of("relay b"), 32);
  EXPECT_FALSE(mls::find_key_package(dave.store(), made[37].second)) << "the oldest of relay b's went";
  EXPECT_TRUE(mls::find_key_package(dave.store(), made[5].second)) << "the oldest of relay a's stayed";

  make("relay a");
  EXPECT_EQ(held_of("relay a"), 32);
  // The 33rd package of relay a pushes out the first of its own pool.
  EXPECT_FALSE(mls::find_key_package(dave.store(), made[5].second));
  EXPECT_EQ(held_of(""), 5);
}

}  // namespace
}  // namespace mirelan::test
