// The system's malware scanner.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace mirelan::os {

// Answers a result number of the Antimalware Scan Interface, where higher is worse, or nothing when the content could
// not be scanned. May be called from any thread.
using Scanner = std::function<std::optional<int32_t>(std::string_view file_name, ByteView content)>;

// Only Windows has one; elsewhere every answer is nothing. `application` is the name that the scanner is told.
Scanner system_scanner(std::string_view application);

}  // namespace mirelan::os
