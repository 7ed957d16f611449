// The other end of a link under test: a blocking TLS server on loopback that shares no code with the product, and
// can be set up to do what a relay must not.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "async/runtime.hpp"
#include "wire/link.hpp"

namespace mirelan::test {

struct PeerOptions {
  std::string key_type = "EC";  // or "ML-DSA-87"
  bool holds_the_key = true;    // otherwise it has the certificate, and signs with another EC key
  int version = TLS1_3_VERSION;
  std::string groups = "SecP384r1MLKEM1024";
  std::string suites = "TLS_AES_256_GCM_SHA384";
  bool speaks_tls = true;  // otherwise the script runs on the bare connection
};

// Serves one connection with a script, and then closes it. Its certificate is self-signed, nameless and expired.
class TlsPeer {
 public:
  using Script = std::function<void(TlsPeer&)>;

  explicit TlsPeer(Script script, PeerOptions options = {});
  ~TlsPeer();

  const std::string& pin() const { return pin_; }
  const std::string& port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + port_; }

  // For the script.
  void send(ByteView bytes);
  Bytes receive(size_t size);
  std::string announced_name() const;
  void stall();  // until the peer is destroyed

 private:
  void listen();
  void serve(const Script& script, bool speaks_tls);

  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
  std::string pin_;
  std::string port_;
  int listener_ = -1;
  std::promise<void> ended_;
  std::thread thread_;
};

// Opens links from a test's own thread.
class Dialer {
 public:
  Result<Link> open(const std::string& pin, const std::string& addr, const std::string& server_name = "localhost",
                    async::Duration deadline = default_link_deadline);
  Result<Link> open(const TlsPeer& peer) { return open(peer.pin(), peer.addr()); }

  async::Runtime runtime{2};
};

}  // namespace mirelan::test
