// Welcomes and query openings. Any account can send one, so each is checked against what we asked for or know.
#include <algorithm>
#include <ranges>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "client/client.hpp"

namespace mirelan {
namespace {

// The group that the Welcome joins, the one that its envelope names and the one that we derive for the conversation
// must all be one. Whatever the relay checks about who may welcome into a group, it checks for the group named.
Result<StagedWelcome> stage_welcome_to(const Identity& identity, ByteView welcome, const Bytes& group_id,
                                       std::string_view named_group) {
  TRY_ASSIGN(StagedWelcome staged, mls_stage_welcome(identity, welcome));
  if (mls_group_id(staged) != group_id) return fail("not this conversation's group");
  if (named_group != to_hex(group_id)) return fail("not the group that its envelope names");
  return staged;
}

Result<StagedWelcome> stage_query_welcome(const Identity& identity, ByteView welcome, const Bytes& group_id,
                                          std::string_view named_group, std::string_view peer) {
  TRY_ASSIGN(StagedWelcome staged, stage_welcome_to(identity, welcome, group_id, named_group));
  if (mls_member_accounts(staged).size() != 2 || !find_member_by_identity(staged, peer)) {
    return fail("not a group of the two of you");
  }
  return staged;
}

std::string rejection(const AppError& error) { return "welcome rejected: " + error.text(); }

// An opening that names another account as its sender, or a key that is not the sender's, is nobody's.
bool opens_for_itself(const DirectEnvelope& envelope, const std::string& from) {
  const std::string known_digits = ascii_lower(envelope.from_fp.value_or(from));
  if (envelope.from_account.value_or(from) != from || !known_digits.starts_with(from)) return false;
  return !envelope.from_fp || is_hex(known_digits, 128);
}

// The nick after which the envelope would have its query named.
std::optional<std::string> claimed_nick(const DirectEnvelope& envelope, const std::string& from) {
  const std::optional<std::string>& nick = envelope.t == "query" ? envelope.from_nick : envelope.name;
  if (envelope.t != "query" && envelope.t != "welcome") return std::nullopt;
  if (!nick || is_channel(*nick) || query_name_for(*nick, from) != *nick) return std::nullopt;
  return nick;
}

// Whether a query's history already tells of an opening since it was last joined.
bool tells_of_opening(const std::vector<HistoryLine>& lines) {
  for (const HistoryLine& line : std::views::reverse(lines)) {
    if (line.kind == "sys" && line.text == "query opened") return true;
    if (line.kind == "sys" && line.text == "joined") return false;
  }
  return false;
}

}  // namespace

// An envelope that would name a query after a nick waits until the relay has said who holds it, and what its sender
// sends later waits behind it.
Task<Result<>> Client::apply_direct(server_msg::Direct direct, bool ask_first) {
  const std::optional<Bytes> text = from_base64(direct.blob);
  if (!text) co_return fail("bad direct encoding");
  Result<DirectEnvelope> envelope = parse_direct_envelope(*text);
  const std::string from = ascii_lower(direct.from);
  if (!envelope || !is_account_id(from) || from == account_id_) co_return ok();
  if (envelope->t == "query" && !opens_for_itself(*envelope, from)) co_return ok();

  // A Welcome to a channel names nothing after its sender, and waits for nobody: a channel that waits to be joined
  // would knock again meanwhile. So one that waits can bring only its sender's query, whatever group it names.
  const std::optional<std::string> nick = claimed_nick(*envelope, from);
  if (ask_first && nick) {
    std::optional<std::string> its_group;
    if (envelope->t == "welcome") its_group = to_hex(scope_.session.query_group_id(account_id_, from));
    AwaitedClaim waiting{
        .nick = *nick, .account = from, .direct = std::move(direct), .welcome_group = std::move(its_group)};
    if (here().must_wait(waiting, trust_)) {
      here().claims.add(std::move(waiting));
      dirty_ = true;
      co_return ok();
    }
    direct = *std::move(waiting.direct);
  }
  if (envelope->t == "query") co_return apply_query_opening(from, *envelope);
  if (envelope->t != "welcome") co_return ok();
  dirty_ = true;
  if (here().pushes.is_repeat(direct.blob)) co_return ok();
  co_return co_await apply_welcome_envelope(from, *std::move(envelope));
}

// The fingerprint in an opening is only what its sender says, so it is compared and never recorded.
Result<> Client::apply_query_opening(const std::string& from, const DirectEnvelope& envelope) {
  const std::string known_digits = ascii_lower(envelope.from_fp.value_or(from));
  RelayRecord& relay = here();
  const std::string nick = relay.names.query_name(envelope.from_nick.value_or(from), from, trust_);
  if (relay.queries.names_another(nick, from) && !trust_.contradicts(nick, known_digits)) return ok();
  TRY(check_identity_key(nick, known_digits, KeySeen::named));
  if (envelope.from_nick && check_nick(*envelope.from_nick)) relay.names.claim(*envelope.from_nick, from, trust_);

  const std::string name = scope_.session.query_with(here().queries, from).value_or(nick);
  relay.queries.open(name, from);
  dirty_ = true;
  if (!tells_of_opening(history(name))) push_system_line(LineKind::sys, name, "query opened");
  count_stranger(from);
  return ok();
}

Task<Result<>> Client::apply_welcome_envelope(std::string from, DirectEnvelope envelope) {
  std::optional<std::string> name = envelope.name;
  const bool for_channel = name && is_channel(*name);
  if (for_channel && !scope_.session.expects_welcome(*name)) co_return ok();
  const std::optional<Bytes> welcome = from_base64(envelope.welcome.value_or(""));
  if (!welcome) co_return fail("bad welcome");

  if (!for_channel) {
    CO_TRY_ASSIGN(name, join_query_group(from, name ? here().names.query_name(*name, from, trust_) : "@" + from,
                                         *welcome, envelope.group_id.value_or("")));
    if (!name) co_return ok();
  } else if (const Result<> joined = join_channel_group(*name, *welcome, envelope.group_id.value_or("")); !joined) {
    push_system_line(LineKind::fail, *name, rejection(joined.error()));
    co_return ok();
  }
  CO_TRY(co_await tell(client_msg::Subscribe{group_id_hex(scope_.session.groups.at(*name))}));
  co_return co_await publish_key_package();  // joining has used one up
}

Task<Result<>> Client::apply_welcome_delivery(std::string group_id, Bytes welcome) {
  const auto has_that_id = [&](const std::string& name) {
    return to_hex(scope_.session.channel_group_id(name)) == group_id;
  };
  const auto waiting = std::ranges::find_if(scope_.session.pending_joins, has_that_id);
  const std::string name = waiting != scope_.session.pending_joins.end() ? *waiting : default_channel;
  if (!has_that_id(name) || !scope_.session.expects_welcome(name)) co_return ok();
  CO_TRY(join_channel_group(name, welcome, group_id));
  co_return co_await publish_key_package();
}

Result<> Client::join_channel_group(const std::string& name, ByteView welcome, std::string_view named_group) {
  TRY_ASSIGN(StagedWelcome staged,
             stage_welcome_to(identity_, welcome, scope_.session.channel_group_id(name), named_group));
  return adopt_welcome(name, std::move(staged));
}

// Answers the name under which the query is now held, or nothing when the Welcome does not count.
Result<std::optional<std::string>> Client::join_query_group(const std::string& from, std::string name, ByteView welcome,
                                                            std::string_view named_group) {
  Result<StagedWelcome> staged =
      stage_query_welcome(identity_, welcome, scope_.session.query_group_id(account_id_, from), named_group, from);
  const std::string known_digits = staged ? digest_hex(mls_member_key(*staged, from).value()) : from;
  if (trust_.contradicts(name, known_digits) || here().queries.names_another(name, from)) {
    const bool refused = trust_.contradicts(name, known_digits);
    if (staged) {
      TRY(scope_.session.set_aside(identity_, *std::move(staged)));
      count_stranger(from);
      if (refused) here().queries.refuse(from, name);
      dirty_ = true;
    }
    if (refused) TRY(check_identity_key(name, known_digits));
    return std::nullopt;  // not even a failure is written under another's name
  }
  if (!staged) {
    push_system_line(LineKind::fail, name, rejection(staged.error()));
    return std::nullopt;
  }
  // The key of the peer's leaf is bound to its account, but the name is only the peer's unless it is vouched for.
  if (here().names.is_vouched(name, from, trust_)) TRY(check_identity_key(name, known_digits));
  if (scope_.session.crosses_own_opening(account_id_, from, journal_.unheard_queries)) return std::nullopt;

  name = scope_.session.query_with(here().queries, from).value_or(name);
  TRY(adopt_welcome(name, *std::move(staged)));
  here().queries.open(name, from);
  count_stranger(from);
  return name;
}

Result<> Client::adopt_welcome(const std::string& name, StagedWelcome staged) {
  const std::string group_id = group_id_hex(staged);
  TRY_ASSIGN(ConversationGroup conversation, mls_join(identity_, name, std::move(staged)));
  // If we were alone in the group that this one replaces, any departure still to come is from the new one.
  const ConversationGroup* replaced = scope_.session.find_conversation_by_id(group_id);
  if (replaced && mls_member_accounts(*replaced).size() > 1) here().replaced_groups.insert(group_id);
  journal_.unheard_queries.erase(group_id);
  scope_.session.hold(std::move(conversation));
  show_if_idle(name);
  push_system_line(LineKind::sys, name, "joined");
  return ok();
}

}  // namespace mirelan
