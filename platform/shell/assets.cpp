/*
 * Unpacks the page's files on request and adds the packed scripts' sources to a content security
 * policy.
 */
#include "shell/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace mirelan::shell {
namespace {

std::string_view content_type_of(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

std::optional<Response> serve(const AssetTable& table, std::string_view path) {
  const auto asset = std::ranges::find(table.assets, path, &Asset::path);
  if (asset == table.assets.end()) return std::nullopt;

  Bytes body(asset->size);
  // The decoder reads the room available from size and leaves the number of bytes written there,
  // so a file that unpacks to fewer than the table says is not served.
  size_t size = body.size();
  const auto result = BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size, body.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != body.size()) return std::nullopt;
  return Response{content_type_of(path), std::move(body)};
}

std::string with_script_sources(std::string_view policy, const AssetTable& table) {
  const size_t directive = policy.find("script-src ");
  if (directive == std::string_view::npos) return std::string(policy);

  // Without a semicolon the directive runs to the policy's end. In "script-src 'self'; img-src *"
  // the sources go in after 'self', each behind a space, and "; img-src *" follows.
  const size_t end = std::min(policy.find(';', directive), policy.size());
  std::string extended(policy.substr(0, end));
  for (const std::string_view source : table.script_sources) extended.append(" ").append(source);
  return extended.append(policy.substr(end));
}

}  // namespace mirelan::shell
