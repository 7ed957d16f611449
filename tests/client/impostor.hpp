// An account at the relay without a Client behind it. It has real keys and sends whatever it likes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "conversation/group.hpp"
#include "support/raw_client.hpp"
#include "support/test_relay.hpp"
#include "wire/direct_envelope.hpp"

namespace mirelan::test {

class Impostor {
 public:
  // Logs in, and neither claims a nick nor publishes a key package.
  explicit Impostor(const TestRelay& relay);
  // The same account, on another relay or beside the first, with groups of its own.
  Impostor(const TestRelay& relay, const Impostor& twin);

  std::string account() const { return raw_.account; }
  std::string fingerprint() const { return own_fingerprint(raw_.identity); }
  Bytes channel_id(std::string_view name) const { return channel_group_id_v2(pin_, name); }
  Bytes query_id(std::string_view peer) const { return dm_group_id_v2(pin_, account(), peer); }

  // A refusal ends the test.
  ServerMsg ask(const ClientMsg& request);
  void send(const std::string& to, const DirectEnvelope& envelope);

  // These two are in Base64. The Welcome is the last account's, to a new group that holds all of them.
  std::string new_key_package();
  std::string new_welcome(ByteView group_id, const std::vector<std::string>& accounts);

  // Opens a query as a peer does: the Welcome to the group of the two, then the envelope, under a nick or none.
  void open_query(const std::string& peer, const std::optional<std::string>& nick);

  void knock(std::string_view channel);
  // Publishes a key package, knocks on "#mirelan" and, once `admit` has run, joins it.
  void enter_default_channel(const std::function<void()>& admit);
  // Joins the group whose Welcome waits in the mailbox. The next two then write to it.
  void accept_welcome();
  // Takes in the commits that wait in the mailbox, so that what it says next is of the group's epoch.
  void catch_up();
  void say(const ChatPayload& payload);
  // What `say` would send, as the relay would hand it on, so that a test can put many in one answer.
  MailboxItem sealed_chat(const ChatPayload& payload);
  void remove(const std::string& member);

 private:
  void fan_out(ByteView message, std::string kind);

  std::string pin_;
  RawClient raw_;
  std::optional<ConversationGroup> group_;
};

}  // namespace mirelan::test
