/*
 * Moves the client between relays without losing what is held at each. stage builds a second
 * session while the live one goes on, and enter swaps it in, so a load that fails leaves the scope
 * as it was. Before a live session is replaced or emptied, or its lists are saved, remember copies
 * its conversation names and waiting joins into the record under its pin, provided loaded_ says
 * that the session may speak for them.
 */
#include "client/relay_scope.hpp"

#include <ranges>

namespace mirelan {

std::optional<std::string> RelayScope::relay() const {
  if (session.pin.empty()) return std::nullopt;
  return session.pin;
}

Result<RelaySession> RelayScope::stage(const Identity& identity, const std::string& pin,
                                       const std::vector<std::string>& older_list) const {
  RelaySession staged{.pin = pin};
  // A second load would make second live copies of the groups, so this session carries the pin
  // alone, and enter takes only its pushes.
  if (loaded_ && pin == session.pin) return staged;
  const RelayRecord& kept = record_of(records_, pin);
  staged.pending_joins = kept.pending_joins;
  // A list that was saved empty still counts: it loads nothing, and older_list is not used.
  const bool has_own_list = !pin.empty() && kept.conversations;
  TRY(staged.load(identity, has_own_list ? *kept.conversations : older_list, kept.queries));
  return staged;
}

std::deque<QueuedMessage> RelayScope::enter(RelaySession staged, std::optional<std::string> addr) {
  addr_ = std::move(addr);
  if (loaded_ && staged.pin == session.pin) {
    std::ranges::move(staged.pushes, std::back_inserter(session.pushes));
    return {};
  }
  // Must come before the exchange, while session.pin still names the relay being left.
  remember();
  loaded_ = true;
  return std::exchange(session, std::move(staged)).take_outbox();
}

void RelayScope::unload() {
  remember();
  // From here remember does nothing, so the emptied session cannot overwrite the kept lists.
  loaded_ = false;
  session = {.pin = session.pin};
}

void RelayScope::leave() {
  remember();
  loaded_ = false;
  session = {};
  addr_.reset();
}

void RelayScope::rename(const std::string& from, const std::string& to) {
  session.rename(from, to);
  record().rename(from, to);
}

std::deque<QueuedMessage> RelayScope::forget(const std::string& name, WhatWaits what_waits) {
  std::deque<QueuedMessage> unsent = session.forget(name);
  // Lines and files that wait for the relay's word on their sender would otherwise show, or be fetched, after "left".
  if (what_waits == WhatWaits::goes) record().forget(name);
  return unsent;
}

std::string RelayScope::take_in_refused(ConversationGroup refused, const std::string& nick, const std::string& account,
                                        const TrustRecords& trust) {
  RelayQueries& queries = record().queries;
  queries.forget_refused(account);
  std::string name = record().names.query_name(nick, account, trust);
  // A name that is taken gives way to the account id, but a query already open with this account
  // keeps its name over both.
  if (queries.names_another(name, account) || session.groups.contains(name)) name = account;
  name = session.query_with(queries, account).value_or(name);
  queries.open(name, account);
  refused.name = name;
  session.hold(std::move(refused));
  return name;
}

TextMap<StoredRelay> RelayScope::stored_records() {
  remember();
  return stored_relay_records(records_);
}

TextMap<std::vector<std::string>> RelayScope::stored_conversation_lists() {
  remember();
  return mirelan::stored_conversation_lists(records_);
}

StoredJournal RelayScope::stored_journal(const Journal& shared) const {
  return mirelan::stored_journal(shared, records_);
}

// Only a session that has loaded the relay's conversations can tell what it holds.
void RelayScope::remember() {
  if (!loaded_ || session.pin.empty()) return;
  RelayRecord& kept = record();
  const auto names = std::views::keys(session.groups);
  kept.conversations.emplace(names.begin(), names.end());
  kept.pending_joins = session.pending_joins;
}

}  // namespace mirelan
