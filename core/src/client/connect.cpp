// Making, losing and leaving the link to a relay.
#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"
#include "client/saved_relays.hpp"
#include "wire/address.hpp"
#include "wire/invite.hpp"

namespace mirelan {

Task<Result<>> Client::connect(std::string addr, std::string server_name, std::optional<std::string> pin) {
  CO_TRY(co_await establish(std::move(addr), std::move(server_name), std::move(pin)));
  if (session_.holds_channel(default_channel) || session_.pending_joins.contains(default_channel)) {
    active_ = default_channel;
  }
  co_return ok();
}

// What the user gave is checked while the current link still stands, so that a mistyped address or pin does not end it.
Task<Result<>> Client::establish(std::string addr, std::string server_name, std::optional<std::string> pin) {
  CO_TRY(check_relay_address(addr));
  if (!pin && !vault_.pins.contains(addr)) {
    co_return fail("certificate pin required; pass the operator pin on first connect");
  }
  pin = ascii_lower(pin ? *pin : vault_.pins.at(addr));
  if (!is_pin(*pin)) co_return fail("certificate pin must be a SHA-512 hex digest");
  CO_TRY(check_saved_pin(vault_, addr, *pin));
  if (!is_server_name(server_name)) co_return fail("invalid server name");
  CO_TRY_ASSIGN(TlsConfig config, build_tls_config(*pin));
  CO_TRY(leave_link());

  link_.addr = addr;
  link_.state = LinkState::connecting;
  if (const Result<> logged_in = co_await log_in(std::move(config), addr, server_name, *pin); !logged_in) {
    link_.lose();  // rather than stay "connecting"
    co_return logged_in;
  }
  CO_TRY(co_await repeat_announcements());
  CO_TRY(skip_failure(co_await send_departures(), status_target, "could not leave"));
  CO_TRY(co_await claim_own_nick());
  CO_TRY(co_await resume_conversations());
  CO_TRY(co_await enter_default_channel());
  if (link_.relay_sync) CO_TRY(co_await sync());
  CO_TRY(save_if_dirty());
  if (!link_.connected()) co_return fail("not connected");
  co_return ok();
}

Task<Result<>> Client::log_in(TlsConfig config, std::string addr, std::string server_name, std::string pin) {
  CO_TRY_ASSIGN(Link link, co_await open_link(std::move(config), addr, server_name, services_.link_deadline));
  CO_TRY(enter_scope(pin));
  set_current_server(vault_, addr, pin);
  link_.stream = std::move(link);
  CO_TRY(save_if_dirty());
  co_return co_await link_.authenticate(identity_, session_, services_.reply_bounds,
                                        [this] { remember_conversations(); });
}

// A link that still stands is given up together with its queue. After one that was lost, the queue waits on.
Result<> Client::leave_link() {
  TRY(save_if_dirty());
  link_.loss_unreported = false;
  if (!link_.stream) return ok();
  connection_lost();
  drop_outbox();
  return ok();
}

// A refusal ends the session: connecting again would only be refused again.
Task<Result<>> Client::claim_own_nick() {
  const Result<> claimed = co_await tell(client_msg::ClaimNick{identity_.nick});
  if (!claimed && !link_.ends_operation(claimed.error())) std::ignore = disconnect();
  co_return claimed;
}

Task<Result<>> Client::resume_conversations() {
  CO_TRY(co_await publish_key_package());
  for (const auto& [group_id, name] : session_.group_ids_hex()) CO_TRY(co_await tell(client_msg::Subscribe{group_id}));
  for (const std::string& name : std::set(session_.pending_joins)) {
    const std::string group_id = to_hex(session_.channel_group_id(name));
    Result<> knocked = co_await tell(client_msg::Subscribe{group_id});
    if (knocked) knocked = co_await tell(client_msg::JoinRequest{group_id});
    CO_TRY(skip_failure(knocked, name, "could not join " + name));
  }
  if (link_.relay_sync) co_return co_await sync();
  co_return co_await tell(client_msg::FetchMailbox{});
}

Task<Result<>> Client::enter_default_channel() {
  Result<> entered = co_await enter_channel(default_channel);
  if (entered) entered = save_vault();
  if (entered || !link_.stream) co_return entered;
  push_system_line(LineKind::fail, status_target,
                   fmt::format("could not join {}: {}", default_channel, entered.error().text()));
  co_return ok();
}

Result<> Client::disconnect() {
  if (link_.connected() || !session_.groups.empty()) TRY(save_vault());
  link_.reconnect = link_.loss_unreported = false;
  connection_lost();
  drop_outbox();
  session_ = {.pin = session_.pin};
  active_ = status_target;
  return ok();
}

// The conversations and the queues stay, so that the next link goes on where this one broke.
void Client::connection_lost() {
  remember_conversations();
  link_.lose();
}

Task<> Client::reconnect_if_due() {
  if (!link_.reconnect_due(services_.steady_now()) || !vault_.server) co_return;

  const Result<> connected = co_await establish(*vault_.server, server_name_of(*vault_.server), std::nullopt);
  if (connected) {
    push_system_line(LineKind::sys, status_target, "reconnected");
    co_return;
  }
  connection_lost();
  link_.loss_unreported = false;
  // A refused nick has ended the attempts. Those that go on say why, once while the reason stays the same.
  const std::string why = connected.error().text();
  push_system_line(LineKind::fail, status_target, link_.reconnect ? "could not reconnect: " + why : why);
}

}  // namespace mirelan
