#include "client/relay_link.hpp"

#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan {
namespace {

constexpr auto reconnect_interval = std::chrono::seconds(3);

}  // namespace

Task<Result<ServerMsg>> RelayLink::read_frame() {
  CO_TRY_ASSIGN(const Bytes body, co_await mirelan::read_frame(*stream));
  CO_TRY_ASSIGN(const ByteView payload, unpad_frame(body));
  co_return parse_server_msg(payload);
}

void RelayLink::lose() {
  stream.reset();
  relay_sync = false;
  state = reconnect ? LinkState::reconnecting : LinkState::disconnected;
}

bool RelayLink::reconnect_due(std::chrono::steady_clock::time_point now) {
  if (!reconnect || (last_reconnect && now - *last_reconnect < reconnect_interval)) return false;
  last_reconnect = now;
  return true;
}

}  // namespace mirelan
