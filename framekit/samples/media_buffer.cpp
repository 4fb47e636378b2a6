#include "samples/media_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace framekit {

MediaBufferBlock* MediaBufferBlock::Create() { return new (std::nothrow) MediaBufferBlock(); }

namespace {
// The memory behind a block beyond its capacity, kept for a later allocation, is made
// unaddressable in sanitizer builds so that reads past the capacity are still caught.
#if defined(__SANITIZE_ADDRESS__)
#define FRAMEKIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAMEKIT_ASAN 1
#endif
#endif
#ifdef FRAMEKIT_ASAN
extern "C" void __asan_poison_memory_region(void const volatile*, size_t);
extern "C" void __asan_unpoison_memory_region(void const volatile*, size_t);
void Hide(BYTE* p, size_t n) { __asan_poison_memory_region(p, n); }
void Show(BYTE* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
void Hide(BYTE*, size_t) {}
void Show(BYTE*, size_t) {}
#endif

// Memory in hand serves a new capacity when it holds it and the bytes left unused stay below the
// capacity itself or this bound, whichever is larger.
constexpr int64_t kKeptSlack = int64_t{256} << 10;
}  // namespace

MediaBufferBlock::~MediaBufferBlock() { Drop(); }

void MediaBufferBlock::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void MediaBufferBlock::Drop() {
  if (data_) Show(data_, static_cast<size_t>(allocated_));
  std::free(data_);
  data_ = nullptr;
  allocated_ = 0;
}

bool MediaBufferBlock::Allocate(LONG size, bool rounded) {
  length_ = 0;
  capacity_ = 0;
  if (size < 0) {
    Drop();
    return false;
  }
  // 64-bit arithmetic: sizes near the 32-bit limit must not wrap.
  const int64_t n = size;
  const int64_t capacity = rounded ? ((n + 63) & ~int64_t{63}) + 64 : n;
  if (capacity == 0) {
    Drop();
    return true;
  }
  // A sample filled again and again (one per packet, say) keeps its memory when it fits: the old
  // contents are not kept either way, only the heap round trip is saved.
  if (!data_ || capacity > allocated_ || allocated_ - capacity > std::max(capacity, kKeptSlack)) {
    Drop();
    auto* data = static_cast<BYTE*>(std::malloc(static_cast<size_t>(capacity)));
    if (!data) return false;
    data_ = data;
    allocated_ = capacity;
  } else {
    Show(data_, static_cast<size_t>(capacity));
    Hide(data_ + capacity, static_cast<size_t>(allocated_ - capacity));
  }
  std::memset(data_ + n, 0xFF, static_cast<size_t>(capacity - n));
  length_ = size;
  capacity_ = capacity;
  return true;
}

}  // namespace framekit
