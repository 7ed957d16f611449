/*
 * Runs the relay's side of one link, from the challenge through a loop of requests and replies.
 * Messages travel as JSON in padded frames, and a Visit ties the link to the shared rules for as
 * long as it lives.
 */
#include "relay/conversation.hpp"

#include "base/hex.hpp"
#include "crypto/random.hpp"
#include "json/codec.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan::relay {
namespace {

constexpr size_t nonce_size = 32;

Task<Result<>> send(Link& link, const ServerMsg& message) {
  CO_TRY_ASSIGN(const Bytes body, pad_frame(bytes_of(write_server_msg(message))));
  co_return co_await write_frame(link, body);
}

}  // namespace

// The nonce is declared before the link id, so it is already filled when the relay opens the link
// with it.
Visit::Visit(Relay& relay, Clock clock)
    : relay_(relay), clock_(std::move(clock)), nonce_(crypto::random_bytes(nonce_size)), link_(relay.open(nonce_)) {}

ServerMsg Visit::challenge() const { return server_msg::Challenge{to_hex(nonce_)}; }

Result<ServerMsg> Visit::answer(ClientMsg request) {
  auto reply = relay_.handle(link_, std::move(request), clock_());
  if (!reply) return fail("the account has logged in on another link");
  return *std::move(reply);
}

std::string write_server_msg(const ServerMsg& message) { return json::write(message); }

Task<Result<ClientMsg>> receive_request(Link& link) {
  CO_TRY_ASSIGN(const Bytes body, co_await read_frame(link));
  // The payload is only a view, so the body has to outlive the parse.
  CO_TRY_ASSIGN(const ByteView payload, unpad_frame(body));
  co_return json::read<ClientMsg>(text_of(payload));
}

// The loop has no ordinary exit, and reads no further request until the last one is answered.
Task<Result<>> converse(Link& link, Visit& visit) {
  CO_TRY(co_await send(link, visit.challenge()));
  while (true) {
    CO_TRY_ASSIGN(ClientMsg request, co_await receive_request(link));
    CO_TRY_ASSIGN(const ServerMsg reply, visit.answer(std::move(request)));
    CO_TRY(co_await send(link, reply));
  }
}

}  // namespace mirelan::relay
