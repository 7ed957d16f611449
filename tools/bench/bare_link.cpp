#include "bare_link.hpp"

#include "crypto/random.hpp"
#include "os/files.hpp"
#include "relay/credentials.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan::bench {

Result<std::unique_ptr<BareLink>> BareLink::open(const std::filesystem::path& folder, std::vector<size_t> frame_sizes) {
  TRY(os::create_private_folders(folder));
  TRY_ASSIGN(const relay::Credentials credentials, relay::load_credentials(folder));
  TRY_ASSIGN(TlsConfig far_config, relay::build_relay_tls_config(credentials));
  TRY_ASSIGN(TlsConfig near_config, build_tls_config(certificate_pin(credentials.certificate)));

  std::unique_ptr<BareLink> bare(new BareLink(std::move(far_config), std::move(frame_sizes)));
  TRY_ASSIGN(std::string address, bare->far_end_.listen("127.0.0.1:0"));
  TRY_ASSIGN(bare->link_, bare->runtime_.block_on(open_link(std::move(near_config), std::move(address), "localhost")));
  return bare;
}

BareLink::BareLink(TlsConfig far_config, std::vector<size_t> frame_sizes)
    : frame_sizes_(std::move(frame_sizes)),
      body_(crypto::random_bytes(max_body_size)),
      far_end_(std::move(far_config), std::bind_front(&BareLink::take_frames, this)) {}

Task<Result<>> BareLink::send() {
  for (const size_t size : frame_sizes_) CO_TRY(co_await write_frame(*link_, ByteView(body_).first(size)));
  CO_TRY(co_await read_frame(*link_));
  co_return ok();
}

Task<> BareLink::take_frames(Link& link) const {
  Bytes frame(length_prefix_size + max_body_size);
  do {
    for (const size_t size : frame_sizes_) {
      if (!co_await link.read(std::span(frame).first(length_prefix_size + size))) co_return;
    }
  } while (co_await write_frame(link, bytes_of("done")));
}

}  // namespace mirelan::bench
