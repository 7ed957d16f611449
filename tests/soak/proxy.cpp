#include "proxy.hpp"

#include <array>

#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

namespace mirelan::soak {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The two sides speak in turn. TLS 1.3 takes three turns (RFC 8446 §2), and every later one is one frame.
constexpr size_t handshake_turns = 3;

tcp::endpoint loopback(int port) { return {asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)}; }

// Waits for one of the two to speak or hang up.
tcp::socket& next_speaker(tcp::socket& one, tcp::socket& other) {
  std::array<pollfd, 2> ends{{{one.native_handle(), POLLIN, 0}, {other.native_handle(), POLLIN, 0}}};
  while (poll(ends.data(), ends.size(), -1) < 0) continue;
  return ends[0].revents != 0 ? one : other;
}

}  // namespace

Proxy::Proxy(const std::vector<std::string>& relay_addresses) {
  for (const std::string_view relay : relay_addresses) {
    Way& way = ways_.emplace_back(loopback(std::stoi(std::string(relay.substr(relay.rfind(':') + 1)))),
                                  tcp::acceptor(context_, loopback(0)));
    way.address = fmt::format("127.0.0.1:{}", way.acceptor.local_endpoint().port());
  }
  for (Way& way : ways_) threads_.emplace_back(&Proxy::serve, this, std::ref(way));
}

// The client has to be gone by now.
Proxy::~Proxy() {
  for (Way& way : ways_) shutdown(way.acceptor.native_handle(), SHUT_RDWR);
}

void Proxy::plan(Cut cut) {
  const std::scoped_lock lock(mutex_);
  planned_.push_back(cut);
}

size_t Proxy::cuts_planned() const {
  const std::scoped_lock lock(mutex_);
  return planned_.size();
}

size_t Proxy::cuts_made() const {
  const std::scoped_lock lock(mutex_);
  return made_;
}

// A client has one link to a relay at a time.
void Proxy::serve(Way& way) {
  for (;;) {
    boost::system::error_code error;
    Socket client = way.acceptor.accept(error);
    if (error) return;
    Socket relay(context_);
    relay.connect(way.relay);
    for (Socket* end : {&client, &relay}) end->set_option(tcp::no_delay(true));
    carry(client, relay);
  }
}

void Proxy::carry(Socket& client, Socket& relay) {
  Bytes chunk(65'536);
  const Socket* last_speaker = nullptr;
  size_t turns = 0;
  std::optional<size_t> until_cut;
  for (boost::system::error_code error; !error && until_cut != 0;) {
    Socket& speaker = next_speaker(client, relay);
    size_t size = speaker.read_some(asio::buffer(chunk), error);
    if (error) return;
    if (std::exchange(last_speaker, &speaker) != &speaker && ++turns > handshake_turns) until_cut = take_cut();
    if (until_cut) {
      size = std::min(size, *until_cut);
      *until_cut -= size;
    }
    asio::write(&speaker == &client ? relay : client, asio::buffer(chunk, size), error);
  }
}

// How much of the frame that now begins may pass, unless all of it may.
std::optional<size_t> Proxy::take_cut() {
  const std::scoped_lock lock(mutex_);
  if (planned_.empty() || planned_.front().whole_frames-- != 0) return std::nullopt;
  const size_t bytes = planned_.front().bytes;
  planned_.pop_front();
  ++made_;
  return bytes;
}

}  // namespace mirelan::soak
