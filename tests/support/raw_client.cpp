/*
 * Opens a link, answers the relay's challenge and then exchanges messages, each call blocking on
 * the client's own runtime. `request` takes whatever message comes next as the reply, while
 * `connect` fails unless a Challenge and then an Authed arrive.
 */
#include "support/raw_client.hpp"

#include "base/hex.hpp"
#include "wire/auth.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan::test {
namespace {

template <class Kind>
Result<Kind> expect(Result<ServerMsg> message) {
  // An Error from the relay ends up here as a failure too, with its text in the message.
  TRY(message);
  if (const Kind* kind = std::get_if<Kind>(&*message)) return *kind;
  return fail("unexpected {}", message->debug_text());
}

}  // namespace

client_msg::Auth sign_challenge(const Identity& identity, ByteView nonce) {
  const Bytes& key = identity.keys.public_;
  // The signature is made over the key's raw bytes; key and signature travel as hex.
  return {to_hex(key), to_hex(must(identity_sign(identity, auth_message(nonce, key))))};
}

Result<server_msg::Authed> RawClient::connect(const std::string& address, const std::string& pin,
                                              async::Duration deadline) {
  TRY_ASSIGN(TlsConfig config, build_tls_config(pin));
  TRY_ASSIGN(link_, runtime_.block_on(open_link(std::move(config), address, "localhost", deadline)));
  TRY_ASSIGN(const auto challenge, expect<server_msg::Challenge>(receive()));
  return expect<server_msg::Authed>(request(sign_challenge(identity, from_hex(challenge.nonce).value())));
}

Result<ServerMsg> RawClient::request(const ClientMsg& message) {
  TRY_ASSIGN(const Bytes body, pad_frame(bytes_of(write_client_msg(message))));
  // `value` throws if no link has been opened yet.
  TRY(runtime_.block_on(write_frame(link_.value(), body)));
  return receive();
}

Result<ServerMsg> RawClient::receive() {
  TRY_ASSIGN(const Bytes body, runtime_.block_on(read_frame(link_.value())));
  TRY_ASSIGN(const ByteView payload, unpad_frame(body));
  return parse_server_msg(payload);
}

}  // namespace mirelan::test
