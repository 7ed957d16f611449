// The chat command line.
#include <fmt/format.h>

#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

// Turns one typed line into one chat operation. Text without a leading slash is sent as a message;
// otherwise the first space parts a command word from its argument. Words that may have to wait
// for the relay are compared first, and what they leave goes to a handler that never suspends.
// `send_message` is given no target, so commands that address someone first move `active_`.
constexpr char help_text[] =
    "commands: /join /create /invite /part /nick /msg /query /me /topic /names /whois /fingerprint /verify /help /quit";

std::string whois(const Identity& identity, const TrustRecords& trust, const std::string& nick) {
  // The own nick is answered from the identity, before any trust record is looked up.
  if (nick.empty() || nick == identity.nick) {
    return fmt::format("{} account={} fp={}", identity.nick, own_account_id(identity), own_fingerprint_text(identity));
  }
  if (const std::string* record = trust.trusted_key(nick))
    return fmt::format("{} fp={}", nick, in_groups_of_four(*record));
  return "no fingerprint on file";
}

}  // namespace

Task<Result<>> Client::run_command(std::string line) {
  const std::string_view text = trim(line);
  if (text.empty()) co_return ok();
  if (text.starts_with('/')) {
    // Only the word is lower-cased: "/NICK Bob" gives "/nick" and "Bob". Both views point into
    // `line`, which the coroutine owns.
    const auto [word, argument] = split_once(text, ' ');
    CO_TRY(co_await run_slash_command(ascii_lower(word), std::string(trim(argument))));
  } else {
    CO_TRY(send_message(LineKind::msg, text));
  }
  co_return save_if_dirty();
}

Task<Result<>> Client::run_slash_command(std::string word, std::string argument) {
  if (word == "/join") co_return co_await join_channel(argument);
  if (word == "/create") co_return co_await create_channel(argument);
  if (word == "/invite") co_return co_await invite(argument);
  if (word == "/part") co_return co_await part(argument.empty() ? active_ : argument);
  if (word == "/nick") co_return co_await set_nick(argument);
  if (word == "/msg") co_return co_await send_to(argument);
  if (word == "/query") {
    CO_TRY(co_await query_nick(argument));
    // Reached only once the query succeeded, and the status view is never marked as a conversation
    // taken part in.
    if (active_ != status_target) history_.mark_taken_part(scope_.relay(), active_);
    co_return ok();
  }
  if (word == "/quit") {
    // This must come before `disconnect`, which drops the queue. A failed flush does not keep the
    // user from leaving.
    std::ignore = co_await flush_outbox();  // what is left is reported as it is dropped
    CO_TRY(disconnect());
    push_system_line(LineKind::sys, status_target, "disconnected");
    co_return ok();
  }
  co_return run_local_command(word, argument);
}

// The commands that need no round trip.
Result<> Client::run_local_command(std::string_view word, const std::string& argument) {
  if (word == "/me") return send_message(LineKind::me, argument);
  if (word == "/topic" && !argument.empty()) return send_message(LineKind::topic, argument);
  if (word == "/verify") return verify_fingerprint(argument);

  if (word == "/topic") {
    push_system_line(LineKind::sys, active_, "no topic");
  } else if (word == "/names") {
    push_system_line(LineKind::sys, active_, fmt::format("names: {}", fmt::join(status_snapshot().names, " ")));
  } else if (word == "/whois") {
    push_system_line(LineKind::sys, status_target, whois(identity_, trust_, argument));
  } else if (word == "/fingerprint") {
    push_system_line(LineKind::sys, status_target, "your fingerprint: " + own_fingerprint_text(identity_));
  } else if (word == "/help") {
    push_system_line(LineKind::sys, status_target, help_text);
  } else if (scope_.session.groups.contains(argument) || argument.starts_with('@') || is_channel(argument)) {
    // The command word plays no part here. The argument alone decides, and a channel or "@" name
    // need not be held.
    active_ = argument;
  } else {
    push_system_line(LineKind::sys, status_target, "unknown command");
  }
  return ok();
}

Task<Result<>> Client::send_to(std::string argument) {
  const auto [target, text] = split_once(argument, ' ');
  // "/msg bob" ends here, since nothing follows the target.
  if (target.empty() || text.empty()) co_return fail("usage: /msg <nick|#channel> <text>");
  if (is_channel(target)) {
    active_ = target;
  } else {
    // A failure returns before anything is sent, so the text cannot land in the conversation that
    // was active before.
    CO_TRY(co_await query_nick(std::string(target)));
  }
  co_return send_message(LineKind::msg, text);
}

Task<Result<>> Client::set_nick(std::string nick) {
  CO_TRY(check_nick(nick));
  if (nick == identity_.nick) co_return ok();
  // The relay is told before the nick changes, so a refusal leaves the old one in place. Without a
  // link the change is local, and `claim_own_nick` claims it at the next login.
  if (link_.connected()) CO_TRY(co_await tell(client_msg::ClaimNick{nick}));
  identity_.nick = nick;
  push_system_line(LineKind::sys, status_target, "nickname is now " + nick);
  co_return ok();
}

}  // namespace mirelan
