// Logins, nicks, key packages and attachments.
#include "base/hex.hpp"
#include "rules_fixture.hpp"
#include "support/raw_client.hpp"

namespace mirelan::test {
namespace {

using namespace client_msg;
using testing::HasSubstr;

struct Accounts : testing::Test {
  // The limits are so low that a few requests reach them: alice and bob fill the two accounts.
  // world is declared before them because they are built on it.
  World world{{.accounts = 2, .channels = 1, .key_packages = 2, .attachments_size = 10}};
  Person alice{world, "alice"};
  Person bob{world, "bob"};
};

TEST_F(Accounts, ALoginMustSignThisLinksNonceWithItsOwnKey) {
  const Bytes nonce = to_bytes("this link");
  const Auth good = sign_challenge(alice.identity, nonce);
  // In turn: the wrong nonce, another's signature under alice's key, no signature, a key that is
  // not hex, and one that is hex but too short. All get the same answer, and the link stays open
  // for the right login.
  const Auth bad[] = {
      sign_challenge(alice.identity, bytes_of("another link")),
      {good.public_key, sign_challenge(bob.identity, nonce).signature},
      {good.public_key, ""},
      {"zz", good.signature},
      {"00", good.signature},
  };
  alice.link = world.relay.open(nonce);
  for (const Auth& login : bad) {
    EXPECT_EQ(alice.tell(login), "authentication failed");
    EXPECT_EQ(alice.tell(FetchMailbox{}), "not authenticated");
  }
  EXPECT_EQ(alice.ask<server_msg::Authed>(good).account_id, alice.account);
  EXPECT_EQ(alice.tell(sign_challenge(bob.identity, nonce)), "already authenticated");
  EXPECT_EQ(bob.ask<server_msg::Account>(LookupAccount{alice.account}).public_key, good.public_key);
}

TEST_F(Accounts, ANewLoginClosesTheEarlierLink) {
  const relay::LinkId earlier = alice.link;
  alice.connect();
  EXPECT_FALSE(world.relay.handle(earlier, Ping{}, world.now));
  // The close of the old link may be noticed only after the new login. It must not end the new
  // link, as the Pong shows.
  world.relay.close(earlier);
  EXPECT_EQ(alice.ask(Ping{}).debug_text(), "Pong");
}

TEST_F(Accounts, ANickStaysWithItsOwnerUntilItTakesAnother) {
  EXPECT_EQ(alice.tell(ClaimNick{"connection"}), "ok");
  EXPECT_EQ(alice.tell(ClaimNick{"connection"}), "ok");
  alice.disconnect();
  // The nick stays taken while its owner is offline. It is also a word that can mark an error as a
  // broken link, so the refusal must not be mistaken for one.
  const std::string refusal = bob.tell(ClaimNick{"connection"});
  EXPECT_THAT(refusal, HasSubstr("already in use"));
  EXPECT_FALSE(is_connection_error(AppError::msg(refusal)));
  EXPECT_EQ(bob.ask<server_msg::NickAccount>(LookupNick{"connection"}).account_id, alice.account);

  alice.connect();
  alice.tell(ClaimNick{"alice"});
  EXPECT_EQ(bob.ask(LookupNick{"connection"}).debug_text(), "Ok");
  EXPECT_THAT(bob.tell(LookupNick{""}), HasSubstr("nick must be"));
  EXPECT_THAT(bob.tell(ClaimNick{"#a"}), HasSubstr("nick must be"));
  EXPECT_EQ(bob.tell(ClaimNick{"connection"}), "ok");
}

TEST_F(Accounts, EachKeyPackageIsHandedOutOnceNewestFirst) {
  // Two packages are kept, so the third pushes out "forgotten". The oversized one is refused and
  // pushes out nothing.
  for (const char* package : {"forgotten", "older", "newer"}) alice.tell(PublishKeyPackage{package});
  EXPECT_EQ(alice.tell(PublishKeyPackage{std::string(70'000, 'A')}), "key package too large");
  EXPECT_EQ(bob.ask<server_msg::KeyPackage>(FetchKeyPackage{alice.account}).package, "newer");
  EXPECT_EQ(bob.ask<server_msg::KeyPackage>(FetchKeyPackage{alice.account}).package, "older");
  EXPECT_EQ(bob.tell(FetchKeyPackage{alice.account}), "that account has no key package left");
  EXPECT_EQ(bob.tell(FetchKeyPackage{"nobody"}), "no such account");
}

TEST_F(Accounts, AccountsAndChannelsAreBounded) {
  alice.create("#one");
  EXPECT_THAT(alice.tell(RegisterGroup{channel_id("#two"), "#two", true}), HasSubstr("no room"));
  // A refused newcomer does not spoil the link, and an account that already exists needs no new
  // place.
  bob.link = world.relay.open({});
  EXPECT_THAT(bob.tell(sign_challenge(must(create_identity("third")), {})), HasSubstr("no room"));
  EXPECT_EQ(bob.tell(sign_challenge(bob.identity, {})), "ok");
}

TEST_F(Accounts, AnAttachmentIsWrittenOnceInOrderAndByOneAccount) {
  EXPECT_EQ(alice.tell(PutBlob{"id", 1, false, "b"}), "unexpected attachment chunk");
  EXPECT_EQ(alice.tell(PutBlob{"id", 0, false, "a"}), "ok");
  EXPECT_EQ(bob.tell(GetBlob{"id", 0}), "no such attachment");
  // A refused chunk changes nothing: the upload goes on waiting for chunk 1 from alice, and takes
  // it below. After the last chunk nothing more is accepted.
  EXPECT_EQ(bob.tell(PutBlob{"id", 1, true, "forged"}), "unexpected attachment chunk");
  EXPECT_EQ(alice.tell(PutBlob{"id", 2, true, "c"}), "unexpected attachment chunk");
  EXPECT_EQ(alice.tell(PutBlob{"id", 1, true, "b"}), "ok");
  EXPECT_EQ(alice.tell(PutBlob{"id", 2, true, "c"}), "unexpected attachment chunk");

  EXPECT_EQ(bob.ask(GetBlob{"id", 0}).debug_text(), R"(BlobChunk { blob_id: "id", seq: 0, last: false, data: "a" })");
  EXPECT_EQ(bob.ask(GetBlob{"id", 1}).debug_text(), R"(BlobChunk { blob_id: "id", seq: 1, last: true, data: "b" })");
  EXPECT_EQ(bob.tell(GetBlob{"id", 2}), "no such attachment");
}

TEST_F(Accounts, TheOldestAttachmentsMakeRoom) {
  // Three times 4 bytes would make 12 where 10 are allowed, so the first goes and 8 remain. The 13
  // bytes of "huge" would not fit even alone, and are refused.
  for (const char* id : {"first", "second", "third"}) EXPECT_EQ(alice.tell(PutBlob{id, 0, true, "data"}), "ok");
  EXPECT_EQ(bob.tell(GetBlob{"first", 0}), "no such attachment");
  EXPECT_EQ(bob.tell(GetBlob{"second", 0}), "ok");
  EXPECT_EQ(alice.tell(PutBlob{"huge", 0, true, "more than all"}), "no room for the attachment");
}

}  // namespace
}  // namespace mirelan::test
