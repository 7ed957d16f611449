#include "tls_peer.hpp"

#include <csignal>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/hex.hpp"
#include "crypto/hash.hpp"
#include "crypto/init.hpp"
#include "crypto/openssl.hpp"

namespace mirelan::test {
namespace {

using crypto::Owned;
using crypto::require;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;

Key make_key(const std::string& type) {
  return Key(type == "EC" ? EVP_EC_gen("P-384") : EVP_PKEY_Q_keygen(nullptr, nullptr, type.c_str()));
}

// The public half of `key` with a private half that does not belong to it, which gets past the library's own check
// that a server's key fits its certificate.
Key forge_key(const Key& key) {
  const auto export_key = [](const Key& from, int selection) {
    OSSL_PARAM* params = nullptr;
    require(EVP_PKEY_todata(from.get(), selection, &params) == 1);
    return Params(params);
  };
  const Params thief = export_key(make_key("EC"), EVP_PKEY_KEYPAIR);
  const Params victim = export_key(key, EVP_PKEY_PUBLIC_KEY);
  const Params mixed(OSSL_PARAM_merge(thief.get(), victim.get()));

  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* forged = nullptr;
  require(EVP_PKEY_fromdata_init(context.get()) == 1 &&
          EVP_PKEY_fromdata(context.get(), &forged, EVP_PKEY_KEYPAIR, mixed.get()) == 1);
  return Key(forged);
}

Owned<X509, X509_free> make_certificate(const Key& key) {
  Owned<X509, X509_free> certificate(X509_new());
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -7200);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), -3600);
  require(X509_set_pubkey(certificate.get(), key.get()) == 1 && X509_sign(certificate.get(), key.get(), nullptr) > 0);
  return certificate;
}

std::string pin_of(const X509* certificate) {
  Bytes digest(64);
  require(X509_digest(certificate, EVP_sha512(), digest.data(), nullptr) == 1);
  return to_hex(digest);
}

}  // namespace

TlsPeer::TlsPeer(Script script, PeerOptions options) {
  crypto::init();
  Key key = make_key(options.key_type);
  const auto certificate = make_certificate(key);
  if (!options.holds_the_key) key = forge_key(key);
  pin_ = pin_of(certificate.get());

  const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
  ssl_.reset(SSL_new(context.get()));
  SSL* const ssl = ssl_.get();
  require(SSL_use_certificate(ssl, certificate.get()) == 1 && SSL_use_PrivateKey(ssl, key.get()) == 1 &&
          SSL_set_max_proto_version(ssl, options.version) == 1 &&
          SSL_set1_groups_list(ssl, options.groups.c_str()) == 1 &&
          SSL_set_ciphersuites(ssl, options.suites.c_str()) == 1);

  listen();
  thread_ = std::thread(&TlsPeer::serve, this, std::move(script), options.speaks_tls);
}

TlsPeer::~TlsPeer() {
  ended_.set_value();
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

void TlsPeer::listen() {
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  require(bind(listener_, generic, size) == 0 && ::listen(listener_, 1) == 0 &&
          getsockname(listener_, generic, &size) == 0);
  port_ = std::to_string(ntohs(address.sin_port));
}

void TlsPeer::serve(const Script& script, bool speaks_tls) {
  // Blocked for this thread alone, so that a SIGPIPE of the product's making still ends the test.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const int connection = accept(listener_, nullptr, nullptr);
  if (connection < 0) return;
  SSL_set_fd(ssl_.get(), connection);
  if (!speaks_tls || SSL_accept(ssl_.get()) == 1) script(*this);
  close(connection);
}

void TlsPeer::send(ByteView bytes) {
  size_t count = 0;
  EXPECT_EQ(SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &count), 1);
}

Bytes TlsPeer::receive(size_t size) {
  Bytes bytes(size);
  size_t filled = 0;
  size_t count = 0;
  while (filled < size && SSL_read_ex(ssl_.get(), &bytes[filled], size - filled, &count) == 1) filled += count;
  bytes.resize(filled);
  return bytes;
}

std::string TlsPeer::announced_name() const {
  const char* const name = SSL_get_servername(ssl_.get(), TLSEXT_NAMETYPE_host_name);
  return name ? name : "";
}

void TlsPeer::stall() { ended_.get_future().wait(); }

Result<Link> Dialer::open(const std::string& pin, const std::string& addr, const std::string& server_name,
                          async::Duration deadline) {
  TRY_ASSIGN(TlsConfig config, build_tls_config(pin));
  return runtime.block_on(open_link(std::move(config), addr, server_name, deadline));
}

}  // namespace mirelan::test
