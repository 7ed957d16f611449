// Mutates an MLS structure field by field. Nearly all of its bytes are keys and signatures, so changing bytes at random
// would seldom touch its shape, and would then break a length.
#pragma once

#include <functional>
#include <random>

#include "fuzz/target.hpp"
#include "mls/codec.hpp"

namespace mirelan::fuzz {

// Walks a structure as mls::Writer and mls::Reader do, and notes the edits that its fields allow.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  // Keeps every part of the structure as a spare, to be put wherever a value of its type fits.
  static void take_apart(auto& structure) {
    Mutator collector(0);
    collector.collecting_ = true;
    collector(structure);
  }

  void edit(auto& structure) {
    visit(structure);
    edits_[below(edits_.size())]();
  }

  void operator()(auto&... values) { (visit(values), ...); }

 private:
  template <class T>
  static inline std::vector<T> spares;

  size_t below(size_t limit) { return random_() % limit; }

  template <class T>
  T spare() {
    return spares<T>.empty() || below(8) == 0 ? T{} : spares<T>[below(spares<T>.size())];
  }

  template <class T>
  void visit(T& value) {
    if (collecting_) spares<T>.push_back(value);
    edits_.push_back([this, &value] { value = spare<T>(); });
    enter(value);
  }

  template <mls::Number T>
  void enter(T& number) {
    edits_.push_back([this, &number] {
      const auto old = static_cast<uint64_t>(number);
      const uint64_t choices[] = {old + 1, old - 1, below(8), below(16), ~uint64_t{0}, uint64_t{1} << below(64)};
      number = static_cast<T>(choices[below(std::size(choices))]);
    });
    // A target's switch decides as much as a hundred other fields do.
    if constexpr (std::is_enum_v<T> && sizeof(T) == 1) {
      edits_.insert(edits_.end(), 24, [this, &number] { number = static_cast<T>(below(8)); });
    }
  }

  template <class T>
    requires std::same_as<T, Bytes> || std::same_as<T, Secret>
  void enter_bytes(T& bytes) {
    edits_.push_back([&bytes] { bytes = T(mutate_bytes(bytes)); });
    // One of the same size is most likely a key of the same kind.
    edits_.push_back([this, &bytes] {
      for (int tries = 0; tries < 32; ++tries) {
        if (T other = spare<T>(); other.size() == bytes.size()) bytes = std::move(other);
      }
    });
  }
  void enter(Bytes& bytes) { enter_bytes(bytes); }
  void enter(Secret& secret) { enter_bytes(secret); }

  // One element or two, since a tree's nodes come in pairs.
  template <class T>
  void enter(std::vector<T>& list) {
    edits_.push_back([this, &list] {
      const size_t at = below(list.size() + 1);
      for (size_t left = 1 + below(2); left > 0; --left) list.insert(list.begin() + at, spare<T>());
    });
    if (list.empty()) return;
    edits_.push_back([this, &list] {
      const size_t at = below(list.size());
      list.erase(list.begin() + at, list.begin() + std::min(list.size(), at + 1 + below(2)));
    });
    edits_.push_back([this, &list] { std::swap(list[below(list.size())], list[below(list.size())]); });
    for (T& element : list) visit(element);
  }

  template <class T>
  void enter(std::optional<T>& value) {
    edits_.push_back([this, &value] { value = value ? std::nullopt : std::optional(spare<T>()); });
    if (value) visit(*value);
  }

  // What a reader has just made is shared with nobody, and is not const itself.
  template <class T>
  void enter(std::shared_ptr<const T>& value) {
    edits_.push_back([this, &value] { value = value ? nullptr : std::make_shared<T>(spare<T>()); });
    if (value) visit(const_cast<T&>(*value));
  }

  template <class... Cases>
  void enter_select(mls::Select<Cases...>& select) {
    edits_.push_back([this, &select] {
      size_t skip = below(sizeof...(Cases));
      std::ignore = ((skip-- == 0 && (select = spare<Cases>(), true)) || ...);
    });
    std::visit(*this, select.value);
  }

  template <class T>
  void enter(T& value) {
    if constexpr (requires { typename T::Tag; }) {
      enter_select(value);
    } else if constexpr (requires { T::fields(*this, value); }) {
      T::fields(*this, value);
    } else if constexpr (!std::is_empty_v<T>) {
      boost::mp11::mp_for_each<mls::FieldsOf<T>>([&](auto field) { visit(value.*field.pointer); });
    }
  }

  std::mt19937 random_;
  bool collecting_ = false;
  std::vector<std::function<void()>> edits_;
};

// The encoding of a seed, whose parts become spares.
template <class T>
Bytes seed_of(T structure) {
  Mutator::take_apart(structure);
  return mls::encode(structure);
}

// For LLVMFuzzerCustomMutator. What is no T, and now and then what is one, has its bytes mutated instead.
template <class T>
size_t mutate(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  auto structure = mls::decode<T>({data, size});
  const bool by_field = structure && seed % 16 != 0;
  if (by_field) Mutator(seed).edit(*structure);
  const Bytes mutated = by_field ? mls::encode(*structure) : mutate_bytes({data, size});
  if (mutated.size() > max_size) return size;
  std::ranges::copy(mutated, data);
  return mutated.size();
}

}  // namespace mirelan::fuzz
