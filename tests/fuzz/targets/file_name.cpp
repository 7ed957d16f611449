// The name that a sender gives a file. The same bytes serve as its declared type and as its content.
#include "attachment/file_name.hpp"

#include <algorithm>

#include "attachment/mime.hpp"
#include "attachment/scan.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fuzz/target.hpp"

namespace mirelan::fuzz {
namespace {

void expect_clean(const std::string& name) {
  expect(sanitize_file_name(name) == name, "cleaning a clean name changes nothing");
  expect(name.find_first_of("/\\:*?\"<>|") == std::string::npos, "a name has no separator and no wildcard");
  expect(is_utf8(name) && std::ranges::none_of(name, [](uint8_t c) { return c < ' '; }), "a name is plain text");
  // The last seed has 121 characters: 119 times x, a space and y. Cut to 120 it would end in the
  // space, which the next rule forbids, so cutting and trimming have to work together.
  expect(take_chars(name, 120) == name, "a name has at most 120 characters");
  expect(!name.empty() && name.front() != '.' && name.back() != '.' && name.back() != ' ', "a name is saved as it is");

  // This scanner finds nothing, so a block can only come from the name itself, in whatever case
  // its ending is written.
  const os::Scanner none = [](std::string_view, ByteView) { return std::nullopt; };
  expect(scan_attachment(none, name, {}).blocked || !ascii_lower(name).ends_with(".exe"), "a program is blocked");
}

}  // namespace

std::vector<Bytes> seeds() {
  return texts({"notes.txt", "C:\\Users\\..\\x.EXE. .", "../\u00a0.é\u0085<😀>\xff.tar.gz", "Image/PNG", "%PDF-1.7",
                std::string(119, 'x') + " y"});
}

bool run(ByteView input) {
  const std::string mime = sniff_mime(input, text_of(input));
  expect(attachment_kind(mime) == PreviewKind::none || mime.find_first_of(",;#") == std::string::npos,
         "a type that is previewed can stand in a data: address");
  // A name that cannot be cleaned is refused, which is no finding; only an accepted name has to
  // keep the rules, and it alone decides the answer.
  const Result<std::string> name = sanitize_file_name(text_of(input));
  if (name) expect_clean(*name);
  return name.has_value();
}

}  // namespace mirelan::fuzz
