// Whether an attachment is dangerous: by its name, by its leading bytes, and then by the system's scanner.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "error.hpp"
#include "os/scanner.hpp"

namespace mirelan {

struct ScanResult {
  std::string detail;    // for the user to read
  std::string engine;    // "windows-amsi" or "heuristic"
  bool blocked = false;  // the file must not be sent, stored or offered

  bool operator==(const ScanResult&) const = default;
};

ScanResult scan_attachment(const os::Scanner& scanner, std::string_view name, ByteView content);

// The same, with a blocked file as an error.
Result<ScanResult> require_clean_attachment(const os::Scanner& scanner, std::string_view name, ByteView content);

// Whether the content begins like a Windows, ELF or Mach-O program.
bool has_executable_magic(ByteView content);

}  // namespace mirelan
