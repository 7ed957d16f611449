// One client's ways to the relays, one for each address at which it finds a relay: they pass TLS on unread, and cut
// the link in the middle of a frame when told to.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/bytes.hpp"

namespace mirelan::soak {

struct Cut {
  // No frame is as short as this, so that a cut always falls inside one.
  static constexpr size_t max_bytes = 16'384;

  size_t whole_frames;  // that pass first, in either direction
  size_t bytes;         // that pass of the next
};

// A relay, and the loopback hosts at which the client finds it, each on a port of its own.
struct Route {
  std::string relay;  // "host:port"
  std::vector<std::string> hosts;
};

// Which relay an address leads to, and which of its addresses it is.
struct Destination {
  size_t relay = 0;
  size_t way = 0;
};

class Proxy {
 public:
  explicit Proxy(const std::vector<Route>& routes);
  ~Proxy();

  // Where the client finds the relay with this number: at the first of its addresses, unless another is named.
  const std::string& address(size_t relay, size_t way = 0) const { return ways_[relay][way].address; }
  size_t ways(size_t relay) const { return ways_[relay].size(); }
  std::optional<Destination> destination(std::string_view address) const;

  // Cuts wait in line, outlast a link that ends in another way, and strike whichever link the client has.
  void plan(Cut cut);
  size_t cuts_planned() const;
  size_t cuts_made() const;

 private:
  using Socket = boost::asio::ip::tcp::socket;

  struct Way {
    boost::asio::ip::tcp::endpoint relay;
    boost::asio::ip::tcp::acceptor acceptor;
    std::string address;
  };

  void serve(Way& way);
  void carry(Socket& client, Socket& relay);
  std::optional<size_t> take_cut();

  boost::asio::io_context context_;
  std::vector<std::deque<Way>> ways_;  // by relay

  mutable std::mutex mutex_;
  std::deque<Cut> planned_;
  size_t made_ = 0;

  std::vector<std::jthread> threads_;  // last, since they use the others
};

}  // namespace mirelan::soak
