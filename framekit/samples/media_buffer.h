#pragma once
// The reference-counted byte block behind every sample's Buffer.
#include <atomic>
#include <cstdint>

#include "qxcom/types.h"

namespace framekit {

class MediaBufferBlock {
 public:
  // A new block: one holder, no data, length and capacity 0.
  static MediaBufferBlock* Create();

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Frees the data and the block when the last holder lets go.
  void Release();

  // Drops the old data, then reserves `size` bytes (the memory already held serves again when
  // it fits and is not much larger). Rounded, the capacity is `size` rounded up
  // to a multiple of 64 plus 64 bytes, and every byte after `size` is 0xFF. The first `size`
  // bytes are not initialised. A negative size or a heap that cannot supply the bytes leaves
  // the block without data and with length 0; false then.
  bool Allocate(LONG size, bool rounded = true);

  BYTE* Data() const { return data_; }
  LONG Length() const { return length_; }
  int64_t Capacity() const { return capacity_; }

 private:
  MediaBufferBlock() = default;
  ~MediaBufferBlock();
  void Drop();  // frees the memory

  std::atomic<LONG> refs_{1};
  BYTE* data_ = nullptr;
  LONG length_ = 0;
  int64_t capacity_ = 0;
  int64_t allocated_ = 0;  // bytes of memory behind data_ (at least the capacity)
};

}  // namespace framekit
