// What the page can ask for, one source file to a family. A command holds the Client from its first step to its last,
// waits for the relay included, so the commands of one session run one after another.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/state.hpp"
#include "json/record.hpp"
#include "shell/app.hpp"

namespace mirelan::desktop::commands {

struct BootInfo {
  bool vault_exists = false;
  std::string vault_path;
};
BOOST_DESCRIBE_STRUCT(BootInfo, (), (vault_exists, vault_path))

// vault.cpp
BootInfo boot(const AppState& state);
Task<Result<>> create_vault(AppState& state, std::string nick, SecretText passphrase);
Task<Result<>> unlock(AppState& state, SecretText passphrase);
// Whether there is a relay to connect to.
Task<Result<bool>> prepare_session(AppState& state);
Task<Result<>> lock_vault(AppState& state);
// Saves if that takes no waiting.
Task<Result<>> persist_session(AppState& state);

// connection.cpp
// False when no relay is saved.
Task<Result<bool>> connect_default(AppState& state);
// A blank pin stands for the one that is saved for the address.
Task<Result<>> connect(AppState& state, std::string addr, std::string server_name, std::string pin);
Task<Result<>> disconnect(AppState& state);

// heartbeat.cpp: the three calls of the page's every refresh
// Syncs or reconnects, and answers the lines that are new since the last time.
Task<Result<std::vector<UiLine>>> poll(AppState& state, shell::App& app);
Task<Result<StatusSnapshot>> status(AppState& state);
Task<Result<std::vector<HistoryLine>>> history(AppState& state, std::string target);

// conversation.cpp
Task<Result<>> run_command(AppState& state, std::string line);
Task<Result<>> send_text(AppState& state, std::string text);
Task<Result<>> set_active(AppState& state, std::string target);
Task<Result<>> set_typing(AppState& state, bool active);
Task<Result<>> create_channel(AppState& state, std::string name);
Task<Result<>> join_channel(AppState& state, std::string name);
Task<Result<>> invite_channel(AppState& state, std::string nick);
Task<Result<>> decline_invite(AppState& state, std::string name);
Task<Result<>> open_query(AppState& state, std::string nick);
Task<Result<>> set_nick(AppState& state, std::string nick);

// relays.cpp
Task<Result<std::vector<SavedServer>>> servers(AppState& state);
Task<Result<>> add_server(AppState& state, std::string name, std::string addr, std::string pin);
Task<Result<SavedServer>> add_invite(AppState& state, std::string invite);
Task<Result<>> remove_server(AppState& state, std::string addr);

// attachments.cpp
// `data` is the content in Base64.
Task<Result<>> send_file(AppState& state, std::string name, std::string mime, SecretText data);
// Nothing when no stored line carries the id.
Task<Result<std::optional<AttachmentPreview>>> attachment_preview(AppState& state, std::string id);
Task<Result<>> save_attachment(AppState& state, shell::App& app, std::string id, std::string name);

}  // namespace mirelan::desktop::commands
