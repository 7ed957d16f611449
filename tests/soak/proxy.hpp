// One client's way to the relay: it passes TLS on unread, and cuts the link in the middle of a frame when told to.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
  explicit Proxy(std::string_view relay_address);
  ~Proxy();

  const std::string& address() const { return address_; }

  // Cuts wait in line, and outlast a link that ends in another way.
  void plan(Cut cut);
  size_t cuts_planned() const;
  size_t cuts_made() const;

 private:
  using Socket = boost::asio::ip::tcp::socket;

  void serve();
  void carry(Socket& client, Socket& relay);
  std::optional<size_t> take_cut();

  boost::asio::io_context context_;
  boost::asio::ip::tcp::endpoint relay_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string address_;

  mutable std::mutex mutex_;
  std::deque<Cut> planned_;
  size_t made_ = 0;

  std::jthread thread_;  // last, since it uses the others
};

}  // namespace mirelan::soak
