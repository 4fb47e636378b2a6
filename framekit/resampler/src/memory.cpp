/*
 * Hands out 32-byte aligned blocks through a replaceable allocate and release pair, and zeroes or
 * copies memory with checked arguments. Sized allocations end in one aligned allocator, which
 * keeps the raw address just below the block for the free to read back. Release uses the function
 * installed at that moment, so swap the pair only while no blocks are live.
 */
#include "memory.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct MemoryFunctions {
  ResamplerAllocateFn allocate;
  ResamplerReleaseFn release;
};

void* DefaultAllocate(size_t bytes) { return std::malloc(bytes); }
void DefaultRelease(void* block) { std::free(block); }

std::atomic<ResamplerAllocateFn> g_allocate{DefaultAllocate};
std::atomic<ResamplerReleaseFn> g_release{DefaultRelease};

constexpr uintptr_t kAlignment = 32;
// Room for the raw address in front of the block and for moving up to the alignment.
constexpr int32_t kOverhead = static_cast<int32_t>(sizeof(void*) + kAlignment - 1);

}  // namespace

void ResamplerSetMemoryFunctions(ResamplerAllocateFn allocate, ResamplerReleaseFn release) {
  // A null argument restores the default for that function alone.
  g_allocate.store(allocate ? allocate : DefaultAllocate);
  g_release.store(release ? release : DefaultRelease);
}

void* ResamplerAlignedAlloc(int32_t n) {
  if (n <= 0 || n > INT32_MAX - kOverhead) return nullptr;
  void* raw = g_allocate.load()(static_cast<size_t>(n) + kOverhead);
  if (!raw) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // Leaves at least a pointer's room below the block: with 8-byte pointers, raw 0x1010 plus 39 is
  // 0x1037, masked to 0x1020, and the raw address goes at 0x1018.
  const uintptr_t aligned = (start + sizeof(void*) + kAlignment - 1) & ~(kAlignment - 1);
  void* block = reinterpret_cast<void*>(aligned);
  std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof(void*));
  return block;
}

void ResamplerAlignedFree(void* block) {
  if (!block) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  g_release.load()(raw);
}

void* ResamplerAlloc8(int32_t n) { return n > 0 ? ResamplerAlignedAlloc(n) : nullptr; }

void* ResamplerAlloc16(int32_t n) {
  // Checked before doubling, which could overflow int32_t.
  if (n <= 0 || n > INT32_MAX / 2) return nullptr;
  return ResamplerAlignedAlloc(2 * n);
}

void* ResamplerAlloc32(int32_t n) {
  if (n <= 0 || n > INT32_MAX / 4) return nullptr;
  return ResamplerAlignedAlloc(4 * n);
}

void ResamplerFree(void* block) { ResamplerAlignedFree(block); }

ResamplerStatus ZeroBytes_Type0(void* p, int32_t n) {
  if (!p) return kResamplerNullPointer;
  if (n <= 0) return kResamplerBadSize;
  std::memset(p, 0, static_cast<size_t>(n));
  return kResamplerOk;
}

ResamplerStatus CopyFloats_Type0(const void* src, void* dst, int32_t n) {
  if (!src || !dst) return kResamplerNullPointer;
  if (n <= 0) return kResamplerBadSize;
  // Counts 4-byte elements, widened before multiplying; the ranges must not overlap.
  std::memcpy(dst, src, static_cast<size_t>(n) * 4);
  return kResamplerOk;
}
