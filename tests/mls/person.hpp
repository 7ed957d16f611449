// Someone who takes part in one conversation, through the operations that the chat core uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversation/group.hpp"
#include "support/results.hpp"

namespace mirelan::test {

inline constexpr uint64_t now = 1'800'000'000;
inline const Bytes lobby_id = channel_group_id_v1("#lobby");

struct Person {
  Identity identity = must(create_identity("someone"));
  std::string account = own_account_id(identity);
  std::optional<ConversationGroup> lobby;

  mls::KeyStore& store() { return identity.provider.key_store; }
  Bytes key_package() { return must(build_key_package(identity, now)); }

  void create() { lobby = must(mls_create_group(identity, "#lobby", lobby_id, now)); }
  void join(ByteView welcome) {
    lobby = must(mls_join(identity, "#lobby", must(mls_stage_welcome(identity, welcome))));
  }

  // Nothing survives but what a vault would hold.
  void restart() {
    identity = must(restore_identity(stored_identity(identity), export_key_store(identity)));
    lobby = must(mls_load_group(identity, "#lobby", lobby_id));
  }

  // Both answer the Commit, which is for the caller to pass on.
  Bytes admit(Person& newcomer) {
    const StagedChange change = must(mls_add_member(*lobby, identity, newcomer.key_package(), now));
    must(mls_merge(*lobby, identity, change));
    newcomer.join(change.welcome);
    return change.commit;
  }
  Bytes remove(const Person& member) {
    const StagedChange change = must(mls_remove_member(*lobby, identity, member.account));
    must(mls_merge(*lobby, identity, change));
    return change.commit;
  }

  Bytes say(const std::string& text) {
    return must(mls_encrypt_chat(*lobby, identity, {.kind = "msg", .nick = identity.nick, .text = text, .ts = now}));
  }

  // The text of a chat message, "commit", "proposal", or the text of the failure.
  std::string hear(ByteView message) {
    const auto incoming = mls_decode(*lobby, identity, message);
    if (!incoming) return error_of(incoming);
    if (const auto* chat = std::get_if<incoming_mls::Chat>(&*incoming)) return chat->payload.text;
    if (std::holds_alternative<incoming_mls::CommitMerged>(*incoming)) return "commit";
    return std::holds_alternative<incoming_mls::ProposalStored>(*incoming) ? "proposal" : "ignored";
  }
};

// Alice, Bob and Carol in leaves 0, 1 and 2 of one group, and Dave outside it.
class ThreeMembers : public testing::Test {
 protected:
  ThreeMembers() {
    alice.create();
    alice.admit(bob);
    EXPECT_EQ(bob.hear(alice.admit(carol)), "commit");
  }

  Person alice, bob, carol, dave;
};

}  // namespace mirelan::test
