// json::read, json::write and json::debug_text. Include it where a record is read or written; declaring one takes
// only json/record.hpp.
#pragma once

#include "json/debug_text.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
