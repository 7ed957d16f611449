// Bytes and text that are wiped when their memory is released, compare in constant time, and cannot be printed.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace mirelan {

// Overwrites memory with zeros in a way that the optimiser cannot remove.
void wipe(void* memory, size_t size);

// Takes the same time wherever the two differ. Their lengths are not hidden.
bool constant_time_equal(ByteView a, ByteView b);

namespace detail {

// Memory that is wiped as it is released. A large block asks for huge pages where the system has them: saving the
// state fills tens of mebibytes at once, and faulting those in a small page at a time takes longer than the rest of
// the save.
void* allocate_wiped(size_t bytes, size_t alignment);
void release_wiped(void* memory, size_t bytes, size_t alignment);

}  // namespace detail

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(size_t count) {
    if (count > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>()))
      throw std::bad_array_new_length();
    return static_cast<T*>(detail::allocate_wiped(count * sizeof(T), alignof(T)));
  }
  void deallocate(T* memory, size_t count) { detail::release_wiped(memory, count * sizeof(T), alignof(T)); }
  // Leaves new elements as they are, which spares a pass over a buffer that is about to be filled.
  void construct(T*) {}

  bool operator==(const WipingAllocator&) const = default;
};

class Secret {
 public:
  Secret() = default;
  explicit Secret(size_t size) : bytes_(size, 0) {}
  explicit Secret(ByteView bytes) { append(bytes); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // Deliberately not a range: formatting libraries and test frameworks print every range they are handed.
  ByteView view() const { return bytes_; }
  operator ByteView() const { return bytes_; }
  std::span<uint8_t> writable() { return bytes_; }

  void reserve(size_t capacity) { bytes_.reserve(capacity); }
  // New bytes are indeterminate until the caller writes them.
  void resize_for_overwrite(size_t size) { bytes_.resize(size); }
  void push_back(uint8_t byte) { bytes_.push_back(byte); }
  void append(ByteView more);

  friend bool operator==(const Secret& a, const Secret& b) { return constant_time_equal(a, b); }

 private:
  std::vector<uint8_t, WipingAllocator<uint8_t>> bytes_;
};

// A secret that is text: a passphrase, or a key in hex.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : bytes_(bytes_of(text)) {}
  explicit SecretText(Secret bytes) : bytes_(std::move(bytes)) {}

  std::string_view view() const { return text_of(bytes_); }
  size_t size() const { return bytes_.size(); }

  bool operator==(const SecretText&) const = default;

 private:
  Secret bytes_;
};

}  // namespace mirelan
