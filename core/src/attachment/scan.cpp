/*
 * Judges a file by its name, then by its first bytes, and asks the system's scanner only if
 * neither has blocked it. The first check to object gives the verdict, with its reason and the
 * engine that found it. `scan_attachment` reports a verdict for display, while
 * `require_clean_attachment` turns a block into an error that stops the caller.
 */
#include "attachment/scan.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace mirelan {
namespace {

constexpr std::string_view dangerous_endings[] = {".exe", ".dll", ".scr", ".com", ".bat", ".cmd",
                                                  ".ps1", ".vbs", ".js",  ".jse", ".wsf", ".msi"};
// Catches a program's extension followed by another one: "setup.exe.txt" contains ".exe." though
// it ends harmlessly.
constexpr std::string_view dangerous_anywhere[] = {".exe.", ".dll.", ".scr."};

// The ELF byte is written in octal because "\x7fELF" would read the E as one more hex digit. The
// last four are the 32-bit and 64-bit Mach-O magics in both byte orders.
constexpr std::string_view executable_magics[] = {
    "MZ", "\177ELF", "\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf", "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe"};

// From here up the scanner means "blocked by the administrator", and from 0x8000 "malware".
constexpr int32_t first_blocking_result = 0x4000;

bool is_dangerous_name(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  return std::ranges::any_of(dangerous_endings, [&](std::string_view ending) { return lowered.ends_with(ending); }) ||
         std::ranges::any_of(dangerous_anywhere, [&](std::string_view part) { return lowered.contains(part); });
}

ScanResult scanner_verdict(int32_t result) {
  // The bound itself blocks: 16384 does, 16383 does not.
  const bool blocked = result >= first_blocking_result;
  return {.detail = blocked ? fmt::format("Windows malware scan blocked this file ({})", result) : "clean",
          .engine = "windows-amsi",
          .blocked = blocked};
}

ScanResult heuristic_block(std::string reason) {
  return {.detail = std::move(reason), .engine = "heuristic", .blocked = true};
}

}  // namespace

ScanResult scan_attachment(const os::Scanner& scanner, std::string_view name, ByteView content) {
  if (is_dangerous_name(name)) return heuristic_block("dangerous file type");
  if (has_executable_magic(content)) return heuristic_block("file contents do not match the name");
  if (const std::optional<int32_t> result = scanner(name, content)) return scanner_verdict(*result);
  // Without an answer from the scanner the file is let through on the two checks above, and the
  // detail says so.
  return {.detail = "heuristic only; local scanner unavailable", .engine = "heuristic", .blocked = false};
}

Result<ScanResult> require_clean_attachment(const os::Scanner& scanner, std::string_view name, ByteView content) {
  ScanResult result = scan_attachment(scanner, name, content);
  if (result.blocked) return fail("attachment blocked: {}", result.detail);
  return result;
}

bool has_executable_magic(ByteView content) {
  return std::ranges::any_of(executable_magics,
                             [&](std::string_view magic) { return text_of(content).starts_with(magic); });
}

}  // namespace mirelan
