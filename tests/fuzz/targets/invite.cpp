// An invite as it is pasted, and the relay's name that is taken from it.
#include "wire/invite.hpp"

#include "base/text.hpp"
#include "fuzz/target.hpp"
#include "wire/address.hpp"

namespace mirelan::fuzz {

// Turns text into a saved server with the invite parser and checks the pin, address and name that
// come out against that text, then takes the host from the address. Text that does not parse ends
// the run with false.
std::vector<Bytes> seeds() {
  const std::string pin(128, 'A');
  return texts({"mirelan://relay.example:7420/?pin=" + pin + "&name=Our+relay", " [::1]:7420\u00a0" + pin + "\n",
                "127.0.0.1:1 " + pin});
}

bool run(ByteView input) {
  const Result<SavedServer> server = parse_invite(text_of(input));
  if (!server) return false;
  const auto& [name, addr, pin] = *server;
  expect(pin.size() == 128 && pin.find_first_not_of("0123456789abcdef") == std::string::npos, "a pin is a digest");
  // The text is lowered for the pin alone, because the seeds write it as 128 capitals and it comes
  // out in lower case.
  expect(ascii_lower(text_of(input)).contains(pin) && text_of(input).contains(addr), "nothing is made up");
  expect(addr.contains(':') && !name.empty(), "a relay has a port and a name");

  const std::string host = server_name_of(addr);
  if (is_ip_address(host) || is_dns_name(host)) expect(!host.contains('\0'), "TLS is given the whole name");
  return true;
}

}  // namespace mirelan::fuzz
