// A second process to contend with. child_main.cpp has its roles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/bytes.hpp"

namespace mirelan::test {

class Child {
 public:
  // Starts it in `folder`, with every handle that can be inherited, and waits until it has taken up its role.
  Child(const std::filesystem::path& folder, const std::string& role);
  // Kills it without warning and waits until it is gone.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  intptr_t process_ = 0;
};

// What the role "write" writes. The first byte tells what all the rest must be, so a torn or mixed file shows.
inline Bytes numbered_content(uint8_t number) { return Bytes(200'000 + 1'000 * number, number); }

}  // namespace mirelan::test
