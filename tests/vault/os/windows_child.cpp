/*
 * The Windows counterpart of the POSIX child, with the same handshake: one byte on the child's
 * standard output, or an exception.
 */
#include <stdexcept>

#include <windows.h>

#include "child.hpp"
#include "os/paths.hpp"

namespace mirelan::test {

Child::Child(const std::filesystem::path& folder, const std::string& role) {
  // Makes the pipe's handles inheritable, without which the child could not write to it.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  HANDLE output = nullptr;
  if (!CreatePipe(&output, &start.hStdOutput, &inherited, 0)) throw std::runtime_error("no pipe for the child");
  // The first word stands where a program expects its own name, so the role arrives as argv[1].
  // CreateProcessW may write to this buffer, so it cannot be a constant.
  std::wstring command = L"child " + std::wstring(role.begin(), role.end());
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(os::path_from_utf8(OS_CHILD_PROGRAM).c_str(), command.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, folder.c_str(), &start, &child);
  // Once this copy is closed, a child that ends early breaks the pipe and the read returns.
  CloseHandle(start.hStdOutput);

  char mark = 0;
  DWORD count = 0;
  const bool ready = started && ReadFile(output, &mark, 1, &count, nullptr) && count == 1;
  CloseHandle(output);
  if (!ready) throw std::runtime_error("the child did not take up the role " + role);
  CloseHandle(child.hThread);
  process_ = reinterpret_cast<intptr_t>(child.hProcess);
}

Child::~Child() {
  const auto process = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(process, 1);
  // Termination only begins with the call above; the wait makes sure the child's handles and locks
  // are gone.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

}  // namespace mirelan::test
