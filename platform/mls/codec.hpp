// The presentation language of RFC 9420 §2.1. A structure lists its fields once, for both directions:
//
//   uint8 ... uint64, enum     unsigned integers and enums
//   opaque x[N]                std::array<uint8_t, N>
//   opaque x<V>                Bytes or Secret; for writing also ByteView and std::string_view
//   T x<V>                     std::vector<T>
//   optional<T>                std::optional<T> or std::shared_ptr<const T>; for writing also const T*
//   a type and its select      Select<Cases...>
//   struct                     BOOST_DESCRIBE_STRUCT; or, where one field depends on another,
//                              static void fields(auto& code, auto& self) { code(self.a); if (...) code(self.b); }
//
// Reading is strict, so whatever was read is written back byte for byte. Signatures and hashes rely on that.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <memory>
#include <optional>
#include <variant>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/bytes.hpp"
#include "base/secret.hpp"
#include "json/fields.hpp"
#include "mls/error.hpp"

namespace mirelan::mls {

// An element may take one byte on the wire and hundreds in memory, so the size of the input alone is a poor bound.
inline constexpr size_t max_list_size = 16'384;

// One of several cases, each of which names its `static constexpr tag`.
template <class... Cases>
struct Select {
  using Tag = std::common_type_t<decltype(Cases::tag)...>;

  Select() = default;
  template <class Case>
    requires(std::same_as<std::remove_cvref_t<Case>, Cases> || ...)
  Select(Case&& chosen) : value(std::forward<Case>(chosen)) {}

  Tag type() const { return std::array{Cases::tag...}[value.index()]; }

  // Null when it is another case.
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }
  template <class Case>
  Case* as() {
    return std::get_if<Case>(&value);
  }

  std::variant<Cases...> value;
};

template <class T>
using FieldsOf = json::Fields<T>;

template <class T>
concept Number = std::unsigned_integral<T> || std::is_enum_v<T>;

// For writing: bytes without a length before them.
struct Raw {
  ByteView bytes;
};

// For writing: the length before a vector whose content follows.
struct Length {
  size_t size;
};

// For writing: what a signed structure's signature covers, which is every field before that last one.
template <class T>
struct ToBeSigned {
  const T& structure;
};

class Writer {
 public:
  // Without a buffer it only measures. That way every encoding is allocated once, and no secret is left behind by
  // a buffer that grew.
  Writer() = default;
  explicit Writer(std::span<uint8_t> buffer) : buffer_(buffer), measuring_(false) {}

  template <class... Values>
  void operator()(const Values&... values) {
    (write(values), ...);
  }

  template <class... Cases>
  void without_tag(const Select<Cases...>& select) {
    std::visit(*this, select.value);
  }

  size_t size() const { return size_; }

 private:
  void number(uint64_t value, size_t width);
  void write(Length header);
  void write(Raw raw);
  void write(ByteView bytes);

  template <size_t size>
  void write(const std::array<uint8_t, size>& bytes) {
    write(Raw{bytes});
  }

  template <class T>
    requires(!std::same_as<T, uint8_t>)
  void write(const std::vector<T>& list) {
    Writer measure;
    for (const T& element : list) measure(element);
    write(Length{measure.size()});
    for (const T& element : list) write(element);
  }

  template <class T>
  void write(const ToBeSigned<T>& signed_part) {
    boost::mp11::mp_for_each<boost::mp11::mp_pop_back<FieldsOf<T>>>(
        [&](auto field) { write(signed_part.structure.*field.pointer); });
  }

  template <class T>
  void write(const T& value) {
    if constexpr (Number<T>) {
      number(static_cast<uint64_t>(value), sizeof value);
    } else if constexpr (std::convertible_to<T, ByteView>) {
      write(ByteView(value));
    } else if constexpr (std::same_as<T, std::string_view>) {
      write(bytes_of(value));
    } else if constexpr (requires { *value; }) {
      number(value ? 1 : 0, 1);
      if (value) write(*value);
    } else if constexpr (requires { typename T::Tag; }) {
      write(value.type());
      without_tag(value);
    } else if constexpr (requires { T::fields(*this, value); }) {
      T::fields(*this, value);
    } else if constexpr (!std::is_empty_v<T>) {
      boost::mp11::mp_for_each<FieldsOf<T>>([&](auto field) { write(value.*field.pointer); });
    }
  }

  std::span<uint8_t> buffer_;
  bool measuring_ = true;
  size_t size_ = 0;
};

// After its first failure a reader has no input left, and `finish` reports that failure.
class Reader {
 public:
  explicit Reader(ByteView input) : rest_(input) {}

  template <class... Values>
  void operator()(Values&... values) {
    (read(values), ...);
  }

  template <class... Cases>
  void with_tag(Select<Cases...>& select, typename Select<Cases...>::Tag tag) {
    const bool known = ((Cases::tag == tag && (read(select.value.template emplace<Cases>()), true)) || ...);
    if (!known) fail("a type is unknown");
  }

  size_t length();
  ByteView take_rest() { return take(rest_.size()); }
  [[nodiscard]] Result<> finish() const;

 private:
  void fail(const char* reason);
  ByteView take(size_t size);
  uint64_t number(size_t width);
  bool present();

  void read(Bytes& bytes) { bytes = to_bytes(take(length())); }
  void read(Secret& secret) { secret = Secret(take(length())); }

  template <size_t size>
  void read(std::array<uint8_t, size>& bytes) {
    std::ranges::copy(take(size), bytes.begin());
  }

  template <class T>
  void read(std::vector<T>& list) {
    Reader elements(take(length()));
    while (!elements.rest_.empty()) {
      if (list.size() == max_list_size) return fail("a list is too long");
      elements(list.emplace_back());
    }
    if (elements.failure_) fail(elements.failure_);
  }

  template <class T>
  void read(std::optional<T>& value) {
    if (present()) read(value.emplace());
  }

  template <class T>
  void read(std::shared_ptr<const T>& value) {
    if (!present()) return;
    auto fresh = std::make_shared<T>();
    read(*fresh);
    value = std::move(fresh);
  }

  template <class T>
  void read(T& value) {
    if constexpr (Number<T>) {
      value = static_cast<T>(number(sizeof value));
    } else if constexpr (requires { typename T::Tag; }) {
      typename T::Tag tag{};
      read(tag);
      with_tag(value, tag);
    } else if constexpr (requires { T::fields(*this, value); }) {
      T::fields(*this, value);
    } else if constexpr (!std::is_empty_v<T>) {
      boost::mp11::mp_for_each<FieldsOf<T>>([&](auto field) { read(value.*field.pointer); });
    }
  }

  ByteView rest_;
  const char* failure_ = nullptr;
};

template <class... Values>
size_t encoded_size(const Values&... values) {
  Writer measure;
  measure(values...);
  return measure.size();
}

// The values one after another, as the fields of a structure would be.
template <class... Values>
Bytes encode(const Values&... values) {
  Bytes encoded(encoded_size(values...));
  Writer{encoded}(values...);
  return encoded;
}

template <class... Values>
Secret encode_secret(const Values&... values) {
  Secret encoded;
  encoded.resize_for_overwrite(encoded_size(values...));
  Writer{encoded.writable()}(values...);
  return encoded;
}

// The whole input must be one T.
template <class T>
Result<T> decode(ByteView input) {
  T value{};
  Reader reader(input);
  reader(value);
  TRY(reader.finish());
  return value;
}

}  // namespace mirelan::mls
