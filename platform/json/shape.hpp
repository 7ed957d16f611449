// The rules for reading a record, written once against a table of its fields.
//
// Members come in any order, unknown ones are skipped and a repeated one is refused. A missing one is refused unless
// it is optional or defaulted. An array of the values in declaration order may stand for the object; only defaulted
// fields may be left off its end.
#pragma once

#include <span>
#include <string_view>

#include "json/reader.hpp"

namespace mirelan::json::detail {

inline constexpr size_t max_fields = 64;

struct Field {
  std::string_view key;
  bool optional;
  void (*read)(Reader&, void* record);
};

struct RecordShape {
  std::string_view name;
  std::span<const Field> fields;
  size_t first_defaulted;
};

struct Kind {
  std::string_view tag;
  RecordShape shape;
  void* (*become)(void* tagged);  // makes the tagged record hold this kind, and returns that
};

struct TaggedShape {
  std::string_view name;
  std::string_view tag_key;
  std::span<const Kind> kinds;
};

void read_record(Reader& reader, const RecordShape& shape, void* record);

// The tag may stand anywhere among an object's members, and stands first in the array form.
void read_tagged(Reader& reader, const TaggedShape& shape, void* tagged);

// Reads a string and answers its place among the names.
std::optional<size_t> read_variant_name(Reader& reader, std::span<const std::string_view> names);

// Demands the next element, or the end, of an array that must have two.
void expect_pair_element(Reader& reader, size_t index);

}  // namespace mirelan::json::detail
