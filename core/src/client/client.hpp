// An unlocked vault, and every chat operation on it. Each section below is one source file of this folder.
//
// A Client has no lock and no thread: its owner lets one operation run at a time, round trips included. An operation
// that fails undoes nothing. Four rules hold throughout:
//
//  - No request leaves while anything is unsaved. So a key is never used twice after a crash, and the relay, which
//    takes a request as the receipt for what it has delivered, never forgets what we could still lose.
//  - A frame that cannot be written or read ends the link. Its stream therefore tells a refusal from a loss.
//  - Who sent something is taken from MLS or from a key's digest, never from what the sender says of itself.
//  - Only the user moves the view away from a conversation, so that a line being typed goes where it was meant to.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "async/task.hpp"
#include "client/attachment_store.hpp"
#include "client/journal.hpp"
#include "client/relay_link.hpp"
#include "client/relay_scope.hpp"
#include "client/stored_history.hpp"
#include "client/targets.hpp"
#include "client/trust_records.hpp"
#include "client/views.hpp"
#include "conversation/group.hpp"
#include "error.hpp"
#include "identity.hpp"
#include "os/scanner.hpp"
#include "vault/vault_lock.hpp"
#include "vault/vault_plain.hpp"
#include "wire/client_msg.hpp"
#include "wire/direct_envelope.hpp"
#include "wire/link.hpp"
#include "wire/server_msg.hpp"

namespace mirelan {

// Whole seconds since 1970, or 0 before that.
uint64_t unix_now();

// The account that a reply to `lookup_nick` names, in the one form that account ids take.
std::optional<std::string> holder_named_in(const ServerMsg& reply);

// Whether a key was seen and checked by us, which is then recorded under a nick on first use, or only named by its
// holder.
enum class KeySeen { checked, named };

// What a Client takes from its surroundings.
struct ClientServices {
  os::Scanner scanner;
  std::vector<SavedServer> builtin_servers;  // the default relay first
  async::Duration link_deadline = default_link_deadline;
  ReplyBounds reply_bounds;
  std::function<std::chrono::steady_clock::time_point()> steady_now = std::chrono::steady_clock::now;
};

class Client {
 public:
  // lifecycle.cpp
  static Result<Client> create_vault_files(const std::filesystem::path& vault_path, const SecretText& passphrase,
                                           std::string_view nick, ClientServices services);
  static Result<Client> unlock_vault(const std::filesystem::path& vault_path, const SecretText& passphrase,
                                     ClientServices services);
  Result<> save_vault();
  Result<> save_if_dirty();

  // relays.cpp
  const std::vector<SavedServer>& saved_servers() const { return vault_.servers; }
  Result<> save_server(std::string_view name, std::string_view addr, std::string_view pin);
  Result<SavedServer> add_invite(std::string_view invite);
  Result<> remove_server_entry(const std::string& addr);
  // Loads the conversations of the relay that `connect_default` will take. Both are false when none is saved.
  Result<bool> prepare();
  Task<Result<bool>> connect_default();

  // sync.cpp. A heartbeat is one sync step or, after a lost link, an attempt to get it back. The loss itself is a
  // line, not a failure.
  Task<Result<>> heartbeat();
  Task<Result<>> sync();

  // connect.cpp. Without a pin, the one saved for the address is used.
  Task<Result<>> connect(std::string addr, std::string server_name, std::optional<std::string> pin);
  Result<> disconnect();

  // outbox.cpp
  Result<> send_message(LineKind kind, std::string_view text);
  void set_typing(bool active);
  Task<Result<>> flush_outbox();

  // channels.cpp
  Task<Result<>> create_channel(std::string typed);
  Task<Result<>> join_channel(std::string name);
  Task<Result<>> invite(std::string nick);
  Task<Result<>> decline_invite(std::string typed);

  // commands.cpp
  Task<Result<>> run_command(std::string line);
  Task<Result<>> set_nick(std::string nick);

  // attachments.cpp
  Task<Result<>> send_file(std::string name, std::string declared_mime, Bytes content);
  // Nothing when no stored line carries the id.
  Result<std::optional<AttachmentPreview>> build_attachment_preview(std::string_view id) const;
  Result<> save_attachment(std::string_view id, const std::filesystem::path& destination) const;

  // history.cpp
  void set_active(std::string target);
  std::vector<UiLine> take_lines() { return std::exchange(lines_, {}); }
  std::vector<HistoryLine> history(std::string_view target) const;
  StatusSnapshot status_snapshot() const;

 private:
  // lifecycle.cpp
  Client(std::filesystem::path vault_path, VaultLock lock, Identity identity, VaultPlain vault, Secret files_key,
         StoredJournal journal, ClientServices services);
  Result<> enter_scope(const SavedServer& relay);

  // conversations.cpp
  void forget_conversation(const std::string& name, WhatWaits what_waits = WhatWaits::goes);
  RelayRecord& here();

  // relays.cpp
  Result<> ensure_default_relays();
  Result<std::optional<SavedServer>> choose_relay();

  // connect.cpp
  Task<Result<>> establish(std::string addr, std::string server_name, std::optional<std::string> pin);
  Task<Result<>> log_in(TlsConfig config, std::string addr, std::string server_name, std::string pin);
  Result<> leave_link();
  Task<Result<>> claim_own_nick();
  Task<Result<>> resume_conversations();
  Task<Result<>> enter_default_channel();
  Task<> reconnect_if_due();

  // request.cpp
  Task<Result<ServerMsg>> request(ClientMsg msg);
  Task<Result<ServerMsg>> round_trip(const ClientMsg& msg);
  Task<Result<>> tell(ClientMsg msg);

