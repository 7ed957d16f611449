// This program is linked with the application's resources, and asks Windows for them as the shell and Explorer do.
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <windows.h>

#include "base/bytes.hpp"
#include "base/text.hpp"
#include "os/paths.hpp"

namespace mirelan::test {
namespace {

std::wstring path_of(HMODULE module) {
  // The longest path Windows handles fits in here with its terminator. The call returns the length
  // without the terminator, and the string is cut to that.
  std::wstring path(32'768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// The view points into the loaded program itself, so it stays valid while the process runs and
// nothing has to be freed.
ByteView resource(LPCWSTR type, WORD id) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) throw std::runtime_error("no resource " + std::to_string(id));
  return {static_cast<uint8_t*>(LockResource(LoadResource(nullptr, found))), SizeofResource(nullptr, found)};
}

// Holds a copy of the running program's version record. Lookups return pointers into that copy, so
// they must not outlive the object.
class VersionRecord {
 public:
  VersionRecord() {
    const std::wstring path = path_of(nullptr);
    // The size is 0 when the program has no such record. The copy then stays empty, and the first
    // lookup throws.
    record_.resize(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(record_.size()), record_.data());
  }

  template <class T>
  const T* at(const std::wstring& key) const {
    void* value = nullptr;
    UINT size = 0;
    if (record_.empty() || !VerQueryValueW(record_.data(), key.c_str(), &value, &size)) {
      throw std::runtime_error("the version record lacks an entry");
    }
    return static_cast<const T*>(value);
  }

  std::string text(const std::wstring& name) const {
    // The key names language 0 and code page 0x04b0, which is 1200, UTF-16. The value ends with a
    // zero, where the view stops. Narrowing character by character is right for ASCII only.
    const std::wstring_view wide = at<wchar_t>(L"\\StringFileInfo\\000004b0\\" + name);
    return {wide.begin(), wide.end()};
  }

 private:
  Bytes record_;
};

// Each number packs two parts of 16 bits: 0x00010002 and 0x00030000 give "1.2.3". The fourth part
// is left out.
std::string dotted(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low));
}

TEST(Resources, TheVersionRecordNamesTheApplication) {
  const VersionRecord record;
  EXPECT_EQ(record.text(L"CompanyName"), "mirelan");
  EXPECT_EQ(record.text(L"FileDescription"), "Mirelan");
  EXPECT_EQ(record.text(L"ProductName"), "Mirelan");
  EXPECT_EQ(record.text(L"FileVersion"), VERSION);
  EXPECT_EQ(record.text(L"ProductVersion"), VERSION);
  // The language is in the low word and the code page in the high one. They have to agree with the
  // key under which the strings are looked up.
  EXPECT_EQ(*record.at<DWORD>(L"\\VarFileInfo\\Translation"), MAKELONG(0x0000, 0x04b0));

  const auto* numbers = record.at<VS_FIXEDFILEINFO>(L"\\");
  EXPECT_EQ(dotted(numbers->dwFileVersionMS, numbers->dwFileVersionLS), VERSION);
  EXPECT_EQ(dotted(numbers->dwProductVersionMS, numbers->dwProductVersionLS), VERSION);
}

// Without the manifest the loader hands out version 5, from the system's folder.
TEST(Resources, TheManifestBringsVersion6OfTheCommonControls) {
  // The path of the loaded library tells which version the loader chose. It is put in lower case
  // because the spelling of system folders may vary.
  EXPECT_THAT(ascii_lower(os::path_to_utf8_lossy(path_of(LoadLibraryW(L"comctl32.dll")))),
              testing::HasSubstr("microsoft.windows.common-controls_6595b64144ccf1df_6.0."));
}

TEST(Resources, TheIconGroupHoldsSixImagesThatLoad) {
  constexpr WORD group_id = 32512;
  constexpr size_t head_size = 6;
  constexpr size_t entry_size = 14;
  std::vector<int> sizes;
  // Six images make 6 + 6 * 14 = 90 bytes; the loop ends when less than a whole entry is left.
  for (ByteView entry = resource(RT_GROUP_ICON, group_id).subspan(head_size); entry.size() >= entry_size;
       entry = entry.subspan(entry_size)) {
    // The width has a single byte, so 256 does not fit and is stored as 0.
    sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    EXPECT_EQ(entry[1], entry[0]) << "height";
    EXPECT_EQ(entry[6], 32) << "bits per pixel";

    // The entry ends with the image's id, low byte first: 5, 0 means 5.
    const ByteView image = resource(RT_ICON, MAKEWORD(entry[12], entry[13]));
    // With no size asked for and no flags, the icon keeps the size of its image, so the width
    // below can be checked against the entry.
    const HICON icon = CreateIconFromResourceEx(const_cast<uint8_t*>(image.data()), static_cast<DWORD>(image.size()),
                                                TRUE, 0x30000, 0, 0, 0);
    ICONINFO parts{};
    BITMAP pixels{};
    ASSERT_TRUE(GetIconInfo(icon, &parts) && GetObjectW(parts.hbmColor, sizeof pixels, &pixels));
    EXPECT_EQ(pixels.bmWidth, sizes.back());
  }
  EXPECT_THAT(sizes, testing::ElementsAre(32, 16, 24, 48, 64, 256));
}

}  // namespace
}  // namespace mirelan::test
