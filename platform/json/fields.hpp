// A record's described fields, checked against the record itself. A field that is declared but missing from its
// BOOST_DESCRIBE_STRUCT would silently drop out of everything that the list drives: a signature, a tree hash, a stored
// file. Every codec takes its fields from here, so a record whose list misses a field does not compile.
#pragma once

#include <type_traits>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/pfr/core.hpp>

namespace mirelan::json {

namespace detail {

template <class T>
using DescribedMembers = boost::describe::describe_members<T, boost::describe::mod_public>;

// A record may leave fields out on purpose, such as state that means nothing once stored, by declaring how many:
//
//   static constexpr size_t unlisted_fields = 2;  // link and expires
template <class T>
constexpr size_t unlisted_fields_of() {
  if constexpr (requires { T::unlisted_fields; }) return T::unlisted_fields;
  return 0;
}

template <class T>
struct CheckedFields {
  static_assert(std::is_aggregate_v<T>, "a described record must be an aggregate, so that its fields can be counted");
  static_assert(boost::pfr::tuple_size_v<T> ==
                    boost::mp11::mp_size<DescribedMembers<T>>::value + unlisted_fields_of<T>(),
                "BOOST_DESCRIBE_STRUCT must list every field of the record");
  using type = DescribedMembers<T>;
};

}  // namespace detail

// The public data members that BOOST_DESCRIBE_STRUCT lists, in declaration order.
template <class T>
using Fields = typename detail::CheckedFields<T>::type;

}  // namespace mirelan::json
