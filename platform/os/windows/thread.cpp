/*
 * Runs a function to its end on a new, named thread with a stack of the given size, while the
 * caller waits.
 */
#include "os/thread.hpp"

#include "os/handle.hpp"
#include "os/windows/win32.hpp"

namespace mirelan::os {
namespace {

// Windows has had thread names since version 10, so the call is looked up.
void name_this_thread(const std::string& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
  if (!found) return;
  const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
  set_description(GetCurrentThread(), win32::widen(name).c_str());
}

DWORD WINAPI enter(void* function) {
  (*static_cast<std::function<void()>*>(function))();
  return 0;
}

}  // namespace

IoResult<> run_on_thread(const std::string& name, size_t stack_size, std::function<void()> body) {
  std::function<void()> start = [&] {
    name_this_thread(name);
    body();
  };
  // With this flag stack_size is the address space reserved, not the memory committed at the
  // start; 0 means the executable's default.
  const HANDLE thread = CreateThread(nullptr, stack_size, enter, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return failure(win32::last_error());

  const Handle owner(reinterpret_cast<intptr_t>(thread));
  // The thread uses start, name and body by reference, so this frame must not go before the thread
  // has ended.
  WaitForSingleObject(thread, INFINITE);
  return ok();
}

}  // namespace mirelan::os
