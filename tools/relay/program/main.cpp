// mirelan-relay: a relay to develop and test against. Prints its invite link, then serves until it is told to stop.
#include <csignal>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/core.h>

#include "relay/server.hpp"

namespace mirelan::relay {
namespace {

constexpr char usage[] = R"(usage: mirelan-relay --data-dir FOLDER [--listen HOST:PORT] [--no-sync]

  --data-dir  holds the certificate and its key, and the state between two runs
  --listen    127.0.0.1:7420 unless given; port 0 is any free one
  --no-sync   makes clients fetch each kind of data with a request of its own
)";

std::optional<ServerOptions> parse_arguments(std::span<char*> arguments) {
  ServerOptions options;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (name == "--data-dir" && has_value) {
      options.data_dir = arguments[++i];
    } else if (name == "--listen" && has_value) {
      options.listen = arguments[++i];
    } else if (name == "--no-sync") {
      options.sync = false;
    } else {
      return std::nullopt;
    }
  }
  if (options.data_dir.empty()) return std::nullopt;
  return options;
}

Result<> serve_until_stopped(ServerOptions options) {
  // Blocked before any thread starts, so that each of them inherits it and the signal is left for sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, signal);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  TRY_ASSIGN(const auto server, Server::start(std::move(options)));
  std::puts(server->invite_link().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  return server->stop();
}

}  // namespace
}  // namespace mirelan::relay

int main(int count, char** arguments) {
  using namespace mirelan::relay;
  auto options = parse_arguments({arguments, static_cast<size_t>(count)});
  if (!options) {
    std::fputs(usage, stderr);
    return 2;
  }
  const auto served = serve_until_stopped(*std::move(options));
  if (!served) fmt::print(stderr, "mirelan-relay: {}\n", served.error().text());
  return served ? 0 : 1;
}
