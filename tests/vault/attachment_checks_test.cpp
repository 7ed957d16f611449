/*
 * Table-driven checks of three steps an attachment goes through: the scan verdict, the MIME type
 * with its preview kind, and the cleaned file name. The scanner is a callable passed to the scan,
 * so the tests hand in a lambda with a fixed answer and need no real scanner. In the scan tests
 * the name, the leading bytes and that answer are varied in turn, to show which of them decides.
 * Many cases sit on both sides of a limit, so changing a limit means changing its pair of rows.
 */
#include "attachment/file_name.hpp"
#include "attachment/mime.hpp"
#include "attachment/scan.hpp"
#include "support/results.hpp"

namespace mirelan::test {
namespace {

using namespace std::string_literals;

// The scanner ignores the name and the content and keeps its own copy of the answer. An empty
// answer means that no scanner could judge the file. The tests pass 0 where the block must come
// from the name or the content, because 0 alone gives a clean verdict.
os::Scanner answering(std::optional<int32_t> result) {
  return [result](std::string_view, ByteView) { return result; };
}

// Repeats a whole string, so that characters of several bytes can be multiplied too; std::string's
// own constructor repeats only a single char. A count of 0 gives an empty string.
std::string repeated(std::string_view text, size_t count) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

TEST(Scan, BlocksDangerousNamesWhateverTheScannerSays) {
  // Case does not matter, and some endings count even when something follows them: "a.exe.txt",
  // "a.dll.1" and "a.scr." are all blocked.
  for (const std::string_view name : {"a.PDF.exe", "A.EXE", "a.exe.txt", "a.dll.1", "a.scr.", "a.dll", "a.scr", "a.com",
                                      "a.bat", "a.cmd", "a.ps1", "a.vbs", "a.js", "a.jse", "a.wsf", "a.msi"}) {
    // The content "MZ" would be blocked on its own account with another message, so the expected
    // detail also shows that the name is judged before the content.
    EXPECT_EQ(scan_attachment(answering(0), name, bytes_of("MZ")),
              (ScanResult{"dangerous file type", "heuristic", true}))
        << name;
  }
  // Near misses: "a.json" and "a.execute" merely begin with a listed ending, and "exe" has no dot.
  // "a.js.txt" passes although "a.exe.txt" does not, so a script ending counts only at the end of
  // the name.
  for (const std::string_view name : {"a.json", "a.js.txt", "exe", "a.execute"}) {
    EXPECT_FALSE(scan_attachment(answering(0), name, bytes_of("hi")).blocked) << name;
  }
}

TEST(Scan, BlocksProgramsUnderAnyName) {
  for (const std::string_view head :
       {"MZ", "\177ELF", "\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf", "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe"}) {
    EXPECT_EQ(error_of(require_clean_attachment(answering(0), "photo.jpg", bytes_of(head))),
              "attachment blocked: file contents do not match the name");
    // Without its last byte each signature is harmless, so "M" or "\177EL" passes. A match needs
    // the complete signature, and content shorter than it must not be read past its end.
    EXPECT_EQ(error_of(require_clean_attachment(answering(0), "photo.jpg", bytes_of(head).first(head.size() - 1))),
              "ok");
  }
}

TEST(Scan, TurnsTheScannersAnswerIntoAVerdict) {
  // Blocking starts at exactly 16,384: 16,383 is still clean, and so is a negative answer. A
  // missing answer does not block, but its detail says that only the heuristics were applied.
  const std::pair<std::optional<int32_t>, ScanResult> cases[] = {
      {std::nullopt, {"heuristic only; local scanner unavailable", "heuristic", false}},
      {-1, {"clean", "windows-amsi", false}},
      {16'383, {"clean", "windows-amsi", false}},
      {16'384, {"Windows malware scan blocked this file (16384)", "windows-amsi", true}},
      {32'768, {"Windows malware scan blocked this file (32768)", "windows-amsi", true}},
  };
  for (const auto& [answer, verdict] : cases) {
    const os::Scanner scanner = [&](std::string_view name, ByteView content) {
      // The scanner gets the name as it was given, with its folder, question mark and capitals,
      // and not the cleaned form.
      EXPECT_EQ(name, "dir/Notes?.TXT");
      EXPECT_EQ(text_of(content), "hi");
      return answer;
    };
    EXPECT_EQ(scan_attachment(scanner, "dir/Notes?.TXT", bytes_of("hi")), verdict) << verdict.detail;
  }
}

TEST(Mime, TheContentOutranksTheDeclaredType) {
  struct Case {
    // A std::string and not a view of a literal, because several contents hold NUL bytes. Those
    // rows need the s suffix: without it the conversion would stop at the first NUL and
    // "RIFF\0\0\0\0WEBP" would shrink to "RIFF".
    std::string content;
    std::string_view mime;
    PreviewKind kind;
  };
  using enum PreviewKind;
  // The declared type is HTML in every row, so "text/html" in the result means that the content
  // decided nothing. Markup that is valid UTF-8 becomes text/plain, up to 262,144 bytes; one byte
  // more falls back to the declared type. The MPEG rows need three bytes and the top three bits of
  // the second one set: 0xe0 has them, 0xdf does not.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n", "image/png", image},
      {"\xff\xd8\xff", "image/jpeg", image},
      {"GIF87a", "image/gif", image},
      {"GIF89a", "image/gif", image},
      {"RIFF\0\0\0\0WEBP"s, "image/webp", image},
      {"RIFF\0\0\0\0WAVE"s, "audio/wav", audio},
      {"OggS", "audio/ogg", audio},
      {"ID3", "audio/mpeg", audio},
      {"\xff\xe0\0"s, "audio/mpeg", audio},
      {"\0\0\0\0ftypisom"s, "video/mp4", video},
      {"%PDF", "application/pdf", pdf},
      {"<b>héllo</b>", "text/plain", text},
      {std::string(262'144, 'a'), "text/plain", text},
      // None of these is recognised.
      {std::string(262'145, 'a'), "text/html", none},
      {"RIFF\0\0\0\0WAV"s, "text/html", none},
      {"\0\0\0\0ftypiso"s, "text/html", none},
      {"\xff\xe0", "text/html", none},
      {"\xff\xdf\0"s, "text/html", none},
      {"caf\xc3", "text/html", none},
      {"", "text/html", none},
  };
  for (const auto& [content, mime, kind] : cases) {
    EXPECT_EQ(sniff_mime(bytes_of(content), " Text/HTML "), mime) << content.substr(0, 12);
    EXPECT_EQ(attachment_kind(mime), kind) << mime;
  }
  // With neither a recognised content nor a usable declared type, the generic binary type is what
  // remains.
  EXPECT_EQ(sniff_mime(Bytes{0, 1, 2}, " "), "application/octet-stream");
}

TEST(Mime, AMalformedDeclaredTypeIsReplaced) {
  EXPECT_EQ(normalize_mime(" Image/SVG+xml.2-b "), "image/svg+xml.2-b");
  // Eighty characters are the longest accepted value, and a slash is not demanded.
  EXPECT_EQ(normalize_mime(std::string(80, 'a')), std::string(80, 'a'));
  // A value with one bad part is replaced as a whole: the charset parameter is not cut off to save
  // "text/plain".
  for (const std::string& malformed : {""s, "text/plain; charset=utf-8"s, "tëxt"s, std::string(81, 'a')}) {
    EXPECT_EQ(normalize_mime(malformed), "application/octet-stream") << malformed;
  }
}

TEST(Mime, TextIsJudgedByItsFirst64KiB) {
  // One byte short of 65,536, so that whatever is appended starts on the last byte judged. "é" has
  // its first byte inside and its second outside, and a character cut by the limit must not count
  // as broken. The NUL after "a" is already outside, while the NUL directly after the run is still
  // inside and makes the content binary.
  const std::string almost(65'535, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {almost + "é", true},
      {almost + "a\0"s, true},
      {almost + "\0"s, false},
      {almost + "\xff", false},
      {"\xc3(", false},
  };
  for (const auto& [content, is_text] : cases) EXPECT_EQ(looks_like_text(bytes_of(content)), is_text) << content.size();
}

TEST(Mime, APreviewCountsCharactersNotBytes) {
  // The three characters take 2, 3 and 4 bytes, so the cut falls after byte 9 and never inside a
  // character.
  EXPECT_EQ(take_chars("é鍵🔑x", 3), "é鍵🔑");
  EXPECT_EQ(take_chars("é", 8'000), "é");
}

TEST(FileName, KeepsOnlyASafeLastPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\ada/x.txt", "x.txt"},
      {"../..\\.profile", "profile"},
      {"\u2003a<b>:c|d?\"*\x01\u0085\x7f.txt\n", "abcd.txt"},
      {"x.bat. . .", "x.bat"},  // as Windows would save it
      {"invoice\u202efdp.hta", "invoicefdp.hta"},
      {"\u061ca\u200b\u200fb\u202a\u202ec\u2060\u2069d\ufeff.txt", "abcd.txt"},
      {"a\u200ab\u2010\u206a\u202f.txt", "a\u200ab\u2010\u206a\u202f.txt"},  // their neighbours stay
      {"\u2066\u202e.bat\u2069", "bat"},
      {"a\ufff9b\ufffac\ufffb\U000e0020d\U000e007f.txt", "abcd.txt"},
      {"گزارش\u200cها 👩\u200d💻.txt", "گزارش\u200cها 👩\u200d💻.txt"},
      {repeated("é?", 200), repeated("é", 120)},
      {std::string(115, 'a') + ".bat .txt", std::string(115, 'a') + ".bat"},
  };
  for (const auto& [name, clean] : cases) EXPECT_EQ(must(sanitize_file_name(name)), clean);
  // Nothing usable is left of these names, and that is an error and not a made-up name. After "a/"
  // the last part is empty, and the part before it is not used instead.
  for (const std::string_view name : {"", "a/", "a\\", "...", " . . ", "???"}) {
    EXPECT_EQ(error_of(sanitize_file_name(name)), "invalid file name") << name;
  }
}

}  // namespace
}  // namespace mirelan::test
