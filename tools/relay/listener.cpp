/*
 * Listens on a TCP port and gives each admitted connection a task that does the TLS handshake and
 * then calls the serve function. A count of running tasks and a set of open sockets let the
 * destructor cut everything and wait until no task still uses the listener.
 */
#include "relay/listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "wire/address.hpp"
#include "wire/tls_stream.hpp"

namespace mirelan::relay {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr size_t max_links = 512;
// A living client speaks on every beat.
constexpr async::Duration silence_limit = 2min;

void close(auto& socket) {
  error_code ignored;
  ignored = socket.close(ignored);
}

IoResult<tcp::endpoint> bind_and_listen(tcp::acceptor& acceptor, const tcp::endpoint& wanted) {
  error_code error;
  // Each step yields an error code, so the first that fails skips the rest.
  if (acceptor.open(wanted.protocol(), error) || acceptor.set_option(tcp::acceptor::reuse_address(true), error) ||
      acceptor.bind(wanted, error) || acceptor.listen(tcp::acceptor::max_listen_connections, error)) {
    return failure(IoError(error));
  }
  // Read back from the socket, because port 0 becomes a real port only on binding.
  tcp::endpoint bound = acceptor.local_endpoint(error);
  if (error) return failure(IoError(error));
  return bound;
}

}  // namespace

Listener::~Listener() {
  runtime_.block_on(shut_down());
  runtime_.stop();
}

Result<std::string> Listener::listen(std::string_view addr) { return runtime_.block_on(open_acceptor(addr)); }

void Listener::cut_links() { runtime_.block_on(close_sockets()); }

Task<Result<std::string>> Listener::open_acceptor(std::string_view addr) {
  CO_TRY_ASSIGN(const Endpoints endpoints, co_await resolve(addr, default_link_deadline));
  acceptor_.emplace(co_await asio::this_coro::executor);
  CO_TRY_ASSIGN(const tcp::endpoint bound, bind_and_listen(*acceptor_, endpoints.front()));
  // Counted before it is spawned, so that shutting down cannot miss a task that has yet to run.
  ++tasks_;
  runtime_.spawn(accept_links());

  const std::string host = bound.address().to_string();
  co_return fmt::format("{}:{}", bound.address().is_v6() ? "[" + host + "]" : host, bound.port());
}

Task<> Listener::accept_links() {
  while (acceptor_->is_open()) {
    auto [error, socket] = co_await acceptor_->async_accept(asio::as_tuple(asio::use_awaitable));
    // The count includes the accepting task: with 511 links it is 512 and one more gets in, with
    // 512 links it is 513 and the new socket is dropped, which closes it.
    if (!error && tasks_ <= max_links) {
      ++tasks_;
      runtime_.spawn(run_link(std::move(socket)));
    } else if (error && acceptor_->is_open()) {
      // Nobody sets this event, so it is a plain pause that keeps a lasting error from spinning
      // the loop.
      co_await async::Event().wait_for(100ms);  // out of descriptors, most likely
    }
  }
  task_ended();
}

Task<> Listener::run_link(Socket socket) {
  error_code error;
  // A link spawned just before the shutdown is not yet in the set when the sockets are closed, so
  // it checks the acceptor and leaves by itself.
  if (acceptor_->is_open() && !socket.set_option(tcp::no_delay(true), error)) {
    auto owned = std::make_unique<TlsStream>(std::move(socket), tls_);
    TlsStream& stream = *owned;
    Link link(std::move(owned), silence_limit);
    // Entered before the handshake, so that a link still in it can be cut too, and erased while
    // the stream still exists.
    sockets_.insert(&stream.next_layer());
    if (co_await handshake(stream, TlsStream::server, default_link_deadline)) co_await serve_(link);
    sockets_.erase(&stream.next_layer());
  }
  task_ended();
}

Task<> Listener::close_sockets() {
  for (Socket* socket : sockets_) close(*socket);
  co_return;
}

Task<> Listener::shut_down() {
  // Nothing was ever accepted, so there may be no acceptor, and the event would never be set.
  if (tasks_ == 0) co_return;
  close(*acceptor_);
  co_await close_sockets();
  co_await all_ended_.wait();
}

// The accepting task is one of them, so the count reaches zero only once.
void Listener::task_ended() {
  if (--tasks_ == 0) all_ended_.set();
}

}  // namespace mirelan::relay
