// What a header needs to declare a JSON record. The reader, the writer and the debug text of json/codec.hpp all
// come from one list of fields:
//
//   struct Invite {
//     std::string name;
//     bool public_ = false;  // the key is "public": a trailing underscore is dropped
//   };
//   BOOST_DESCRIBE_STRUCT(Invite, (), (name, public_))
//
// A field is a bool, an integer, a string or SecretText, Bytes or a Secret (an array of numbers), an optional, a
// list or set, a pair, a map with string keys, a described enum (by name), Raw, or another record. A record may declare
//
//   static constexpr std::string_view defaults_from = "key";  // this field and all after it may be left out
//   static constexpr bool omits_absent = true;                // absent optionals are left out, not written as null
//   static constexpr size_t unlisted_fields = 1;              // so many fields are left out of the list on purpose
//
// A record must be an aggregate: json/fields.hpp counts its fields, so that one missing from the list fails to compile.
//
// A tagged record is one of several kinds. A kind's tag is its type's name in snake_case:
//
//   struct Message : std::variant<Ping, BlobChunk> {
//     using variant::variant;
//     static constexpr std::string_view tag_key = "t";
//   };
#pragma once

#include <string>
#include <string_view>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace mirelan::json {

// Any well-formed value, kept as its text.
struct Raw {
  std::string text = "null";

  bool operator==(const Raw&) const = default;
};

}  // namespace mirelan::json
