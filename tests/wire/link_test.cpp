/*
 * Tests which peers a link accepts and what it reports about the others. Typically a TlsPeer is
 * started with a script and options that spoil one thing, and a Dialer tries to connect to it. The
 * certificate is judged by its pin of 128 hex digits, but the peer also has to prove that it holds
 * the key and agree on version, group and suite. A few tests check the pin's length, the
 * negotiated parameters or the authentication message without a peer.
 */
#include "wire/link.hpp"

#include <algorithm>

#include "support/results.hpp"
#include "tls_peer.hpp"
#include "wire/auth.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

const TlsPeer::Script stall = &TlsPeer::stall;
const TlsPeer::Script hang_up = [](TlsPeer&) {};
// Well formed but matching no peer, for attempts that fail before a certificate is seen.
const std::string any_pin(128, 'a');

TEST(Link, TrustsThePinWhateverElseTheCertificateSays) {
  for (const char* key_type : {"EC", "ML-DSA-87"}) {
    const TlsPeer peer(stall, {.key_type = key_type});
    EXPECT_EQ(error_of(Dialer().open(peer)), "ok") << key_type;
  }
}

TEST(Link, TakesAPinInUpperCase) {
  const TlsPeer peer(stall);
  std::string pin = peer.pin();
  std::ranges::transform(pin, pin.begin(), toupper);
  EXPECT_EQ(error_of(Dialer().open(pin, peer.addr())), "ok");
}

TEST(Link, RefusesAnotherCertificate) {
  // One wrong digit is a hex digit and the other is not, yet both count as a mismatch.
  for (const char last_digit : {'0', 'z'}) {
    const TlsPeer peer([](TlsPeer&) { ADD_FAILURE() << "the handshake was completed"; });
    std::string pin = peer.pin();
    // The replacement must differ from the real digit: a pin ending in 7 gets 0, but one ending in
    // 0 gets 1.
    pin.back() = pin.back() == last_digit ? '1' : last_digit;
    EXPECT_EQ(error_of(Dialer().open(pin, peer.addr())), "tls: unexpected error: certificate pin mismatch");
  }
}

TEST(Link, RefusesAPinOfAnotherLength) {
  // Nothing, one digit too few and one too many. The length is checked when the configuration is
  // built, before any connection.
  for (const size_t size : {0, 127, 129}) {
    EXPECT_EQ(error_of(build_tls_config(std::string(size, 'a'))), "certificate pin must be a SHA-512 hex digest");
  }
}

TEST(Link, RefusesAPeerWithTheCertificateButNotItsKey) {
  // The pin matches here, so only the signature in the handshake can give the peer away.
  const TlsPeer peer(stall, {.holds_the_key = false});
  EXPECT_THAT(error_of(Dialer().open(peer)), testing::AllOf(StartsWith("tls: "), HasSubstr("signature")));
}

