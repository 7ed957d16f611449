// One client's ways to the relays, one for each: they pass TLS on unread, and cut the link in the middle of a frame
// when told to.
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

class Proxy {
 public:
  explicit Proxy(const std::vector<std::string>& relay_addresses);
  ~Proxy();

  // Where the client finds the relay with this number.
  const std::string& address(size_t relay) const { return ways_[relay].address; }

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
  std::deque<Way> ways_;

  mutable std::mutex mutex_;
  std::deque<Cut> planned_;
  size_t made_ = 0;

  std::vector<std::jthread> threads_;  // last, since they use the others
};

}  // namespace mirelan::soak
