// The Antimalware Scan Interface. MinGW has neither a header nor an import library for it, and not every Windows has
// the library itself.
#include "os/scanner.hpp"

#include <limits>

#include "os/windows/win32.hpp"

namespace mirelan::os {
namespace {

struct Amsi {
  using Context = void*;

  HRESULT(WINAPI* initialize)(LPCWSTR application, Context* context);
  HRESULT(WINAPI* scan_buffer)(Context context, const void* buffer, ULONG length, LPCWSTR content_name, void* session,
                               int32_t* result);
  void(WINAPI* uninitialize)(Context context);
};

template <class Function>
bool find(HMODULE library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
  return function != nullptr;
}

// Only the system's folder is searched: an amsi.dll beside the program or among the downloads must never be run.
std::optional<Amsi> load_amsi() {
  const HMODULE library = LoadLibraryExW(L"amsi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  Amsi amsi{};
  if (library != nullptr && find(library, "AmsiInitialize", amsi.initialize) &&
      find(library, "AmsiScanBuffer", amsi.scan_buffer) && find(library, "AmsiUninitialize", amsi.uninitialize)) {
    return amsi;
  }
  return std::nullopt;
}

std::optional<int32_t> scan(const std::wstring& application, std::string_view file_name, ByteView content) {
  static const std::optional<Amsi> amsi = load_amsi();  // stays loaded for the rest of the run
  if (!amsi || content.size() > std::numeric_limits<ULONG>::max()) return std::nullopt;

  Amsi::Context context = nullptr;
  if (FAILED(amsi->initialize(application.c_str(), &context)) || context == nullptr) return std::nullopt;
  int32_t result = 0;
  const HRESULT scanned = amsi->scan_buffer(context, content.data(), static_cast<ULONG>(content.size()),
                                            win32::widen(file_name).c_str(), nullptr, &result);
  amsi->uninitialize(context);
  if (FAILED(scanned)) return std::nullopt;
  return result;
}

}  // namespace

Scanner system_scanner(std::string_view application) { return std::bind_front(scan, win32::widen(application)); }

}  // namespace mirelan::os
