#pragma once
// Working memory of the resampler: 32-byte-aligned blocks for the index, weight and row
// tables of one call, and the zero-fill and copy members of the generic processor type.
#include <cstddef>
#include <cstdint>

#include "resampler/resampler.h"

// The allocate and release functions behind every block; malloc and free unless a test
// installs others (null restores them).
using ResamplerAllocateFn = void* (*)(size_t bytes);
using ResamplerReleaseFn = void (*)(void* block);
void ResamplerSetMemoryFunctions(ResamplerAllocateFn allocate, ResamplerReleaseFn release);

// A 32-byte-aligned block of n bytes; null when n <= 0, when n plus the alignment room does
// not fit a 32-bit signed count, or when the allocate function returns null. The raw
// address is kept in the pointer-sized word just before the block.
void* ResamplerAlignedAlloc(int32_t n);
void ResamplerAlignedFree(void* block);  // null is ignored

// n bytes, n 16-bit or n 32-bit elements; null when n <= 0 or the bytes do not fit.
void* ResamplerAlloc8(int32_t n);
void* ResamplerAlloc16(int32_t n);
void* ResamplerAlloc32(int32_t n);
void ResamplerFree(void* block);

// Zero-fill of n bytes: -8 for a null pointer, -6 for n <= 0, else 0. One member per
// processor type, all with the same result; those of types 1 to 5 write large blocks with
// streaming stores.
ResamplerStatus ZeroBytes_Type0(void* p, int32_t n);
ResamplerStatus ZeroBytes_Type1(void* p, int32_t n);
ResamplerStatus ZeroBytes_Type2(void* p, int32_t n);
ResamplerStatus ZeroBytes_Type3(void* p, int32_t n);
ResamplerStatus ZeroBytes_Type4(void* p, int32_t n);
ResamplerStatus ZeroBytes_Type5(void* p, int32_t n);
// Copy of n 32-bit elements (src and dst must not overlap): -8 for a null pointer, -6 for
// n <= 0, else 0. Types 4 and 5 share one member.
ResamplerStatus CopyFloats_Type0(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_Type1(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_Type2(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_Type3(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_Type45(const void* src, void* dst, int32_t n);
