// A pinned link on loopback whose far end only takes frames: nothing is encoded, padded, parsed or kept.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "async/runtime.hpp"
#include "relay/listener.hpp"

namespace mirelan::bench {

class BareLink {
 public:
  // The far end's certificate is kept in `folder`.
  static Result<std::unique_ptr<BareLink>> open(const std::filesystem::path& folder, std::vector<size_t> frame_sizes);

  // Sends the frames back to back, and waits only for word that the last has arrived.
  Result<> send_frames() { return runtime_.block_on(send()); }

 private:
  BareLink(TlsConfig far_config, std::vector<size_t> frame_sizes);

  Task<Result<>> send();
  Task<> take_frames(Link& link) const;

  const std::vector<size_t> frame_sizes_;
  const Bytes body_;
  relay::Listener far_end_;
  async::Runtime runtime_{1};
  std::optional<Link> link_;
};

}  // namespace mirelan::bench
