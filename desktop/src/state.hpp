// What the program keeps for its whole run, and the way from there to the unlocked vault's Client.
//
// Locks are taken in the order of the fields. Only the Client's is held while waiting for the relay.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "async/mutex.hpp"
#include "client/client.hpp"

namespace mirelan::desktop {

// An unlocked vault. Each running command shares it, so a command ends on the Client it began with even if the vault is
// locked meanwhile.
using Session = std::shared_ptr<async::Mutex<Client>>;

struct AppState {
  const std::filesystem::path vault_path;
  const ClientServices services;

  // Held while the vault is created, unlocked or locked, so that none of these finds its files half-way through
  // another.
  async::Mutex<std::monostate> opening;
  // Empty while the vault is locked.
  async::Mutex<Session> vault_slot;
  // The pending invites that the desktop has been told of.
  async::Mutex<std::set<std::string>> notified_invites;
  // Set by the first close request, for good.
  std::atomic<bool> exiting = false;
};

// Fails while the vault is locked.
Task<Result<Session>> unlocked_session(AppState& state);

// The Client, which is the holder's alone.
class LockedClient {
 public:
  LockedClient(Session session, async::Mutex<Client>::Guard guard)
      : session_(std::move(session)), guard_(std::move(guard)) {}

  Client* operator->() const { return guard_.get(); }

  // The page shows what a command changed as soon as it answers. So that a crash before the next save cannot take back
  // lines that were seen, whatever the command left unsaved is written before the answer, whether the command worked
  // or not. The operation's own failure is the one answered.
  template <class T>
  Result<T> saved(Result<T> outcome) const {
    const Result<> written = guard_->save_if_dirty();
    if (!outcome || written) return outcome;
    return failure(written.error());
  }

 private:
  Session session_;
  async::Mutex<Client>::Guard guard_;
};

// Waits for the commands that came before.
Task<Result<LockedClient>> lock_client(AppState& state);

}  // namespace mirelan::desktop
