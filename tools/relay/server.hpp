// The development relay as a whole: its data folder, its rules and its links.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/file_lock.hpp"
#include "relay/conversation.hpp"
#include "relay/listener.hpp"

namespace mirelan::relay {

struct ServerOptions {
  std::filesystem::path data_dir;
  std::string listen = "127.0.0.1:7420";
  bool sync = true;
  Clock clock = std::chrono::steady_clock::now;
  std::function<Task<Result<>>(Link&, Visit&)> conversation = converse;
};

class Server {
 public:
  // Takes up the state that the data folder holds, and serves on a thread of its own.
  static Result<std::unique_ptr<Server>> start(ServerOptions options);

  const std::string& address() const { return address_; }
  const std::string& pin() const { return pin_; }
  std::string invite_link() const;

  void cut_links();
  // Closes all links and writes the state to the data folder. Nothing else writes it.
  Result<> stop();

 private:
  Server(ServerOptions options, os::FileLock lock, std::string pin, State state);

  Task<> serve(Link& link);

  ServerOptions options_;
  os::FileLock lock_;
  std::string pin_;
  std::string address_;
  Relay relay_;
  std::optional<Listener> listener_;  // last, since its tasks use the others
};

}  // namespace mirelan::relay
