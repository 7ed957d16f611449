// Runs during the build, and writes the source file that puts a page and a window icon into a program.
//
//   shell-pack OUTPUT NAMESPACE ICON FILE...
//
// defines `shell::AssetTable page_assets()` and `ByteView window_icon()` in NAMESPACE.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "base/base64.hpp"
#include "crypto/hash.hpp"

namespace mirelan::shell {
namespace {

namespace fs = std::filesystem;

// A format string, so doubled braces stand for single ones: {{{assets}}} is an opening brace, the
// list and a closing brace. The arrays come first because the table refers to them by name.
constexpr std::string_view source_template = R"(// Written by shell-pack.
#include <array>

#include "shell/assets.hpp"

namespace {space} {{

{arrays}
shell::AssetTable page_assets() {{
  static constexpr std::array<shell::Asset, {asset_count}> assets = {{{assets}}};
  static constexpr std::array<std::string_view, {script_count}> script_sources = {{{scripts}}};
  return {{assets, script_sources}};
}}

ByteView window_icon() {{ return icon; }}

}}
)";

Bytes read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(file), {}};
}

Bytes compress(ByteView content) {
  // Holds the buffer's capacity going in and the compressed length coming out, to which the buffer
  // is then cut.
  size_t size = BrotliEncoderMaxCompressedSize(content.size());
  Bytes compressed(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
                             content.data(), &size, compressed.data())) {
    throw std::runtime_error("cannot compress");
  }
  compressed.resize(size);
  return compressed;
}

// The bytes 1, 2 and 255 under the name asset_0 become: constexpr uint8_t asset_0[] = {1,2,255};
std::string byte_array(std::string_view name, ByteView bytes) {
  return fmt::format("constexpr uint8_t {}[] = {{{}}};\n", name, fmt::join(bytes, ","));
}

// The icon is embedded as it is, while the page's files are compressed.
std::string source_text(std::string_view space, const fs::path& icon, std::span<char* const> files) {
  std::string arrays = byte_array("icon", read_file(icon));
  std::vector<std::string> assets;
  std::vector<std::string> scripts;
  for (const fs::path file : files) {
    const Bytes content = read_file(file);
    // Numbered by the entries so far, so the first file is asset_0. This must come before the
    // push_back below.
    const std::string name = fmt::format("asset_{}", assets.size());
    arrays += byte_array(name, compress(content));
    // Only the file name is kept, so names must differ even between folders. The size is that of
    // the uncompressed content: web/app.js with 1200 bytes gives shell::Asset{"/app.js", 1200,
    // asset_0}.
    assets.push_back(fmt::format(R"(shell::Asset{{"/{}", {}, {}}})", file.filename().string(), content.size(), name));
    // The hash covers the uncompressed script, since a browser compares it with the text it is
    // about to run. The single quotes belong to the policy's syntax, the double ones to the
    // generated C++.
    if (file.extension() == ".js")
      scripts.push_back(fmt::format(R"("'sha256-{}'")", to_base64(crypto::sha256(content))));
  }
  return fmt::format(source_template, fmt::arg("space", space), fmt::arg("arrays", arrays),
                     fmt::arg("asset_count", assets.size()), fmt::arg("assets", fmt::join(assets, ", ")),
                     fmt::arg("script_count", scripts.size()), fmt::arg("scripts", fmt::join(scripts, ", ")));
}

void pack(std::span<char* const> arguments) {
  // The program's own name is counted, so 4 means an output, a namespace and an icon with an empty
  // list of files.
  if (arguments.size() < 4) throw std::runtime_error("usage: shell-pack OUTPUT NAMESPACE ICON FILE...");
  // Built in full before the output is opened, so an input that cannot be read leaves the earlier
  // output untouched.
  const std::string source = source_text(arguments[2], arguments[3], arguments.subspan(4));
  std::ofstream output(arguments[1]);
  // The flush forces the text out before the stream is tested; otherwise a full disk might show
  // only in the destructor, which reports nothing.
  if (!(output << source << std::flush)) throw std::runtime_error(fmt::format("cannot write {}", arguments[1]));
}

}  // namespace
}  // namespace mirelan::shell

// A failure becomes a message and a non-zero exit status, by which a build can tell that the step
// failed.
int main(int argc, char** argv) try { mirelan::shell::pack({argv, argv + argc}); } catch (const std::exception& error) {
  fmt::print(stderr, "shell-pack: {}\n", error.what());
  return EXIT_FAILURE;
}
