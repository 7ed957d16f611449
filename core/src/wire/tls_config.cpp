/*
 * Builds TLS contexts that can negotiate only one version, group and suite, and checks a
 * certificate by its digest instead of its chain. pinned_provider makes the restricted context for
 * either end; build_tls_config moves it into a PinVerifier, which adds the pin and the callback
 * that compares it during the handshake.
 */
#include "wire/tls_config.hpp"

#include "base/hex.hpp"
#include "base/text.hpp"
#include "crypto/hash.hpp"
#include "crypto/init.hpp"
#include "wire/tls_stream.hpp"

namespace mirelan {
namespace {

// Two hex digits for each of the 64 bytes of a SHA-512 digest.
constexpr size_t pin_size = 128;

// In order of preference. The library refuses those that TLS 1.3 does not permit for a handshake signature.
constexpr char signature_schemes[] =
    "ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:ecdsa_secp521r1_sha512:ed25519:"
    "rsa_pss_rsae_sha512:rsa_pss_rsae_sha384:rsa_pss_rsae_sha256:"
    "rsa_pkcs1_sha512:rsa_pkcs1_sha384:rsa_pkcs1_sha256:"
    "mldsa44:mldsa65:mldsa87";

Bytes encoding_of(const X509* certificate) {
  const int size = i2d_X509(certificate, nullptr);
  if (size <= 0) return {};
  Bytes der(size);
  // i2d_X509 moves the pointer it is given past what it wrote, so it gets a copy.
  uint8_t* out = der.data();
  i2d_X509(certificate, &out);
  return der;
}

// Takes the place of chain validation, and of nothing else: the library still checks the handshake's signature,
// which is what shows that the relay holds the pinned certificate's key.
class PinVerifier : public TlsContext {
 public:
  PinVerifier(TlsContext provider, std::string pin) : TlsContext(std::move(provider)), pin_(std::move(pin)) {
    // Without SSL_VERIFY_PEER a client would go on with the handshake even after the callback had
    // returned 0.
    SSL_CTX_set_verify(native_handle(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(native_handle(), check_server_certificate, &pin_);
  }
  // The library keeps the address of pin_, so the object has to stay where it was built.
  PinVerifier(PinVerifier&&) = delete;

 private:
  static int check_server_certificate(X509_STORE_CTX* store, void* pin) {
    const Bytes presented = encoding_of(X509_STORE_CTX_get0_cert(store));
    // An encoding that failed comes back empty and counts as a mismatch.
    if (!presented.empty() && certificate_pin(presented) == *static_cast<const std::string*>(pin)) return 1;
    X509_STORE_CTX_set_error(store, pin_mismatch);
    return 0;
  }

  std::string pin_;
};

}  // namespace

bool is_category5_connection(const Negotiated& negotiated) {
  return negotiated.group == category5_group && negotiated.suite == category5_suite && negotiated.version == "TLSv1.3";
}

std::string certificate_pin(ByteView certificate) { return to_hex(crypto::sha512(certificate)); }

Result<TlsContext> pinned_provider() {
  crypto::init();
  SSL_CTX* const context = SSL_CTX_new(TLS_method());
  if (!context) return fail("the TLS library did not start");
  // Owns the context from here on, so the early return below frees it.
  TlsContext provider(context);

  const bool restricted = SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1 &&
                          SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1 &&
                          SSL_CTX_set_ciphersuites(context, category5_suite) == 1 &&
                          SSL_CTX_set1_groups_list(context, category5_group) == 1 &&
                          SSL_CTX_set1_sigalgs_list(context, signature_schemes) == 1;
  if (!restricted) return fail("the TLS library lacks the category 5 parameters");
  return provider;
}

Result<TlsConfig> build_tls_config(std::string_view pin) {
  if (pin.size() != pin_size) return fail("certificate pin must be a SHA-512 hex digest");
  TRY_ASSIGN(TlsContext provider, pinned_provider());
  // certificate_pin gives lower case, so the pin is lowered once here and then compared as it is.
  return std::make_shared<PinVerifier>(std::move(provider), ascii_lower(pin));
}

}  // namespace mirelan
