#include "samples/media_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace framekit {

MediaBufferBlock* MediaBufferBlock::Create() { return new (std::nothrow) MediaBufferBlock(); }

MediaBufferBlock::~MediaBufferBlock() { std::free(data_); }

void MediaBufferBlock::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool MediaBufferBlock::Allocate(LONG size, bool rounded) {
  std::free(data_);
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  if (size < 0) return false;
  // 64-bit arithmetic: sizes near the 32-bit limit must not wrap.
  const int64_t n = size;
  const int64_t capacity = rounded ? ((n + 63) & ~int64_t{63}) + 64 : n;
  if (capacity == 0) return true;
  auto* data = static_cast<BYTE*>(std::malloc(static_cast<size_t>(capacity)));
  if (!data) return false;
  std::memset(data + n, 0xFF, static_cast<size_t>(capacity - n));
  data_ = data;
  length_ = size;
  capacity_ = capacity;
  return true;
}

}  // namespace framekit
