// A vector of trivially copyable elements that keeps its first N elements
// inside the object and moves to one heap block only beyond that.  Object
// paths keep their text and their keys in these, so that parsing a short
// path allocates nothing.  Copies copy the elements in use; a view of the
// elements stays valid until the vector changes, moves or is destroyed.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace tessel {

template <class T, std::size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "elements are moved with memcpy");
  static_assert(N > 0, "at least one element inside the object");

 public:
  InlineVector() noexcept = default;
  InlineVector(const InlineVector& other) { append(other.data(), other.size()); }
  InlineVector(InlineVector&& other) noexcept { take(other); }
  InlineVector& operator=(const InlineVector& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data(), other.size());
    }
    return *this;
  }
  InlineVector& operator=(InlineVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineVector() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

  void clear() noexcept { size_ = 0; }

  // Makes room for `capacity` elements in all, so that growing to that many
  // allocates at most once, here.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity, nullptr, 0);
  }

  // Makes room for `count` more elements at the end and answers where they
  // go; their values are unset until the caller writes them.
  T* extend(std::size_t count) {
    if (count > capacity_ - size_) grow(size_ + count, nullptr, 0);
    T* const at = data_ + size_;
    size_ += count;
    return at;
  }

  // Appends `count` elements from `items`, which may lie inside this vector.
  void append(const T* items, std::size_t count) {
    if (count == 0) return;
    if (count > capacity_ - size_) {
      grow(size_ + count, items, count);  // copies the items before the old block goes
    } else {
      std::memmove(data_ + size_, items, count * sizeof(T));
    }
    size_ += count;
  }

  void push_back(const T& item) { append(&item, 1); }

  // Inserts `item` before position `at` (at most size()).
  void insert(std::size_t at, const T& item) {
    const T copy = item;
    extend(1);
    std::memmove(data_ + at + 1, data_ + at, (size_ - 1 - at) * sizeof(T));
    data_[at] = copy;
  }

  // Removes `count` elements from position `at`.
  void erase(std::size_t at, std::size_t count) noexcept {
    std::memmove(data_ + at, data_ + at + count, (size_ - at - count) * sizeof(T));
    size_ -= count;
  }

 private:
  // Moves to a heap block of at least `needed` elements; the `count`
  // elements of `items` are appended there before the old block is freed.
  void grow(std::size_t needed, const T* items, std::size_t count) {
    std::size_t capacity = capacity_ * 2;
    if (capacity < needed) capacity = needed;
    T* const block = std::allocator<T>().allocate(capacity);
    std::memcpy(block, data_, size_ * sizeof(T));
    if (count != 0) std::memcpy(block + size_, items, count * sizeof(T));
    release();
    data_ = block;
    capacity_ = capacity;
  }

  void release() noexcept {
    if (data_ != inline_) std::allocator<T>().deallocate(data_, capacity_);
    data_ = inline_;
    capacity_ = N;
  }

  void take(InlineVector& other) noexcept {
    if (other.data_ == other.inline_) {
      std::memcpy(inline_, other.inline_, other.size_ * sizeof(T));
    } else {
      data_ = other.data_;
      capacity_ = other.capacity_;
      other.data_ = other.inline_;
      other.capacity_ = N;
    }
    size_ = other.size_;
    other.size_ = 0;
  }

  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
  T inline_[N];
};

}  // namespace tessel
