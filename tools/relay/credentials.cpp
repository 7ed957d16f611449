/*
 * Provides the certificate and key that the relay presents, and the TLS context built from them.
 * They are read from a folder, or made and stored there when it holds no certificate, so that
 * later starts present the same ones.
 */
#include "relay/credentials.hpp"

#include <openssl/x509.h>

#include "crypto/init.hpp"
#include "crypto/openssl.hpp"
#include "os/files.hpp"
#include "wire/tls_stream.hpp"

namespace mirelan::relay {
namespace {

using crypto::Owned;
using crypto::require;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Owned<X509, X509_free>;

// OpenSSL's i2d functions are called twice: with null they only tell the size, then they write.
// The second call moves the pointer it is given past the output, hence the separate variable.
template <class Encoding, class T>
Encoding to_der(int (*encode)(const T*, uint8_t**), const T* object) {
  const int size = encode(object, nullptr);
  require(size > 0);
  Encoding der(size);
  uint8_t* out = der.data();
  require(encode(object, &out) == size);
  return der;
}

Certificate self_signed_certificate(const Key& key) {
  Certificate certificate(X509_new());
  require(certificate != nullptr);
  X509* const draft = certificate.get();
  X509_NAME* const name = X509_get_subject_name(draft);
  const ByteView common_name = bytes_of("Mirelan development relay");
  require(X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_ASC, common_name.data(),
                                     static_cast<int>(common_name.size()), -1, 0) == 1);
  // Issuer and subject are the same name, as in any self-signed certificate.
  require(X509_set_issuer_name(draft, name) == 1);
  require(ASN1_INTEGER_set(X509_get_serialNumber(draft), 1) == 1);
  require(X509_gmtime_adj(X509_getm_notBefore(draft), 0) != nullptr);
  require(ASN1_TIME_set_string(X509_getm_notAfter(draft), "99991231235959Z") == 1);  // RFC 5280 §4.1.2.5: no end
  require(X509_set_pubkey(draft, key.get()) == 1);
  // Signing comes last because the signature covers every field set above. The digest is null
  // since ML-DSA takes the message itself.
  require(X509_sign(draft, key.get(), nullptr) > 0);
  return certificate;
}

Credentials make_credentials() {
  crypto::init();
  const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ML-DSA-87"));
  require(key != nullptr);
  return {.certificate = to_der<Bytes>(i2d_X509, self_signed_certificate(key).get()),
          .key = to_der<Secret>(i2d_PrivateKey, key.get())};
}

}  // namespace

Result<Credentials> load_credentials(const std::filesystem::path& folder) {
  const auto certificate_path = folder / "certificate.der";
  const auto key_path = folder / "key.der";

  auto certificate = os::read_file(certificate_path);
  // Only a missing certificate leads to new ones. Any other read error is returned, so a file that
  // merely cannot be read is not replaced.
  if (!certificate && os::is_not_found(certificate.error())) {
    Credentials made = make_credentials();
    // If the program stops between the two writes, the next start finds no certificate and makes
    // both anew, replacing the lone key.
    TRY(os::replace_file(key_path, made.key));  // first, so that a certificate is never without its key
    TRY(os::replace_file(certificate_path, made.certificate));
    return made;
  }
  TRY(certificate);
  TRY_ASSIGN(Bytes key, os::read_file(key_path));
  Credentials loaded{.certificate = *std::move(certificate), .key = Secret(key)};
  // The secret holds its own copy, so the plain buffer is wiped before it is freed.
  wipe(key.data(), key.size());
  return loaded;
}

Result<TlsConfig> build_relay_tls_config(const Credentials& credentials) {
  TRY_ASSIGN(TlsContext provider, pinned_provider());
  SSL_CTX* const context = provider.native_handle();
  // Decoding advances this pointer, so it is a local one.
  const uint8_t* key_der = credentials.key.data();
  const Key key(d2i_AutoPrivateKey(nullptr, &key_der, static_cast<long>(credentials.key.size())));

  // The order matters: a key that did not decode ends the chain early, and the match is checked
  // once both halves are in the context.
  const bool usable = key &&
                      SSL_CTX_use_certificate_ASN1(context, static_cast<int>(credentials.certificate.size()),
                                                   credentials.certificate.data()) == 1 &&
                      SSL_CTX_use_PrivateKey(context, key.get()) == 1 && SSL_CTX_check_private_key(context) == 1;
  if (!usable) return fail("the relay's certificate or key is damaged");
  SSL_CTX_set_num_tickets(context, 0);  // no client resumes
  return std::make_shared<TlsContext>(std::move(provider));
}

}  // namespace mirelan::relay
