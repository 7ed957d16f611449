// Lines, the stored history, the names shown for accounts, and the status.
#include <algorithm>
#include <ranges>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "client/client.hpp"
#include "json/reflect.hpp"

namespace mirelan {
namespace {

constexpr char waiting_text[] = "waiting for a keyholder to admit you";

bool is_waiting_line(const HistoryLine& line) { return line.kind == "sys" && line.text == waiting_text; }

// Much of what a system line says was chosen by somebody else: a topic, a name, a relay's error. Drawn on one line and
// without the marks that turn text around, none of it can pass for a notice of the client's own.
std::string one_line(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const Utf8Char next = first_char(text);
    text.remove_prefix(next.size);
    if (is_bidi_or_invisible(next.value)) continue;
    const bool breaks = is_control(next.value) || next.value == 0x2028 || next.value == 0x2029;
    shown += breaks ? std::string(" ") : to_utf8(next.value);
  }
  return shown;
}

}  // namespace

void Client::push_line(LineKind kind, std::string target, std::string nick, std::string text) {
  append_history({.kind = kind, .target = std::move(target), .nick = std::move(nick), .text = std::move(text)},
                 scope_.relay());
}

// In a conversation a failure stands for a message that could not be read, each one a line of its own. In the status
// view it is about a push that anybody can send again and again, and is stored once while it is the newest line.
void Client::push_system_line(LineKind kind, std::string target, std::string text) {
  text = one_line(text);
  if (kind == LineKind::fail && target == status_target) {
    const HistoryLine* newest = history_.newest_of(target, scope_.relay());
    if (newest && newest->kind == "fail" && newest->text == text) return;
  }
  push_line(kind, std::move(target), "*", std::move(text));
}

void Client::push_file_line(std::string target, std::string nick, const FileMeta& meta) {
  append_history({.kind = LineKind::file,
                  .target = std::move(target),
                  .nick = std::move(nick),
                  .text = meta.name,
                  .file_id = meta.id,
                  .file_name = meta.name,
                  .file_size = meta.size,
                  .mime = meta.mime},
                 scope_.relay());
}

void Client::push_waiting_line(const std::string& target) {
  const HistoryLine* newest = history_.newest_of(target, scope_.relay());
  if (!newest || !is_waiting_line(*newest)) push_system_line(LineKind::sys, target, waiting_text);
}

void Client::append_history(UiLine line, std::optional<std::string> relay) {
  line.ts = unix_now();
  if (line.kind != LineKind::topic) {
    // It stays so once the channel is left.
    if (took_part(relay, line.target)) history_.mark_taken_part(relay, line.target);
    history_.append({.target = line.target,
                     .nick = line.nick,
                     .text = line.text,
                     .ts = line.ts,
                     .kind = std::string(json::name_of(line.kind)),
                     .file_id = line.file_id,
                     .file_name = line.file_name,
                     .file_size = line.file_size,
                     .mime = line.mime,
                     .server = relay && relay == scope_.relay() ? scope_.addr() : std::nullopt,
                     .pin = std::move(relay)},
                    [this](const auto& of, std::string_view target) { return took_part(of, target); });
  }
  lines_.push_back(std::move(line));
  dirty_ = true;
}

// The lines stored under the relay in scope, or under none. A run of waiting lines shows as its first.
std::vector<HistoryLine> Client::history(std::string_view target) const {
  std::vector<HistoryLine> shown = history_.lines_of(target, scope_.relay());
  const auto repeats = [](const HistoryLine& earlier, const HistoryLine& line) {
    return is_waiting_line(earlier) && is_waiting_line(line);
  };
  shown.erase(std::ranges::unique(shown, repeats).begin(), shown.end());
  return shown;
}

// A channel held counts on the relay in scope, and so for the lines stored under no relay, which show there too.
bool Client::took_part(const std::optional<std::string>& relay, std::string_view target) const {
  if (history_.marked_taken_part(relay, target)) return true;
  return (!relay || relay == scope_.relay()) && scope_.session.took_part(target);
}

// The page asks for this when the user picks a conversation.
void Client::set_active(std::string target) {
  if (target != status_target) history_.mark_taken_part(scope_.relay(), target);
  active_ = std::move(target);
}

// How a conversation comes into view without the user having asked for it.
void Client::show_if_idle(const std::string& target) {
  if (active_ == status_target) active_ = target;
}

StatusSnapshot Client::status_snapshot() const {
  const RelayRecord& relay = scope_.record();
  StatusSnapshot status{.connected = link_.connected(),
                        .link = link_.state,
                        .nick = identity_.nick,
                        .fingerprint = own_fingerprint_text(identity_),
                        .account_id = account_id_,
                        .pin = scope_.session.pin,
                        .tls_group = link_.stream ? category5_group : "none",
                        .tls_suite = link_.stream ? category5_suite : "none",
                        .mls_suite = "MLS_256_MLKEM1024_AES256GCM_SHA512_MLDSA87",
                        .waiting_for_key = !scope_.session.pending_joins.empty(),
                        .active = active_,
                        .online = {scope_.session.online.begin(), scope_.session.online.end()},
                        .server = vault_.server.value_or(""),
                        .servers = vault_.servers};
  std::ranges::copy_if(std::views::keys(scope_.session.groups), std::back_inserter(status.channels), is_channel);
  std::ranges::copy(scope_.session.pending_joins, std::back_inserter(status.channels));
  for (const auto& [name, account] : relay.queries.peers()) {
    status.queries.push_back(name);
    status.query_accounts.push_back(account);
  }
  for (const ChannelInvite& open : scope_.session.invites) status.invites.push_back(open.name);
  if (const auto typing = scope_.session.typing.find(active_); typing != scope_.session.typing.end()) {
    for (const std::string& account : typing->second) {
      if (account != account_id_) status.typing.push_back(relay.names.display_name(account, trust_));
    }
    std::ranges::sort(status.typing);
  }

  if (const auto active = scope_.session.groups.find(active_); active != scope_.session.groups.end()) {
    status.epoch = mls_epoch(active->second);
    status.name_accounts = mls_member_accounts(active->second);
    for (const std::string& account : status.name_accounts)
      status.names.push_back(relay.names.display_name(account, trust_));
    status.can_invite = is_channel(active_);
  }
  return status;
}

}  // namespace mirelan
