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
  if (scope_.session.holds_channel(default_channel) || scope_.session.pending_joins.contains(default_channel)) {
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

// The relay comes into scope once it has taken the login, so that one that is not reached hides nothing of the one in
// scope, and nothing is kept under it.
Task<Result<>> Client::log_in(TlsConfig config, std::string addr, std::string server_name, std::string pin) {
  CO_TRY_ASSIGN(Link link, co_await open_link(std::move(config), addr, server_name, services_.link_deadline));
  CO_TRY(save_if_dirty());
  CO_TRY_ASSIGN(RelaySession staged, scope_.stage(identity_, pin, vault_.conversations));
  link_.stream = std::move(link);
  CO_TRY(co_await link_.authenticate(identity_, staged, services_.reply_bounds));
  for (const QueuedMessage& message : scope_.enter(std::move(staged), addr)) report_undelivered(message.place);
  set_current_server(vault_, addr, pin);
  dirty_ = true;
  co_return save_if_dirty();
}

// A link that still stands is given up together with its queue. After one that was lost, the queue waits on.
Result<> Client::leave_link() {
  TRY(save_if_dirty());
  link_.loss_unreported = false;
  if (!link_.stream) return ok();
  link_.lose();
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
  for (const auto& [group_id, name] : scope_.session.group_ids_hex())
    CO_TRY(co_await tell(client_msg::Subscribe{group_id}));
  for (const std::string& name : std::set(scope_.session.pending_joins)) {
    const std::string group_id = to_hex(scope_.session.channel_group_id(name));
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
  if (link_.connected() || !scope_.session.groups.empty()) TRY(save_vault());
  link_.reconnect = link_.loss_unreported = false;
  link_.lose();
  drop_outbox();
  scope_.unload();
  active_ = status_target;
  return ok();
}

// The conversations and the queues stay, so that the next link goes on where the lost one broke.
Task<> Client::reconnect_if_due() {
  const SavedServer* const relay = relay_to_reconnect(vault_, scope_.pin(), scope_.addr());
  if (!relay || !link_.reconnect_due(services_.steady_now())) co_return;

  const Result<> connected = co_await establish(relay->addr, server_name_of(relay->addr), relay->pin);
  if (connected) {
    push_system_line(LineKind::sys, status_target, "reconnected");
    co_return;
  }
  link_.lose();
  link_.loss_unreported = false;
  // A refused nick has ended the attempts. Those that go on say why, once while the reason stays the same.
  const std::string why = connected.error().text();
  push_system_line(LineKind::fail, status_target, link_.reconnect ? "could not reconnect: " + why : why);
}

}  // namespace mirelan
