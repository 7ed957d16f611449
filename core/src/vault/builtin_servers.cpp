/*
 * Turns the relay settings of the build into saved servers and leaves out an entry that is unset
 * or malformed.
 */
#include "vault/builtin_servers.hpp"

#include "base/hex.hpp"
#include "base/text.hpp"
#include "relay_settings.hpp"

namespace mirelan {

std::optional<SavedServer> builtin_server(std::string_view name, std::string_view addr, std::string_view pin) {
  constexpr size_t pin_digits = 128;
  // Trimmed before the tests, so an address of blanks counts as unset. The pin is lower-cased
  // below to match the form that SavedServer keeps.
  addr = trim(addr);
  pin = trim(pin);
  if (addr.empty() || !is_hex(pin, pin_digits)) return std::nullopt;
  return SavedServer{.name = std::string(name), .addr = std::string(addr), .pin = ascii_lower(pin)};
}

std::vector<SavedServer> builtin_servers() {
  using namespace relay_settings;
  const auto first = builtin_server("mirelan", relay1_addr, relay1_pin);
  const auto second = builtin_server(relay2_name, relay2_addr, relay2_pin);
  if (!first) return {};
  if (!second) return {*first};
  return {*first, *second};
}

}  // namespace mirelan
