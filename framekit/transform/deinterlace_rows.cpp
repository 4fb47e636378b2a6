// Plain deinterlace row filters and the per-plane loops of the two methods.
#include <cstring>

#include "row_routines.h"

namespace framekit {

namespace {

// Filters a plane's rows to deinterlace it, four bytes at a time in a 32-bit word.
// DeinterlacePlane chooses which source rows feed each output row, hands the whole 4-byte units to
// a row filter and finishes the remaining bytes with FilterByte. Both halve or quarter each byte
// before adding, so the two parts of a row agree. Method 0 mixes rows with their neighbours;
// method 1 keeps even rows and replaces odd ones, except the last, with the mean of the rows
// around them.
inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Per-byte halves and quarters of four bytes at once: the mask drops what a shift moves in
// from the neighbouring byte.
inline uint32_t Half4(uint32_t v) { return (v >> 1) & 0x7F7F7F7Fu; }
inline uint32_t Quarter4(uint32_t v) { return (v >> 2) & 0x3F3F3F3Fu; }

enum class Filter { Average, Blend, Interpolate };

// The per-byte formula, for the bytes after the last whole unit of a row.
inline uint8_t FilterByte(Filter f, const uint8_t* s, ptrdiff_t stride) {
  // Dividing before adding matches the masked word arithmetic: two bytes of 255 average to 127 +
  // 127 = 254, not 255.
  switch (f) {
    case Filter::Average:
      return static_cast<uint8_t>(s[0] / 2 + s[stride] / 2);
    case Filter::Blend:
      return static_cast<uint8_t>(s[0] / 4 + s[stride] / 2 + s[2 * stride] / 4);
    case Filter::Interpolate:
      break;
  }
  return static_cast<uint8_t>(s[0] / 2 + s[2 * stride] / 2);
}

}  // namespace

void AverageRows(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  for (int32_t i = 0; i < units; ++i)
    Store4(dst + 4 * i, Half4(Load4(src + 4 * i)) + Half4(Load4(src + srcStride + 4 * i)));
}

// The weights 1/4, 1/2, 1/4 cannot carry into the next byte: at most 63 + 127 + 63 = 253.
void BlendThreeRows_Plain(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const ptrdiff_t s = srcStride;
  for (int32_t i = 0; i < units; ++i)
    Store4(dst + 4 * i,
           Quarter4(Load4(src + 4 * i)) + Half4(Load4(src + s + 4 * i)) + Quarter4(Load4(src + 2 * s + 4 * i)));
}

void InterpolateRow_Plain(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const ptrdiff_t s = srcStride;
  for (int32_t i = 0; i < units; ++i)
    Store4(dst + 4 * i, Half4(Load4(src + 4 * i)) + Half4(Load4(src + 2 * s + 4 * i)));
}

// The SSE2 filters of any unit count: the kernel over the even part, the plain filter after it.
void BlendThreeRows_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  // Seven units give six for the kernel and one for the plain filter, starting at byte 24.
  const int32_t even = units & ~1;
  if (even > 0) BlendThreeRowsEven_SSE2(dst, src, even, srcStride);
  if (units > even) BlendThreeRows_Plain(dst + 4 * even, src + 4 * even, units - even, srcStride);
}

void InterpolateRow_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const int32_t even = units & ~1;
  if (even > 0) InterpolateRowEven_SSE2(dst, src, even, srcStride);
  if (units > even) InterpolateRow_Plain(dst + 4 * even, src + 4 * even, units - even, srcStride);
}

// Source and destination must not overlap: a blended row k still reads source row k - 1, which an
// in-place run would already have overwritten.
void DeinterlacePlane(int32_t method, RowFilterFn blendThree, RowFilterFn interpolate, uint8_t* dst,
                      int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t rowBytes, int32_t rows) {
  if (rows <= 0 || rowBytes <= 0 || !dst || !src || (method != 0 && method != 1)) return;
  const ptrdiff_t ds = dstStride, ss = srcStride;
  const int32_t units = rowBytes / 4;
  auto d = [&](int32_t k) { return dst + k * ds; };
  auto s = [&](int32_t k) { return src + k * ss; };
  auto copy = [&](int32_t k) { std::memcpy(d(k), s(k), static_cast<size_t>(rowBytes)); };
  auto filter = [&](Filter f, RowFilterFn fn, int32_t out, int32_t first) {
    // `first` is the topmost source row the filter reads, not the row matching `out`.
    fn(d(out), s(first), units, srcStride);
    for (int32_t b = units * 4; b < rowBytes; ++b) d(out)[b] = FilterByte(f, s(first) + b, ss);
  };
  if (rows == 1) {
    copy(0);
    return;
  }
  if (method == 0) {
    // The outer rows have one neighbour, so they average two rows instead of blending three.
    filter(Filter::Average, AverageRows, 0, 0);
    for (int32_t k = 1; k + 1 < rows; ++k) filter(Filter::Blend, blendThree, k, k - 1);
    filter(Filter::Average, AverageRows, rows - 1, rows - 2);
    return;
  }
  // At least two rows remain here, so pairs is 1 or more. With 5 rows, row 1 is interpolated and
  // rows 0, 2, 3 and 4 are copied.
  const int32_t pairs = rows / 2;
  for (int32_t i = 0; i + 1 < pairs; ++i) {
    copy(2 * i);
    filter(Filter::Interpolate, interpolate, 2 * i + 1, 2 * i);
  }
  copy(2 * pairs - 2);
  copy(2 * pairs - 1);
  if (rows & 1) copy(rows - 1);
}

}  // namespace framekit
