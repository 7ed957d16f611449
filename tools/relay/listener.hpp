// Accepts links and runs a task for each. All of them run on one thread, so what they share needs no lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "async/event.hpp"
#include "async/runtime.hpp"
#include "error.hpp"
#include "wire/link.hpp"

namespace mirelan::relay {

class Listener {
 public:
  // The link is closed when the task ends, and the task has to end when the link fails.
  using Serve = std::function<Task<>(Link&)>;

  Listener(TlsConfig tls, Serve serve) : tls_(std::move(tls)), serve_(std::move(serve)) {}
  // Cuts all links and waits for their tasks.
  ~Listener();

  // Starts accepting at "host:port", where port 0 is any free one. Answers the address that it got.
  Result<std::string> listen(std::string_view addr);
  void cut_links();

 private:
  using Socket = boost::asio::ip::tcp::socket;

  Task<Result<std::string>> open_acceptor(std::string_view addr);
  Task<> accept_links();
  Task<> run_link(Socket socket);
  Task<> close_sockets();
  Task<> shut_down();
  void task_ended();

  async::Runtime runtime_{1};
  TlsConfig tls_;
  Serve serve_;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::set<Socket*> sockets_;
  size_t tasks_ = 0;
  async::Event all_ended_;
};

}  // namespace mirelan::relay
