// What the codec learns about a type at compile time.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <ranges>
#include <string_view>
#include <variant>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/secret.hpp"
#include "base/text.hpp"
#include "json/fields.hpp"
#include "json/record.hpp"

namespace mirelan::json::detail {

template <class T>
concept Record = boost::describe::has_describe_members<T>::value;
// Declaring tag_key is what makes a type tagged.
template <class T>
concept Tagged = requires { T::tag_key; };
template <class T>
concept Enum = boost::describe::has_describe_enumerators<T>::value;
// A type without a value_type fails the substitution and so is simply not an optional. Pair and
// Map work the same way.
template <class T>
concept Optional = std::same_as<T, std::optional<typename T::value_type>>;
template <class T>
concept Pair = std::same_as<T, std::pair<typename T::first_type, typename T::second_type>>;
// A set of strings has the same key_type; asking for mapped_type keeps it among the lists.
template <class T>
concept Map = std::same_as<typename T::key_type, std::string> && requires { typename T::mapped_type; };
template <class T>
concept Text = std::convertible_to<const T&, std::string_view>;
template <class T>
concept ByteString = std::convertible_to<const T&, ByteView>;
// False too for a record that does not declare the member.
template <class T>
concept OmitsAbsent = T::omits_absent;

template <class T>
using Members = Fields<T>;

constexpr std::string_view key_of(std::string_view identifier) {
  // Drops one underscore at most: public_ becomes public, but x__ becomes x_.
  if (identifier.ends_with('_')) identifier.remove_suffix(1);
  return identifier;
}

template <Enum T>
inline constexpr auto enumerators = []<template <class...> class List, class... Each>(List<Each...>) {
  // Enumerators follow the same underscore rule as fields, so one can be named after a keyword.
  return std::array{std::pair<std::string_view, T>{key_of(Each::name), Each::value}...};
}(boost::describe::describe_enumerators<T>{});

// A type's name without its namespaces. Clang and GCC both end this function's signature with "T = name]".
template <class T>
consteval auto type_name() {
  std::string_view name = __PRETTY_FUNCTION__;
  name.remove_suffix(1);
  // For "T = mirelan::json::Raw" the last colon is found, and for a type outside any namespace the
  // space after the equals sign; both leave the bare name.
  return name.substr(name.find_last_of(": ") + 1);
}

template <class T>
inline constexpr auto snake_case_name = [] {
  // Even if every letter is upper case, the first gets no underscore, so at least one zero remains
  // to end the text.
  std::array<char, 2 * type_name<T>().size()> letters{};
  size_t size = 0;
  for (const char c : type_name<T>()) {
    // Each upper-case letter after the first starts a word: BlobChunk gives blob_chunk, and ABTest
    // gives a_b_test.
    if (size != 0 && is_ascii_upper(c)) letters[size++] = '_';
    letters[size++] = ascii_lower(c);
  }
  return letters;
}();

// Built from the bare pointer, so the view stops at the first zero and leaves out the unused rest.
template <class T>
inline constexpr std::string_view tag_of = snake_case_name<T>.data();

}  // namespace mirelan::json::detail

namespace mirelan::json {

// Calls `visit(key, value)` for each field in declaration order.
template <detail::Record T>
void for_each_field(const T& record, auto visit) {
  boost::mp11::mp_for_each<detail::Members<T>>(
      [&](auto member) { visit(detail::key_of(member.name), record.*member.pointer); });
}

// The text that stands for a described enum's value.
template <detail::Enum T>
constexpr std::string_view name_of(T value) {
  // Where two enumerators share a value, the first one listed gives the name.
  return std::ranges::find(detail::enumerators<T>, value, &std::pair<std::string_view, T>::second)->first;
}

}  // namespace mirelan::json