  // sync.cpp
  Task<Result<>> sync_by_snapshot();
  Task<Result<>> sync_by_fetching();
  Task<> fetch_invites_and_presence();
  Task<Result<>> admit_all(std::string name, std::vector<std::string> accounts);
  Task<Result<>> remove_all(std::string name, std::vector<std::string> accounts);
  Task<Result<>> check_pending_join(std::string name);
  Result<> skip_failure(const Result<>& outcome, const std::string& target, const std::string& what);

  // outbox.cpp
  bool explain_unusable_target();
  Result<> queue_chat(const std::string& target, ChatPayload payload);
  Task<Result<>> send_pending(bool asks = true);
  Task<Result<>> send_queued(size_t index);
  Task<Result<>> flush_conversation(std::string name);
  void drop_outbox();
  void report_undelivered(const UnsentMessage& place);

  // pushes.cpp
  Task<Result<>> apply_queued_pushes();
  Task<Result<>> apply_delivery(server_msg::Delivery delivery, bool first_time = true);
  void apply_group_message(ConversationGroup& conversation, const server_msg::Delivery& delivery, ByteView message,
                           bool waited = false);
  void apply_chat(const std::string& name, incoming_mls::Chat chat);
  void show_line(const AwaitedClaim& line);
  void push_line_in_turn(LineKind kind, const std::string& conversation, const std::string& account, std::string text);
  Task<> release_claim(size_t index);
  Task<Result<>> ask_who_holds(size_t index);

  // envelopes.cpp
  Task<Result<>> apply_direct(server_msg::Direct direct, bool ask_first = true);
  Result<> apply_query_opening(const std::string& from, const DirectEnvelope& envelope);
  Task<Result<>> apply_welcome_envelope(std::string from, DirectEnvelope envelope);
  Task<Result<>> apply_welcome_delivery(std::string group_id, Bytes welcome);
  Result<> join_channel_group(const std::string& name, ByteView welcome, std::string_view named_group);
  Result<std::optional<std::string>> join_query_group(const std::string& from, std::string name, ByteView welcome,
                                                      std::string_view named_group);
  Result<> adopt_welcome(const std::string& name, StagedWelcome staged);

  // channels.cpp
  Task<Result<>> enter_channel(std::string name);
  Task<Result<bool>> channel_exists(std::string name, bool otherwise);
  Task<Result<>> start_channel(std::string name, bool is_public);
  Task<Result<>> found_channel(std::string name, std::string line);
  Task<Result<>> knock(std::string name);
  Task<Result<>> open_default_channel(std::string name);
  Task<Result<>> part(std::string name);
  Task<Result<>> send_departures();

  // membership.cpp
  Task<Result<>> publish_key_package();
  Task<Result<>> admit(std::string name, std::string account);
  Task<Result<std::optional<Bytes>>> fetch_key_package(std::string account);
  Result<> add_member(const std::string& name, const std::string& account, ByteView key_package);
  Task<Result<>> apply_parts(std::string name, std::string account);
  Result<> merge_and_announce(ConversationGroup& conversation, const StagedChange& change,
                              std::optional<client_msg::Direct> welcome);
  Task<Result<>> send_announcements();
  Task<Result<>> repeat_announcements();

  // queries.cpp
  Task<Result<>> query_nick(std::string target);
  Task<Result<std::string>> look_up_nick(std::string nick);
  Task<Result<>> open_query(std::string name, std::string account);
  Task<Result<>> check_peer_key(std::string name, std::string account);
  Task<Result<>> start_query(std::string name, std::string account);
  void name_queries();
  void rename_query(const std::string& from, const std::string& to);
  Task<Result<>> say_farewell(std::string name);
  void count_stranger(const std::string& account);
  void drop_stranger(const std::string& account);

  // trust.cpp
  Result<> check_identity_key(const std::string& nick, const std::string& known_digits,
                              KeySeen seen = KeySeen::checked);
  Result<> verify_fingerprint(std::string_view argument);
  Result<> take_in_refused_openings();

  // commands.cpp
  Task<Result<>> run_slash_command(std::string word, std::string argument);
  Result<> run_local_command(std::string_view word, const std::string& argument);
  Task<Result<>> send_to(std::string argument);

  // attachments.cpp
  Task<Result<>> upload_blob(std::string id, Bytes sealed);
  Task<> receive_file(size_t index);
  Task<Result<FileMeta>> fetch_attachment(FileMeta meta);
  Task<Result<Bytes>> download_blob(std::string id);
  bool still_needs_file(std::string_view id) const;

  // history.cpp
  void push_line(LineKind kind, std::string target, std::string nick, std::string text);
  void push_system_line(LineKind kind, std::string target, std::string text);
  void push_file_line(std::string target, std::string nick, const FileMeta& meta);
  void push_waiting_line(const std::string& target);
  void append_history(UiLine line, std::optional<std::string> relay);
  void show_if_idle(const std::string& target);
  bool took_part(const std::optional<std::string>& relay, std::string_view target) const;

  ClientServices services_;
  std::filesystem::path vault_path_;
  VaultLock lock_;
  AttachmentStore files_;

  // What is saved. The history, the trust records and what each relay said are written into `vault_` as it is saved.
  Identity identity_;
  std::string account_id_;
  VaultPlain vault_;
  StoredHistory history_;
  TrustRecords trust_;
  RelayScope scope_;  // the relay in scope, and what is kept of every relay
  Journal journal_;
  bool dirty_ = false;
  uint64_t saved_revision_;  // of the key store

  bool applying_pushes_ = false;

  RelayLink link_;

  // What the user has been shown.
  std::string active_ = status_target;
  std::vector<UiLine> lines_;
};

}  // namespace mirelan
