/*
 * Fills records through tables of fields and kinds, so the logic exists once for all types; the
 * record travels as a void pointer that only its own table's functions cast back. A record may
 * come as an object, matched by key, or as an array, matched by position. A tagged record is
 * settled first: its tag picks the kind, the kind's function switches the variant, and the fields
 * are then read into the new alternative. Failures are left in the reader.
 */
#include "json/shape.hpp"

#include <algorithm>
#include <bitset>

#include <fmt/format.h>

namespace mirelan::json::detail {
namespace {

std::string elements(size_t count) { return fmt::format("{} element{}", count, count == 1 ? "" : "s"); }

void fail_missing(Reader& reader, std::string_view key) { reader.fail(fmt::format("missing field `{}`", key)); }

void fail_duplicate(Reader& reader, std::string_view key) { reader.fail(fmt::format("duplicate field `{}`", key)); }

void read_members(Reader& reader, const RecordShape& shape, void* record, std::optional<std::string_view> tag_key) {
  std::bitset<max_fields> seen;
  bool seen_tag = false;
  reader.begin_object();
  while (const auto key = reader.next_key()) {
    const size_t index = std::ranges::find(shape.fields, *key, &Field::key) - shape.fields.begin();
    if (index == shape.fields.size()) {
      // A plain record passes no tag key, which equals no key. The exchange lets the first tag
      // through to be skipped and stops the second.
      if (key == tag_key && std::exchange(seen_tag, true)) return fail_duplicate(reader, *key);
      reader.skip();
    } else {
      // Checked before reading, so a field is never filled twice.
      if (seen[index]) return fail_duplicate(reader, *key);
      seen[index] = true;
      shape.fields[index].read(reader, record);
    }
  }
  for (size_t i = 0; i < shape.first_defaulted; ++i) {
    // If the loop ended on a failure, that one stands and this call adds nothing.
    if (!seen[i] && !shape.fields[i].optional) return fail_missing(reader, shape.fields[i].key);
  }
}

// Reads the rest of an array that has begun.
void read_elements(Reader& reader, const RecordShape& shape, void* record, std::string_view expected) {
  const size_t fields = shape.fields.size();
  size_t count = 0;
  for (; reader.next_element(); ++count) {
    if (count < fields) {
      shape.fields[count].read(reader, record);
    } else {
      // Surplus elements are still read, so that the error can give the full length.
      reader.skip();
    }
  }
  // Position is all that counts here, so an optional field before first_defaulted must be present,
  // if only as null. With three fields and first_defaulted 2, lengths 2 and 3 pass.
  if (count < shape.first_defaulted) {
    reader.fail(fmt::format("invalid length {}, expected {} with {}", count, expected, elements(fields)));
  } else if (count > fields) {
    reader.fail(fmt::format("invalid length {}, expected {} in sequence", count, elements(fields)));
  }
}

template <class Choice, class Name>
const Choice* read_choice(Reader& reader, std::span<const Choice> choices, Name name_of) {
  const std::string_view name = reader.string("variant identifier");
  // Points into the caller's table, which must outlive the result.
  if (const auto found = std::ranges::find(choices, name, name_of); found != choices.end()) return &*found;
  std::vector<std::string_view> names;
  std::ranges::transform(choices, std::back_inserter(names), name_of);
  reader.fail(fmt::format("unknown variant `{}`, expected one of `{}`", name, fmt::join(names, "`, `")));
  return nullptr;
}

// Goes through the members as far as the tag.
const Kind* find_kind(Reader& reader, const TaggedShape& shape) {
  reader.begin_object();
  while (const auto key = reader.next_key()) {
    if (key == shape.tag_key) return read_choice(reader, shape.kinds, &Kind::tag);
    reader.skip();
  }
  fail_missing(reader, shape.tag_key);
  return nullptr;
}

}  // namespace

void read_record(Reader& reader, const RecordShape& shape, void* record) {
  if (reader.peek() == Reader::Type::object) return read_members(reader, shape, record, std::nullopt);
  const std::string expected = fmt::format("struct {}", shape.name);
  // Anything but an array fails here, with the record's name in the message.
  reader.begin_array(expected);
  read_elements(reader, shape, record, expected);
}

void read_tagged(Reader& reader, const TaggedShape& shape, void* tagged) {
  if (reader.peek() == Reader::Type::object) {
    // The tag may come after other members, as in {"seq":3,"t":"blob_chunk"}. The copy keeps the
    // position and depth, so once the kind is known the object is read again from its start.
    const Reader start = reader;
    const Kind* kind = find_kind(reader, shape);
    // Returns before the copy is put back, which would wipe out the recorded failure.
    if (!kind) return;
    reader = start;
    return read_members(reader, kind->shape, kind->become(tagged), shape.tag_key);
  }
  reader.begin_array(fmt::format("internally tagged enum {}", shape.name));
  // As an array, the tag is the first element and the fields follow; read_elements() counts from
  // after the tag.
  if (!reader.next_element()) return fail_missing(reader, shape.tag_key);
  if (const Kind* kind = read_choice(reader, shape.kinds, &Kind::tag)) {
    const std::string expected = fmt::format("struct variant {}::{}", shape.name, kind->shape.name);
    read_elements(reader, kind->shape, kind->become(tagged), expected);
  }
}

std::optional<size_t> read_variant_name(Reader& reader, std::span<const std::string_view> names) {
  const std::string_view* name = read_choice(reader, names, std::identity());
  // The match lies within names, so its distance from the start is the index.
  return name ? std::optional<size_t>(name - names.data()) : std::nullopt;
}

void expect_pair_element(Reader& reader, size_t index) {
  // Indexes 0 and 1 need an element, and index 2 needs the end.
  if (reader.next_element() != (index < 2)) reader.fail("invalid length, expected a pair");
}

}  // namespace mirelan::json::detail
