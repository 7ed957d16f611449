// Reading a value of any type that json/record.hpp lists.
#pragma once

#include <limits>

#include "json/reflect.hpp"
#include "json/shape.hpp"

namespace mirelan::json {

// Declared ahead because the helpers below call it for nested values, and it calls them in turn.
template <class T>
void read_value(Reader& reader, T& value);

namespace detail {

// Erases the record's type: the lambda captures nothing and casts the pointer back to T, so
// untemplated code can fill the field. The pointer must therefore come from a T.
template <class T, class Member>
constexpr Field field_of() {
  using Value = std::remove_cvref_t<decltype(std::declval<T>().*Member::pointer)>;
  return {key_of(Member::name), Optional<Value>,
          [](Reader& reader, void* record) { read_value(reader, static_cast<T*>(record)->*Member::pointer); }};
}

template <Record T>
inline constexpr auto fields_of = []<template <class...> class List, class... Each>(List<Each...>) {
  // read_members marks the fields it has seen in a bitset of max_fields bits.
  static_assert(sizeof...(Each) <= max_fields);
  return std::array<Field, sizeof...(Each)>{field_of<T, Each>()...};
}(Members<T>{});

template <Record T>
consteval RecordShape record_shape() {
  constexpr auto& fields = fields_of<T>;
  if constexpr (requires { T::defaults_from; }) {
    // Everything from this index on may be left out. With fields a, b, c and defaults_from "b" it
    // is 1, so only a is required.
    constexpr size_t first = std::ranges::find(fields, T::defaults_from, &Field::key) - fields.begin();
    static_assert(first < fields.size(), "defaults_from names no field");
    return {type_name<T>(), fields, first};
  } else {
    return {type_name<T>(), fields, fields.size()};
  }
}

template <class T, class Alternative>
void* become(void* tagged) {
  // The earlier alternative is destroyed, and the pointer is to the new one, which is what that
  // kind's field readers cast to.
  return &static_cast<T*>(tagged)->template emplace<Alternative>();
}

template <Tagged T>
inline constexpr auto kinds_of = []<class... Each>(const std::variant<Each...>*) {
  // A tagged record derives from its variant, so the null pointer converts to the base and yields
  // the alternatives without making a value.
  return std::array{Kind{tag_of<Each>, record_shape<Each>(), become<T, Each>}...};
}(static_cast<const T*>(nullptr));

template <Enum T>
void read_enum(Reader& reader, T& value) {
  std::array<std::string_view, enumerators<T>.size()> names;
  for (size_t i = 0; i < names.size(); ++i) names[i] = enumerators<T>[i].first;
  // An unknown name leaves the value as it was and the reader failed.
  if (const auto index = read_variant_name(reader, names)) value = enumerators<T>[*index].second;
}

template <Pair T>
void read_pair(Reader& reader, T& pair) {
  reader.begin_array("a pair");
  expect_pair_element(reader, 0);
  read_value(reader, pair.first);
  expect_pair_element(reader, 1);
  read_value(reader, pair.second);
  // Expects the end of the array, and takes the bracket.
  expect_pair_element(reader, 2);
}

template <class T>
void read_list(Reader& reader, T& list) {
  for (reader.begin_array(); reader.next_element();) {
    typename T::value_type element{};
    read_value(reader, element);
    // Inserting at the end suits both lists and sets; a set drops an element it already holds.
    list.insert(list.end(), std::move(element));
  }
}

// A key that comes twice keeps the later value.
template <Map T>
void read_map(Reader& reader, T& map) {
  // The key is copied into the map before its value is read, as the view lasts only until the next
  // string. Resetting the slot keeps a repeated key's list from growing the earlier one.
  reader.begin_object();
  while (const auto key = reader.next_key()) read_value(reader, map[std::string(*key)] = typename T::mapped_type{});
}

}  // namespace detail

// Reads into a value that is freshly made.
template <class T>
void read_value(Reader& reader, T& value) {
  using namespace detail;
  // The order matters: bool is itself an unsigned integral type, and the list reader takes
  // whatever no branch has claimed.
  if constexpr (std::same_as<T, bool>) {
    value = reader.boolean();
  } else if constexpr (std::unsigned_integral<T>) {
    value = static_cast<T>(reader.unsigned_integer(std::numeric_limits<T>::max()));
  } else if constexpr (std::signed_integral<T>) {
    value = static_cast<T>(reader.signed_integer(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, SecretText>) {
    value = T(reader.string());
  } else if constexpr (std::same_as<T, Bytes> || std::same_as<T, Secret>) {
    // Counting first lets the buffer be made once at its full size.
    value = T(reader.begin_bytes());
    reader.bytes({value.data(), value.size()});
  } else if constexpr (std::same_as<T, Raw>) {
    value.text = reader.skip();
  } else if constexpr (Enum<T>) {
    read_enum(reader, value);
  } else if constexpr (Optional<T>) {
    // Null leaves the optional untouched, which is empty in a fresh value.
    if (!reader.take_null()) read_value(reader, value.emplace());
  } else if constexpr (Tagged<T>) {
    read_tagged(reader, {type_name<T>(), T::tag_key, kinds_of<T>}, &value);
  } else if constexpr (Record<T>) {
    read_record(reader, record_shape<T>(), &value);
  } else if constexpr (Pair<T>) {
    read_pair(reader, value);
  } else if constexpr (Map<T>) {
    read_map(reader, value);
  } else {
    read_list(reader, value);
  }
}

// Nested values are read by recursion, so this also bounds the call stack.
inline constexpr size_t default_max_depth = 127;

// Reads a text that is exactly one value.
template <class T>
Result<T> read(std::string_view text, size_t max_depth = default_max_depth) {
  Reader reader(text, max_depth);
  T value{};
  read_value(reader, value);
  // No step before this one is checked: the first failure waits in the reader, and a half-filled
  // value is dropped here.
  TRY(reader.finish());
  return value;
}

template <class T>
Result<T> read(ByteView text, size_t max_depth = default_max_depth) {
  return read<T>(text_of(text), max_depth);
}

}  // namespace mirelan::json
