#pragma once
// Ref<T>: a counted reference to one of the library's internal objects (byte stores, blocks,
// bit readers), which count like COM objects but are created directly: a new object has count 0
// and its creator takes the first reference.
#include <new>
#include <utility>

namespace packetyard {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a reference to p (the first one for a new object).
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~Ref() { Reset(); }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A new object with its first reference, or an empty Ref when it cannot be allocated.
template <class T, class... A>
Ref<T> MakeRef(A&&... args) {
  return Ref<T>(new (std::nothrow) T(std::forward<A>(args)...));
}

}  // namespace packetyard
