// The two records that are both kept in the vault and shown to the page, in the same JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace mirelan {

struct HistoryLine {
  std::string target;  // "status", a channel or a query's nick
  std::string nick;    // "*" on system lines
  std::string text;
  uint64_t ts = 0;   // Unix seconds
  std::string kind;  // a text, so that a kind unknown to this version cannot keep a vault from opening
  std::optional<std::string> file_id;
  std::optional<std::string> file_name;
  std::optional<uint64_t> file_size;
  std::optional<std::string> mime;
  std::optional<std::string> server;  // the address that reached the relay of the line, as it was stored
  // The relay's pin, absent for a line stored under no relay. Older versions kept a line by its relay's address
  // alone; when such a line is read, it takes the pin saved for that address, or `unclaimed_relay`.
  std::optional<std::string> pin;

  static constexpr std::string_view defaults_from = "file_id";

  bool operator==(const HistoryLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(HistoryLine, (), (target, nick, text, ts, kind, file_id, file_name, file_size, mime, server, pin))

// What no saved relay claims: kept, and shown under no relay, since the next relay at that address may be another.
// No pin is empty.
inline constexpr char unclaimed_relay[] = "";

struct SavedServer {
  std::string name;
  std::string addr;  // "host:port"
  std::string pin;   // SHA-512 of the relay's certificate, in lower-case hex

  bool operator==(const SavedServer&) const = default;
};
BOOST_DESCRIBE_STRUCT(SavedServer, (), (name, addr, pin))

}  // namespace mirelan
