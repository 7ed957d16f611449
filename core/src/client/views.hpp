// What the client shows of itself. The page gets these records as JSON, field for field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attachment/mime.hpp"
#include "json/record.hpp"
#include "vault/records.hpp"

namespace mirelan {

// `topic` is the kind of an own topic message, whose line is handed out once and not stored.
enum class LineKind { msg, me, file, topic, sys, warn, fail };
BOOST_DESCRIBE_ENUM(LineKind, msg, me, file, topic, sys, warn, fail)

struct UiLine {
  LineKind kind = LineKind::sys;
  std::string target;
  std::string nick;  // "*" on system lines
  std::string text;
  uint64_t ts = 0;  // Unix seconds, by our own clock
  std::optional<std::string> file_id;
  std::optional<std::string> file_name;
  std::optional<uint64_t> file_size;
  std::optional<std::string> mime;
};
BOOST_DESCRIBE_STRUCT(UiLine, (), (kind, target, nick, text, ts, file_id, file_name, file_size, mime))

enum class LinkState { disconnected, connecting, reconnecting, connected };
BOOST_DESCRIBE_ENUM(LinkState, disconnected, connecting, reconnecting, connected)

struct StatusSnapshot {
  bool connected = false;
  LinkState link = LinkState::disconnected;
  bool vault_unlocked = true;
  std::string nick;
  std::string fingerprint;
  std::string account_id;
  std::string pin;
  std::string tls_group;
  std::string tls_suite;
  std::string mls_suite;
  std::optional<uint64_t> epoch;  // of the active conversation, like `names` and `typing`
  bool waiting_for_key = false;   // some channel waits for admission
  std::string active;
  std::vector<std::string> channels;
  std::vector<std::string> queries;
  std::vector<std::string> query_accounts;  // in step with `queries`
  std::vector<std::string> names;
  std::vector<std::string> name_accounts;  // in step with `names`
  std::vector<std::string> online;
  std::vector<std::string> typing;
  std::vector<std::string> invites;
  bool can_invite = false;
  bool server_can_read = false;
  bool server_sees_connection = true;
  std::string server;
  std::vector<SavedServer> servers;
};
BOOST_DESCRIBE_STRUCT(StatusSnapshot, (),
                      (connected, link, vault_unlocked, nick, fingerprint, account_id, pin, tls_group, tls_suite,
                       mls_suite, epoch, waiting_for_key, active, channels, queries, query_accounts, names,
                       name_accounts, online, typing, invites, can_invite, server_can_read, server_sees_connection,
                       server, servers))

struct AttachmentPreview {
  PreviewKind kind = PreviewKind::none;
  std::string mime;  // by the content
  std::string data;  // the whole of an image, sound, video or PDF, in Base64
  std::string text;  // the beginning of a text
  std::string scan;
  std::string engine;
  bool blocked = false;
};
BOOST_DESCRIBE_STRUCT(AttachmentPreview, (), (kind, mime, data, text, scan, engine, blocked))

}  // namespace mirelan
