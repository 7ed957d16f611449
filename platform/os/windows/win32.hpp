// Private to this back end: text and errors as the Windows API has them.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

#include "base/io_error.hpp"

namespace mirelan::os::win32 {

// Both replace whatever is not Unicode by U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The calling thread's last error, described in UTF-8.
IoError last_error();

// For the many calls that answer false and leave their reason in the last error.
inline IoResult<> checked(BOOL succeeded) {
  if (!succeeded) return failure(last_error());
  return ok();
}

}  // namespace mirelan::os::win32
