#include "os/windows/win32.hpp"

#include <array>

#include "base/text.hpp"

namespace mirelan::os::win32 {

std::wstring widen(std::string_view utf8) {
  std::wstring utf16(utf8.size(), L'\0');  // no byte becomes more than one unit
  utf16.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), utf16.data(),
                                   static_cast<int>(utf16.size())));
  return utf16;
}

std::string narrow(std::wstring_view utf16) {
  std::string utf8(3 * utf16.size(), '\0');  // no unit becomes more than three bytes
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

IoError last_error() {
  const DWORD number = GetLastError();
  IoError error(std::error_code(static_cast<int>(number), std::system_category()));
  // The standard library's description is in the ANSI code page, which garbles it in most languages.
  std::array<wchar_t, 512> text{};
  const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, number, 0,
                                    text.data(), text.size(), nullptr);
  if (size != 0) error.text = trim(narrow({text.data(), size}));
  return error;
}

}  // namespace mirelan::os::win32
