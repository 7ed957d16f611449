// Making a file name that someone else chose fit to show and to save under.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace mirelan {

// A sender cleans a name before it goes, and no path on disk is longer than this many bytes. A received name that is
// longer is refused whole: what shortening it dropped could be what makes its file dangerous.
inline constexpr size_t max_received_name_size = 4096;

// The last part of a path, without forbidden characters, at most 120 characters long, and with neither dots nor white
// space at its ends. Cleaning a clean name changes nothing.
Result<std::string> sanitize_file_name(std::string_view name);

// The first `count` characters that are neither controls, nor marks that reorder or hide text, nor forbidden in a
// Windows file name.
std::string filter_file_name_chars(std::string_view text, size_t count);

}  // namespace mirelan
