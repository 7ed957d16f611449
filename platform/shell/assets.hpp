// The page's files, which are packed into the program when it is built, and how they are served.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace mirelan::shell {

struct Asset {
  std::string_view path;  // with a leading "/"
  size_t size;            // before compression
  ByteView brotli;        // RFC 7932
};

struct AssetTable {
  std::span<const Asset> assets;
  std::span<const std::string_view> script_sources;  // 'sha256-…' of each script
};

struct Response {
  std::string_view content_type;
  Bytes body;
};

// Nothing for a path that is not in the table. No request ever reaches the file system.
std::optional<Response> serve(const AssetTable& table, std::string_view path);

// A content security policy with the table's scripts added to its script-src directive, if it has one.
std::string with_script_sources(std::string_view policy, const AssetTable& table);

}  // namespace mirelan::shell
