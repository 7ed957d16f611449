/*
 * Supplies a scanner that ignores its input and answers nothing.
 */
#include "os/scanner.hpp"

namespace mirelan::os {

Scanner system_scanner(std::string_view) {
  return [](std::string_view, ByteView) { return std::nullopt; };
}

}  // namespace mirelan::os
