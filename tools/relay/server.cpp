/*
 * Runs the relay on its data folder: start locks the folder, loads credentials and state and
 * begins to listen, serve holds a link's conversation against the shared rules, and stop writes
 * the state back. In between, changes live in memory, so a run that ends without stop loses them.
 */
#include "relay/server.hpp"

#include "os/files.hpp"
#include "relay/credentials.hpp"

namespace mirelan::relay {
namespace {

constexpr char state_name[] = "state.json";

Result<os::FileLock> claim_folder(const std::filesystem::path& folder) {
  TRY(os::create_private_folders(folder));
  TRY_ASSIGN(auto lock, os::FileLock::try_acquire(folder / "lock"));
  // An empty `lock` means that someone else holds it; a failure to try has already returned above.
  if (!lock) return fail("another relay is using the data folder");
  return *std::move(lock);
}

// A state that cannot be read is an error, not an empty one, which the next stop would write over it.
Result<State> load_state(const std::filesystem::path& folder) {
  const auto text = os::read_file(folder / state_name);
  if (!text && os::is_not_found(text.error())) return State();
  auto state = text ? parse_state(*text) : failure(AppError(text.error()));
  if (!state) return fail("cannot read {}: {}", state_name, state.error().text());
  return state;
}

}  // namespace

Result<std::unique_ptr<Server>> Server::start(ServerOptions options) {
  // The lock comes first, so that nothing is read from a folder that another relay may still
  // write.
  TRY_ASSIGN(os::FileLock lock, claim_folder(options.data_dir));
  TRY_ASSIGN(const Credentials credentials, load_credentials(options.data_dir));
  TRY_ASSIGN(TlsConfig tls, build_relay_tls_config(credentials));
  TRY_ASSIGN(State state, load_state(options.data_dir));

  std::unique_ptr<Server> server(
      new Server(std::move(options), std::move(lock), certificate_pin(credentials.certificate), std::move(state)));
  // The callback holds a raw pointer, which stays good when the unique_ptr is handed to the
  // caller.
  server->listener_.emplace(std::move(tls), std::bind_front(&Server::serve, server.get()));
  TRY_ASSIGN(server->address_, server->listener_->listen(server->options_.listen));
  return server;
}

// relay_ is built from pin_ and options_, so both have to stay declared before it in the class.
Server::Server(ServerOptions options, os::FileLock lock, std::string pin, State state)
    : options_(std::move(options)),
      lock_(std::move(lock)),
      pin_(std::move(pin)),
      relay_({.pin = pin_, .sync = options_.sync}, std::move(state), options_.clock()) {}

std::string Server::invite_link() const { return fmt::format("mirelan://{}?pin={}", address_, pin_); }

void Server::cut_links() {
  if (listener_) listener_->cut_links();
}

Result<> Server::stop() {
  // The links' tasks use relay_, so they have to end before its state is written.
  listener_.reset();
  return os::replace_file(options_.data_dir / state_name, bytes_of(write_state(relay_.state())));
}

Task<> Server::serve(Link& link) {
  Visit visit(relay_, options_.clock);
  std::ignore = co_await options_.conversation(link, visit);  // every link ends in a failure; its client knows which
}

}  // namespace mirelan::relay
