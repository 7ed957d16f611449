// The rule that every JSON record is held to.
#pragma once

#include "base/utf8.hpp"
#include "fuzz/target.hpp"
#include "json/codec.hpp"

namespace mirelan::fuzz {

template <class Record>
void expect_round_trip(const Record& record) {
  const std::string written = json::write(record);
  expect(is_utf8(written), "what is written is UTF-8");
  const auto again = json::read<Record>(std::string_view(written));
  expect(again.has_value(), "what is written can be read");
  // A field lost in writing would leave both JSON texts equal, so the debug texts are compared
  // too; the second comparison shows that writing again gives the same bytes.
  expect(json::debug_text(*again) == json::debug_text(record) && json::write(*again) == written,
         "what is written reads back the same");
}

}  // namespace mirelan::fuzz
