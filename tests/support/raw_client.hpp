// Speaks to a relay request by request and applies nothing: a stranger, or a member who misbehaves. All calls block.
#pragma once

#include <optional>
#include <string>

#include "async/runtime.hpp"
#include "identity.hpp"
#include "support/results.hpp"
#include "wire/client_msg.hpp"
#include "wire/link.hpp"
#include "wire/server_msg.hpp"

namespace mirelan::test {

// The login that answers a challenge.
client_msg::Auth sign_challenge(const Identity& identity, ByteView nonce);

class RawClient {
 public:
  explicit RawClient(std::string_view nick = "mallory") : identity(must(create_identity(nick))) {}
  // The same account, with a key store of its own.
  explicit RawClient(const RawClient& twin) : identity(must(restore_identity(stored_identity(twin.identity), {}))) {}

  // Opens a new link and logs in. Claims no nick and publishes no key package.
  Result<server_msg::Authed> connect(const std::string& address, const std::string& pin,
                                     async::Duration deadline = default_link_deadline);

  // The next message, of whatever kind: an Error or a push too.
  Result<ServerMsg> request(const ClientMsg& message);
  Result<ServerMsg> receive();

  Identity identity;
  const std::string account = own_account_id(identity);

 private:
  async::Runtime runtime_{1};
  std::optional<Link> link_;
};

}  // namespace mirelan::test
