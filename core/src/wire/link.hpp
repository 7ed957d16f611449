// The link to a relay: TCP, and over it TLS 1.3 with the category-5 parameters and a pinned certificate.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "async/task.hpp"
#include "base/bytes.hpp"
#include "base/io_error.hpp"
#include "error.hpp"
#include "wire/tls_config.hpp"

namespace mirelan {

inline constexpr async::Duration default_link_deadline = std::chrono::seconds(20);

struct TlsStream;

// Dropping a link closes it without a word to the peer. It must go before the runtime on which it was opened.
class Link {
 public:
  Link(std::unique_ptr<TlsStream> stream, async::Duration deadline);
  Link(Link&&) noexcept;
  Link& operator=(Link&&) noexcept;
  ~Link();

  // How long one step on this link may take. The two operations below leave it to their caller to enforce.
  async::Duration deadline() const { return deadline_; }

  // Fills all of `bytes`.
  Task<IoResult<>> read(std::span<uint8_t> bytes);
  // Sends all of `head` and `rest` as if they were one buffer.
  Task<IoResult<>> write(ByteView head, ByteView rest);

 private:
  std::unique_ptr<TlsStream> stream_;
  async::Duration deadline_;
};

// Connects to `addr` ("host:port"). Resolving, connecting and the handshake each have `deadline`, and the link keeps
// it.
Task<Result<Link>> open_link(TlsConfig config, std::string addr, std::string server_name,
                             async::Duration deadline = default_link_deadline);

}  // namespace mirelan
