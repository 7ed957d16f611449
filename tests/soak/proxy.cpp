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

tcp::endpoint endpoint_of(std::string_view address) {
  const size_t colon = address.rfind(':');
  return {asio::ip::make_address(address.substr(0, colon)),
          static_cast<uint16_t>(std::stoi(std::string(address.substr(colon + 1))))};
}

// Waits for one of the two to speak or hang up.
tcp::socket& next_speaker(tcp::socket& one, tcp::socket& other) {
  std::array<pollfd, 2> ends{{{one.native_handle(), POLLIN, 0}, {other.native_handle(), POLLIN, 0}}};
  while (poll(ends.data(), ends.size(), -1) < 0) continue;
  return ends[0].revents != 0 ? one : other;
}

}  // namespace

Proxy::Proxy(const std::vector<Route>& routes) : ways_(routes.size()) {
  for (size_t relay = 0; relay < routes.size(); ++relay) {
    for (const std::string& host : routes[relay].hosts) {
      Way& way = ways_[relay].emplace_back(endpoint_of(routes[relay].relay),
                                           tcp::acceptor(context_, endpoint_of(host + ":0")));
      way.address = fmt::format("{}:{}", host, way.acceptor.local_endpoint().port());
    }
  }
  for (auto& ways : ways_) {
    for (Way& way : ways) threads_.emplace_back(&Proxy::serve, this, std::ref(way));
  }
}

// The client has to be gone by now.
Proxy::~Proxy() {
  for (auto& ways : ways_) {
    for (Way& way : ways) shutdown(way.acceptor.native_handle(), SHUT_RDWR);
  }
}

std::optional<Destination> Proxy::destination(std::string_view address) const {
  for (size_t relay = 0; relay < ways_.size(); ++relay) {
    for (size_t way = 0; way < ways_[relay].size(); ++way) {
      if (ways_[relay][way].address == address) return Destination{relay, way};
    }
  }
  return std::nullopt;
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