TEST(Link, OffersNothingWeaker) {
  // The first peer speaks nothing newer than TLS 1.2, the second has several groups but not
  // SecP384r1MLKEM1024, and the third lacks the suite with AES-256. The expected text is that of
  // the alert which ends the handshake.
  const std::pair<PeerOptions, const char*> cases[] = {
      {{.version = TLS1_2_VERSION, .groups = "P-384"}, "protocol version"},
      {{.groups = "X25519MLKEM768:SecP256r1MLKEM768:MLKEM1024:P-384:X25519"}, "handshake failure"},
      {{.suites = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256"}, "handshake failure"},
  };
  for (const auto& [options, alert] : cases) {
    const TlsPeer peer(stall, options);
    EXPECT_THAT(error_of(Dialer().open(peer)), testing::AllOf(StartsWith("tls: "), HasSubstr(alert)));
  }
}

TEST(Link, CountsAsCategory5OnlyWithAllThreeParameters) {
  const Negotiated good{"SecP384r1MLKEM1024", "TLS_AES_256_GCM_SHA384", "TLSv1.3"};
  EXPECT_TRUE(is_category5_connection(good));
  EXPECT_FALSE(is_category5_connection({"", good.suite, good.version}));
  EXPECT_FALSE(is_category5_connection({good.group, "TLS_AES_128_GCM_SHA256", good.version}));
  EXPECT_FALSE(is_category5_connection({good.group, good.suite, "TLSv1.2"}));
}

TEST(Link, ReportsAPeerThatClosesOrStallsInTheHandshake) {
  // This peer takes the connection but no part in the handshake, so closing and stalling are both
  // met in the middle of it.
  const TlsPeer closing(hang_up, {.speaks_tls = false});
  EXPECT_EQ(error_of(Dialer().open(closing)), "tls: tls handshake eof");

  const TlsPeer stalling(stall, {.speaks_tls = false});
  Dialer dialer;
  const auto late = dialer.open(stalling.pin(), stalling.addr(), "localhost", 300ms);
  // Has to be an assertion: the next line takes the error, which is there only if the attempt
  // failed.
  ASSERT_EQ(error_of(late), "tls: handshake timed out");
  EXPECT_TRUE(is_connection_error(late.error()));
}

TEST(Link, ResolvesAHostNameAndAnnouncesOnlyADnsName) {
  // TLS announces host names only, so for an IP address nothing is sent. A final dot is dropped,
  // and an underscore is allowed.
  const std::pair<const char*, const char*> cases[] = {
      {"relay-1.example_a.org", "relay-1.example_a.org"}, {"localhost.", "localhost"}, {"127.0.0.1", ""}, {"::1", ""}};
  for (const auto& [server_name, announced] : cases) {
    // Declared before the peer, whose script fills it, so it is still there when the script runs.
    // Taking the value below waits for that.
    std::promise<std::string> seen;
    const TlsPeer peer([&](TlsPeer& self) { seen.set_value(self.announced_name()); });
    Dialer dialer;
    // The connection goes to localhost in each case; the name to announce is independent of the
    // address.
    const Link link = must(dialer.open(peer.pin(), "localhost:" + peer.port(), server_name));
    EXPECT_EQ(seen.get_future().get(), announced);
  }
}

TEST(Link, RefusesABadServerName) {
  // A label may have 63 characters, so 64 are one too many. The last name has 11 bytes with a zero
  // after the ninth: read as a C string, it would pass for the valid address 127.0.0.1.
  const std::string names[] = {"",        "a b",    "a..b",  "a..",
                               "-a.org",  "a-.org", "1.2.3", std::string(64, 'a'),
                               "host:80", "[::1]",  "é.org", std::string("127.0.0.1\0x", 11)};
  for (const std::string& name : names) {
    // Address and pin are right, so only the name can be at fault.
    const TlsPeer peer(stall);
    EXPECT_EQ(error_of(Dialer().open(peer.pin(), peer.addr(), name)), "invalid server name") << name;
  }
}

TEST(Link, ReportsAnAddressThatLeadsNowhere) {
  // The third address counts 13 bytes, so that its zero and what follows belong to it. Port 65536
  // is one too large, whereas port 0 can be parsed and fails only on connecting, with or without
  // brackets round the host.
  const std::pair<std::string, const char*> cases[] = {
      {"localhost", "io: invalid socket address"},
      {":7420", "io: invalid socket address"},
      {std::string("localhost\0x:1", 13), "io: invalid socket address"},
      {"localhost:", "io: invalid port value"},
      {"localhost:65536", "io: invalid port value"},
      {"localhost:80x", "io: invalid port value"},
      {"no..name:7420", "io: could not resolve to any address"},
      {"127.0.0.1:0", "io: Connection refused"},
      {"[127.0.0.1]:0", "io: Connection refused"},
  };
  for (const auto& [addr, error] : cases) EXPECT_EQ(error_of(Dialer().open(any_pin, addr)), error) << addr;
}

TEST(AuthMessage, IsTheLabelTheNonceAndTheKey) {
  // The three parts are joined with no separator or length between them.
  EXPECT_EQ(text_of(auth_message(bytes_of("nonce"), bytes_of("key"))), "mirelan-auth-v1noncekey");
}

}  // namespace
}  // namespace mirelan::test
