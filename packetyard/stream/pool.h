#pragma once
// Memory for the library's many small, short-lived objects (blocks, stores, bit readers, packet
// and frame records) and for the heap blocks of copied data. Memory that is freed is kept by the
// thread that frees it for the next allocation of its size class, so that demultiplexing, which
// makes and drops several objects per packet and one data block per chunk, does not go to the
// process heap each time. Builds with AddressSanitizer take everything from the heap directly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace packetyard {

namespace pool {
// At least `size` bytes aligned to 16, or null when the memory cannot be had.
void* Allocate(std::size_t size) noexcept;
// Memory from Allocate, or null.
void Free(void* p) noexcept;
}  // namespace pool

// Base of the classes whose objects come from the pool.
struct PoolAllocated {
  static void* operator new(std::size_t size) {
    if (void* p = pool::Allocate(size)) return p;
    throw std::bad_alloc();
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return pool::Allocate(size); }
  static void operator delete(void* p) noexcept { pool::Free(p); }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { pool::Free(p); }
};

// A list that holds its first N values inside itself and only beyond that takes memory (from
// the pool). Trivially copyable values are moved as bytes; others are constructed, moved and
// destroyed one by one. A list that cannot grow throws std::bad_alloc.
template <class T, uint32_t N>
class SmallList {
  static constexpr bool kBytes = std::is_trivially_copyable_v<T>;

 public:
  SmallList() = default;
  SmallList(const SmallList& o) { Assign(o); }
  SmallList& operator=(const SmallList& o) {
    if (this != &o) {
      clear();
      Assign(o);
    }
    return *this;
  }
  ~SmallList() {
    clear();
    if (data_ != Inline()) pool::Free(data_);
  }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  void clear() {
    if constexpr (!kBytes) std::destroy(begin(), end());
    size_ = 0;
  }

  void push_back(T v) {
    if (size_ == capacity_) Grow(capacity_ * 2);
    new (data_ + size_) T(std::move(v));
    ++size_;
  }
  // Removes [first, last).
  T* erase(T* first, T* last) {
    if (first != last) {
      const auto removed = static_cast<uint32_t>(last - first);
      if constexpr (kBytes) {
        std::memmove(first, last, static_cast<size_t>(end() - last) * sizeof(T));
      } else {
        T* tail = std::move(last, end(), first);
        std::destroy(tail, end());
      }
      size_ -= removed;
    }
    return first;
  }
  T* erase(T* at) { return erase(at, at + 1); }

 private:
  T* Inline() { return reinterpret_cast<T*>(inline_); }
  void Assign(const SmallList& o) {
    if (o.size_ > capacity_) Grow(o.size_);
    if constexpr (kBytes) {
      if (o.size_) std::memcpy(data_, o.data_, o.size_ * sizeof(T));
    } else {
      std::uninitialized_copy(o.begin(), o.end(), data_);
    }
    size_ = o.size_;
  }
  void Grow(uint32_t capacity) {
    auto* bigger = static_cast<T*>(pool::Allocate(capacity * sizeof(T)));
    if (!bigger) throw std::bad_alloc();
    if constexpr (kBytes) {
      if (size_) std::memcpy(bigger, data_, size_ * sizeof(T));
    } else {
      std::uninitialized_move(begin(), end(), bigger);
      std::destroy(begin(), end());
    }
    if (data_ != Inline()) pool::Free(data_);
    data_ = bigger;
    capacity_ = capacity;
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* data_ = Inline();
  uint32_t size_ = 0;
  uint32_t capacity_ = N;
};

}  // namespace packetyard
