/*
 * Reads an invite, as a link or as plain words, into a `SavedServer`. Both forms then pass through
 * the same last steps in `parse_invite`, which demands a valid pin, lowers its case and lets the
 * address stand in for a missing name.
 */
#include "wire/invite.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "base/text.hpp"

namespace mirelan {
namespace {

constexpr std::string_view link_scheme = "mirelan://";

Result<SavedServer> parse_link(std::string_view link) {
  auto [location, query] = split_once(link, '?');
  location = trim(location);
  while (location.ends_with('/')) location.remove_suffix(1);
  if (!location.contains(':')) return fail("invite needs host:port");

  SavedServer server{.addr = std::string(location)};
  // Unknown items are skipped, and the last of a repeated one wins.
  while (!query.empty()) {
    const auto [item, rest] = split_once(query, '&');
    const std::string_view value = trim(split_once(item, '=').second);
    if (item.starts_with("pin=")) server.pin = value;
    if (item.starts_with("name=")) server.name = value;
    query = rest;
  }
  // "My+Relay" becomes "My Relay"; percent escapes stay as they are.
  std::ranges::replace(server.name, '+', ' ');
  return server;
}

Result<SavedServer> parse_plain(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  // There is a first word, since `parse_invite` has refused empty text.
  if (!words.front().contains(':')) return fail("invite needs host:port and pin");
  // A missing pin stays empty here and fails `is_pin` in the caller. Words after the second are
  // ignored.
  return SavedServer{.addr = std::string(words[0]), .pin = std::string(words.size() > 1 ? words[1] : "")};
}

}  // namespace

Result<SavedServer> parse_invite(std::string_view text) {
  text = trim(text);
  if (text.empty()) return fail("invite is empty");
  TRY_ASSIGN(SavedServer server,
             text.starts_with(link_scheme) ? parse_link(text.substr(link_scheme.size())) : parse_plain(text));
  if (!is_pin(server.pin)) return fail("invite pin must be 128 hex characters");
  server.pin = ascii_lower(server.pin);
  if (server.name.empty()) server.name = server.addr;
  return server;
}

bool is_pin(std::string_view text) { return is_hex(text, 128); }

std::string server_name_of(std::string_view addr) {
  if (addr.starts_with('[') && addr.contains(']')) return std::string(split_once(addr.substr(1), ']').first);
  const std::string_view host = split_once(addr, ':').first;
  return std::string(host == "127.0.0.1" ? "localhost" : host);
}

}  // namespace mirelan
