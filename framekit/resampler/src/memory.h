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

// Zero-fill of n bytes: -8 for a null pointer, -6 for n <= 0, else 0. The generic member and
// the one of the vector code (every processor type above 0), which writes large blocks with
// streaming stores; both give the same bytes.
ResamplerStatus ZeroBytes_Type0(void* p, int32_t n);
ResamplerStatus ZeroBytes_SSE2(void* p, int32_t n);
// Copy of n 32-bit elements (src and dst must not overlap): -8 for a null pointer, -6 for
// n <= 0, else 0. The members of the vector code differ only in the block size from which they
// stream (written in SSE2, named after the code they serve): 1 MiB for the SSE4.1 and SSSE3
// code, 512 KiB for the SSE3 code, above 128 KiB for the SSE2 code.
ResamplerStatus CopyFloats_Type0(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_SSE41(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_SSSE3(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_SSE3(const void* src, void* dst, int32_t n);
ResamplerStatus CopyFloats_SSE2(const void* src, void* dst, int32_t n);
