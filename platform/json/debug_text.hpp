// A record on one line, for error texts: BlobChunk { blob_id: "b", seq: 3, last: true }. Secrets are left out.
#pragma once

#include <string>

#include "json/reflect.hpp"

namespace mirelan::json {

// Between quotation marks, with whatever would not print as itself escaped.
std::string quoted(std::string_view text);

template <class T>
std::string debug_text(const T& value) {
  using namespace detail;
  if constexpr (std::same_as<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::integral<T>) {
    return std::to_string(value);
  } else if constexpr (Text<T>) {
    return json::quoted(value);
  } else if constexpr (std::same_as<T, Secret> || std::same_as<T, SecretText>) {
    return "<secret>";
  } else if constexpr (Enum<T>) {
    return std::string(name_of(value));
  } else if constexpr (Optional<T>) {
    return value ? "Some(" + json::debug_text(*value) + ")" : "None";
  } else if constexpr (Tagged<T>) {
    return std::visit([](const auto& kind) { return json::debug_text(kind); }, value);
  } else if constexpr (Record<T>) {
    std::string fields;
    for_each_field(value, [&](std::string_view key, const auto& field) {
      fields.append(fields.empty() ? " { " : ", ").append(key).append(": ").append(json::debug_text(field));
    });
    return std::string(type_name<T>()) + fields + (fields.empty() ? "" : " }");
  } else if constexpr (Pair<T>) {
    return "(" + json::debug_text(value.first) + ", " + json::debug_text(value.second) + ")";
  } else {
    std::string list;
    for (const auto& element : value) list.append(list.empty() ? "" : ", ").append(json::debug_text(element));
    return "[" + list + "]";
  }
}

}  // namespace mirelan::json
