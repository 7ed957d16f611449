// Writing a value of any type that json/record.hpp lists, or a view of one: compact, fields in declaration order.
#pragma once

#include "json/reflect.hpp"
#include "json/writer.hpp"

namespace mirelan::json {

// Declared ahead of its definition because the helpers below and `write_value` call one another: a
// record's field may be a list of records.
template <class T>
void write_value(Writer& writer, const T& value);

namespace detail {

template <Record T>
void write_fields(Writer& writer, const T& record) {
  for_each_field(record, [&]<class Value>(std::string_view key, const Value& value) {
    // An absent optional leaves before `next_field`, so neither its key nor a comma is written. In
    // a record that does not omit, it goes on to `write_value` and becomes null.
    if constexpr (OmitsAbsent<T> && Optional<Value>) {
      if (!value) return;
    }
    writer.next_field(key);
    write_value(writer, value);
  });
}

template <class T>
void write_members(Writer& writer, const T& value) {
  // The tag comes first and the held kind's fields follow in the same object, not in a nested one.
  if constexpr (Tagged<T>) {
    writer.next_field(T::tag_key);
    std::visit(
        [&]<class Kind>(const Kind& kind) {
          writer.string(tag_of<Kind>);
          write_fields(writer, kind);
        },
        value);
  } else if constexpr (Record<T>) {
    write_fields(writer, value);
  } else {
    // Map keys are data, so they pass through `string` and its escapes, which `next_field` would
    // leave out.
    for (const auto& [key, member] : value) {
      writer.next_element();
      writer.string(key);
      writer.raw(':');
      write_value(writer, member);
    }
  }
}

template <class T>
void write_elements(Writer& writer, const T& value) {
  const auto write_element = [&](const auto& element) {
    writer.next_element();
    write_value(writer, element);
  };
  if constexpr (Pair<T>) {
    write_element(value.first);
    write_element(value.second);
  } else {
    for (const auto& element : value) write_element(element);
  }
}

}  // namespace detail

template <class T>
void write_value(Writer& writer, const T& value) {
  using namespace detail;
  // Must stand before the integers: bool satisfies std::unsigned_integral too and would be written
  // as a number.
  if constexpr (std::same_as<T, bool>) {
    writer.raw(value ? "true" : "false");
  } else if constexpr (std::unsigned_integral<T>) {
    writer.unsigned_integer(value);
  } else if constexpr (std::signed_integral<T>) {
    writer.signed_integer(value);
  } else if constexpr (Text<T>) {
    writer.string(value);
  } else if constexpr (std::same_as<T, SecretText>) {
    writer.string(value.view());
  } else if constexpr (ByteString<T>) {
    writer.bytes(value);
  } else if constexpr (std::same_as<T, Raw>) {
    writer.raw(value.text);
  } else if constexpr (Enum<T>) {
    writer.string(name_of(value));
  } else if constexpr (Optional<T> || std::is_pointer_v<T>) {
    value ? write_value(writer, *value) : writer.raw("null");
  } else if constexpr (Tagged<T> || Record<T> || Map<T>) {
    writer.raw('{');
    write_members(writer, value);
    writer.raw('}');
  } else {
    // Whatever matched no case above must be a pair or something that a range-for can walk.
    writer.raw('[');
    write_elements(writer, value);
    writer.raw(']');
  }
}

template <class T>
Secret write_secret(const T& value, size_t capacity = 128) {
  Writer writer(capacity);
  write_value(writer, value);
  return std::move(writer).finish();
}

// The temporary Secret lives until the end of the full expression, long enough to be copied. The
// copy is an ordinary string, outside the memory that is wiped.
template <class T>
std::string write(const T& value) {
  return std::string(text_of(write_secret(value)));
}

}  // namespace mirelan::json
