// Entry points, drivers and kernels of the SSE4.1 code, which processor types 4 and 5 both
// run: the generic procedures (checks, clipping, sizes, positions, index and weight tables,
// buffers, routing, frame loops) over the SSE4.1 row kernels, Lanczos weights and mirror row
// routines. Built without extra instruction-set options; only the row kernels need SSE4.1.
#include <climits>
#include <cstddef>
#include <cstring>

#include "frame_loops.h"
#include "kernels_type0.h"
#include "memory.h"
#include "sse41.h"
#include "sse41_any.h"
#include "variants.h"

namespace {

// The centred geometry is the generic procedure.
const ResizeDriverSet kDrivers = {ResizeDriver_SSE41, ResizeSuperDriver_SSE41, ResizeCenterGeometry_Type0};

// Large 4-byte mirrors (over 1 MiB of source and destination together) may stream.
constexpr int64_t kMirrorStreamingThreshold = 1048576;
// Both mirror entry points at the end of the unit pass this one set to the generic mirror
// procedures, so the row routines and the streaming threshold are chosen here alone.
const MirrorRoutineSet kMirror = {CopyRowBytes_SSE41, MirrorRow3ch_SSE41, MirrorRow4b_SSE41,
                                  kMirrorStreamingThreshold};

// ---- nearest neighbour and the separable passes over the vector row and column kernels ------

void Nearest3Passes(const ResizeKernelArgs& a) {
  // The row kernel takes the distance between destination pixels as an argument. Three channels in
  // pixels of 4 samples can therefore run here too, while the linear, cubic and Lanczos entries
  // send them to type 0.
  NearestFrameLoop<uint8_t>(a, [&](const uint8_t* s, uint8_t* d) {
    NearestRow8uC3_Any_SSE41(s, a.colOffset, a.dstWidth, a.pixelStride, d);
  });
}
void Nearest4Passes(const ResizeKernelArgs& a) {
  // The vector kernel needs a multiple of 4 pixels. The wrapper takes any width: of 10 pixels, 8
  // can go through the vector kernel and 2 through the scalar form.
  NearestFrameLoop<uint8_t>(a, [&](const uint8_t* s, uint8_t* d) {
    NearestRow8uC4_Any_SSE41(s, a.colOffset, a.dstWidth, d);
  });
}

// The row step turns one source row into 16-bit samples times 64 (at most 255 * 64 = 16320, which
// fits a signed lane), and the column step blends two such rows into bytes. Both steps must agree
// on this scale. Channels is also the distance between pixels, so the data must be packed.
template <int Channels>
void LinearPasses(const ResizeKernelArgs& a) {
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  SeparableFrameLoop<2, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const uint8_t* s = KernelSourceRow<uint8_t>(a, row);
        int16_t* out = static_cast<int16_t*>(buffer);
        if constexpr (Channels == 4) {
          LerpRow8uC4_SSE41(s, a.dstWidth, a.colOffset, colW, out);
        } else if constexpr (Channels == 3) {
          // The vector kernel for three channels writes one value past the last pixel it handles,
          // so the whole width goes to the wrapper and not straight to the kernel. The
          // four-channel kernel has no such limit and is called directly.
          LerpRow8uC3_Any_SSE41(s, a.dstWidth, 3, a.colOffset, colW, out);
        } else {
          LerpRow8uC1_Any_SSE41(s, a.dstWidth, a.colOffset, colW, out);
        }
      },
      [&](int32_t i, void* const* rows) {
        // The vertical blend treats all channels alike, so the row is passed as one run of
        // samples. Five pixels of three channels are 15 samples: 8 fill a vector step and 7 are
        // left to the scalar form. There is one weight per destination row.
        LerpColumn8u_Any_SSE41(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * Channels, rowW[i],
                               static_cast<const int16_t*>(rows[0]), static_cast<const int16_t*>(rows[1]));
      });
}

// Same two steps as the linear passes, but over four rows of floats. The weight tables hold a
// single fraction per column or row, not four weights, so they are indexed by i directly and the
// kernels work out the tap weights from the fraction.
template <int Channels>
void CubicPasses(const ResizeKernelArgs& a) {
  const auto* rowT = static_cast<const float*>(a.rowWeights);
  const auto* colT = static_cast<const float*>(a.colWeights);
  SeparableFrameLoop<4, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const uint8_t* s = KernelSourceRow<uint8_t>(a, row);
        float* out = static_cast<float*>(buffer);
        if constexpr (Channels == 4) {
          LagrangeRow8uC4_SSE41(s, a.dstWidth, a.colOffset, colT, out);
        } else if constexpr (Channels == 3) {
          LagrangeRow8uC3_SSE41(s, a.dstWidth, 3, a.colOffset, colT, out);
        } else {
          LagrangeRow8uC1_Any_SSE41(s, a.dstWidth, a.colOffset, colT, out);
        }
      },
      [&](int32_t i, void* const* rows) {
        // The four rows are passed in the order of their taps, since the kernel pairs r0 to r3
        // with weights by position. The count is in samples, and what is left over from a multiple
        // of 4 is finished by the wrapper.
        LagrangeColumn8u_Any_SSE41(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * Channels, rowT[i],
                                   static_cast<const float*>(rows[0]), static_cast<const float*>(rows[1]),
                                   static_cast<const float*>(rows[2]), static_cast<const float*>(rows[3]));
      });
}

// Lanczos: edge pixels here, the pixels whose taps lie inside the row in the vector kernel.
// Edge pixels, one channel at a time: P is the channel's sample at column 0 of the region,
// u the pixel stride, the weights of the taps beyond the image added to the edge sample's.
enum EdgeCase { kLeft0At0, kLeft0At1, kLeft1At0, kRightMinus3, kRightMinus2, kRightMinus1 };

// A pixel at source column x takes taps x - 2 to x + 3 with weights w[0] to w[5]. Each case lists
// the taps inside the image and gives the weights of the others to the nearest edge column. The
// brackets fix the order of the float operations; regrouping them can change the rounding and so
// an output byte.
inline float EdgeValue(EdgeCase e, const uint8_t* p, int32_t u, int32_t r, const float* w) {
  // Steps by whole pixels, so it stays within one channel. The index may be negative: kLeft1At0
  // reads column -1, which is in the image but left of the region.
  auto at = [&](int32_t c) { return static_cast<float>(p[static_cast<ptrdiff_t>(c) * u]); };
  switch (e) {
    // Taps -2, -1 and 0 all fall on column 0, so it gets w[0] + w[1] + w[2].
    case kLeft0At0:
      return ((w[0] + w[1]) + w[2]) * at(0) + ((w[3] * at(1) + w[5] * at(3)) + w[4] * at(2));
    case kLeft0At1:
      return (w[0] + w[1]) * at(0) + (((w[2] * at(1) + w[3] * at(2)) + w[5] * at(4)) + w[4] * at(3));
    // One image column lies before the region, so tap -2 falls on column -1 and only w[0] is
    // moved, onto w[1].
    case kLeft1At0:
      return (w[0] + w[1]) * at(-1) + (((w[2] * at(0) + w[3] * at(1)) + w[5] * at(3)) + w[4] * at(2));
    // With r = 10 the pixel is at column 7 and its taps are 5 to 10. Column 10 is past the end, so
    // w[5] joins w[4] on column 9.
    case kRightMinus3:
      return (w[5] + w[4]) * at(r - 1) + (((w[0] * at(r - 5) + w[1] * at(r - 4)) + w[2] * at(r - 3)) + w[3] * at(r - 2));
    case kRightMinus2:
      return ((w[3] + w[5]) + w[4]) * at(r - 1) + ((w[0] * at(r - 4) + w[1] * at(r - 3)) + w[2] * at(r - 2));
    // kRightMinus1: the pixel sits on the last column, so its own weight w[2] and the three to its
    // right all apply to that column.
    default:
      return (((w[2] + w[3]) + w[5]) + w[4]) * at(r - 1) + (w[0] * at(r - 3) + w[1] * at(r - 2));
  }
}

// One filtered row: runs of edge pixels at the left, the inner run, edge pixels at the right.
// Columns are counted from the region's left edge: the image has left columns before it and
// right columns from it on.
template <int Channels>
void RowPass(const uint8_t* src, const int32_t* offsets, const float* weights, float* out, int32_t width,
             int32_t left, int32_t right) {
  constexpr int32_t u = Channels;
  // Offsets count samples, not pixels, so with three channels offset 21 is column 7.
  auto column = [&](int32_t j) { return Channels == 1 ? offsets[j] : offsets[j] / u; };
  // Handles all destination pixels in a row that map to source column x; enlarging can give
  // several, shrinking none. It moves the caller's j forward, so the runs must be called in rising
  // order of x, and the offsets must not decrease.
  auto edgeRun = [&](int32_t& j, int32_t x, EdgeCase e) {
    for (; j < width && column(j) == x; ++j) {
      const float* w = weights + 6 * static_cast<ptrdiff_t>(j);
      // Steps back from the pixel to column 0 of the region, because EdgeValue counts its columns
      // from there and not from the pixel.
      const uint8_t* p = src + offsets[j] - static_cast<ptrdiff_t>(x) * u;  // column 0
      for (int c = 0; c < Channels; ++c) out[static_cast<ptrdiff_t>(j) * Channels + c] = EdgeValue(e, p + c, u, right, w);
    }
  };
  int32_t j = 0;
  // With two or more image columns before the region, even column 0 has both its left taps inside,
  // so no left run is needed.
  if (left == 0) {
    edgeRun(j, 0, kLeft0At0);
    edgeRun(j, 1, kLeft0At1);
  } else if (left == 1) {
    edgeRun(j, 0, kLeft1At0);
  }
  // The inner run goes on while the last tap, x + 3, is at most right - 1. With right = 10 it ends
  // after column 6, and columns 7, 8 and 9 go to the three right runs.
  const int32_t first = j;
  while (j < width && column(j) < right - 3) ++j;
  if (j > first) {
    const int32_t count = j - first;
    // Weights and output move on to the first inner pixel, but src does not: the offsets are
    // counted from the start of the region.
    const float* w = weights + 6 * static_cast<ptrdiff_t>(first);
    float* o = out + static_cast<ptrdiff_t>(first) * Channels;
    if constexpr (Channels == 4) {
      LanczosRowInner8uC4_SSE41(src, offsets + first, w, o, count);
    } else if constexpr (Channels == 3) {
      LanczosRowInner8uC3_SSE41(src, offsets + first, w, o, count);
    } else {
      // The kernel uses different forms for even and odd destination columns. Passing first keeps
      // that choice tied to the column in the row: a run that starts at column 3 begins with the
      // odd form.
      LanczosRowInner8uC1_SSE41(src, offsets + first, w, o, count, first);
    }
  }
  // The loop above stopped at the first column not below right - 3, so these runs take up exactly
  // there. Each offset must lie before column right, or its pixel matches no run and stays
  // unwritten.
  edgeRun(j, right - 3, kRightMinus3);
  edgeRun(j, right - 2, kRightMinus2);
  edgeRun(j, right - 1, kRightMinus1);
}


template <int Channels>
void LanczosPasses(const ResizeKernelArgs& a) {
  const auto* rowW = static_cast<const float*>(a.rowWeights);
  const auto* colW = static_cast<const float*>(a.colWeights);
  // RowPass deals only with the left and right edges. The column step does no edge handling of its
  // own and needs six valid row pointers for each destination row.
  SeparableFrameLoop<6, TapRows::kRepeatEdges>(
      a,
      [&](int32_t row, void* buffer) {
        RowPass<Channels>(KernelSourceRow<uint8_t>(a, row), a.colOffset, colW, static_cast<float*>(buffer),
                          a.dstWidth, a.roiX, a.srcWidthFromRoi);
      },
      [&](int32_t i, void* const* rows) {
        // The loop hands over untyped pointers and the kernel wants an array of float pointers, so
        // each one is converted into a local array.
        const float* taps[6];
        for (int t = 0; t < 6; ++t) taps[t] = static_cast<const float*>(rows[t]);
        LanczosColumn8u_Any_SSE41(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * Channels,
                                  rowW + 6 * static_cast<ptrdiff_t>(i), taps);
      });
}

// ---- super-sampling: the frame loop over the vector row kernels -----------------------------

template <int Channels>
ResamplerStatus SuperSamplePasses(const SuperSampleArgs& a) {
  const int64_t values64 = static_cast<int64_t>(a.columns) * Channels;
  // The byte count must fit 32 bits. Four channels at 4 bytes each reach the limit at 134217728
  // columns, which is reported as lack of memory before anything is allocated.
  if (values64 * 4 > INT32_MAX) return kResamplerNoMemory;
  const int32_t values = static_cast<int32_t>(values64);
  const int32_t bytes = values * 4;
  // Mode 0 adds whole rows as integers without rounding; the other modes add up in single
  // precision.
  const bool exact = a.mode == 0;
  // One call is given bytes and the other values, but both blocks hold 4 bytes per value.
  void* block = exact ? ResamplerAlloc8(bytes) : ResamplerAlloc32(values);
  if (!block) return kResamplerNoMemory;
  // Four-channel integer sums stay within int32 lanes, or within 16 bits, when a pixel's area
  // is not too large.
  const int32_t rowsTaken = a.n < a.rows ? a.n : a.rows;
  // The largest sum one area can reach, with each sample 255. A 16 by 16 area gives 65280 and fits
  // 16 bits; 16 by 17 gives 69360 and does not. It is computed in 64 bits so that the test itself
  // can't overflow.
  const int64_t largestSum = static_cast<int64_t>(a.m) * rowsTaken * 255;
  const bool fits16 = Channels == 4 && largestSum <= 65535;
  // The form tells the row kernels how to read the block, so it must match what the steps below
  // write into it. The float modes are decided first, as fits16 says nothing about them.
  const SuperRowForm form = !exact                    ? ((a.mode & 2) != 0 ? SuperRowForm::kFractional
                                                                           : SuperRowForm::kWholeFloat)
                            : fits16                  ? SuperRowForm::kSums16
                            : largestSum <= INT32_MAX ? SuperRowForm::kSumsInLanes
                                                      : SuperRowForm::kSums;
  auto* accFloat = static_cast<float*>(block);
  auto source = [&](int32_t r) { return static_cast<const uint8_t*>(SuperSourceRow(a, r)); };
  // The four steps work on the same block: sum a run of rows as integers, clear, add one weighted
  // row as floats, and turn the finished sums into a destination row.
  SuperSampleFrameLoop(
      a, exact,
      [&](int32_t first, int32_t count) {
        // This test has to agree with the one for kSums16, as 16-bit sums read as 32-bit ones
        // would merge neighbouring values.
        if (count > 0 && fits16) {
          SuperColumnSums8uTo16_Any_SSE41(source(first), a.srcStep, values, count, static_cast<uint16_t*>(block));
        } else if (count > 0) {
          SuperColumnSums8u_Any_SSE41(source(first), a.srcStep, values, count, static_cast<int32_t*>(block));
        } else {
          // With no rows to add, the block still holds the sums of an earlier destination row and
          // must be cleared. All bytes are zeroed, which is zero in each of the forms.
          ZeroBytes_SSE2(block, bytes);
        }
      },
      [&] { ZeroBytes_SSE2(block, bytes); },
      [&](int32_t r, double w) {
        // A weight of 1 leaves the sample as it is, so the plain addition gives the same float as
        // the weighted one without the multiplication in double precision.
        if (w == 1.0) {
          SuperAddRow8u_Any_SSE41(source(r), values, accFloat);
        } else {
          SuperAddWeightedRow8u_Any_SSE41(source(r), values, w, accFloat);
        }
      },
      [&](int32_t i) {
        uint8_t* d = static_cast<uint8_t*>(SuperDestinationRow(a, i));
        if constexpr (Channels == 4) {
          SuperRow8uC4_SSE41(a, block, form, d);
        } else if constexpr (Channels == 3) {
          SuperRow8uC3_SSE41(a, block, form, d);
        } else {
          SuperRow8uC1_SSE41(a, block, form, d);
        }
      });
  // After the allocation this is the only way out, so the block is freed once, whichever call
  // provided it.
  ResamplerFree(block);
  return kResamplerOk;
}

ResamplerStatus SuperSample8uC1_SSE41(const SuperSampleArgs& a) { return SuperSamplePasses<1>(a); }
ResamplerStatus SuperSample8uC4_SSE41(const SuperSampleArgs& a) { return SuperSamplePasses<4>(a); }
// Three channels in pixels of 4 samples run type 0's kernel.
ResamplerStatus SuperSample8uCn_SSE41(const SuperSampleArgs& a) {
  // SuperSamplePasses<3> sums columns * 3 adjacent samples. With a fourth sample in each pixel,
  // both that count and the channel positions would be off.
  return a.pixelStride == 3 ? SuperSamplePasses<3>(a) : SuperSample8uCn_Type0(a);
}

// Three channels in pixels of 4 samples go to the type-0 passes.
inline bool PackedPixels(const ResizeKernelArgs& a) { return a.layout == 4 || a.pixelStride == 3; }

}  // namespace

// No test for packed pixels here, since the pixel distance is handed on to the row kernel.
void ResizeNearest8uC3_SSE41(const ResizeKernelArgs& a) { Nearest3Passes(a); }
void ResizeNearest8uC4_SSE41(const ResizeKernelArgs& a) { Nearest4Passes(a); }

void ResizeLinear8uCn_SSE41(const ResizeKernelArgs& a) {
  // LinearPasses<3> takes 3 as the pixel distance and writes dstWidth * 3 adjacent samples, which
  // does not hold for pixels of 4 samples.
  if (!PackedPixels(a)) return ResizeLinear8uCn_Type0(a);
  return a.layout == 4 ? LinearPasses<4>(a) : LinearPasses<3>(a);
}
void ResizeLinear8uC1_SSE41(const ResizeKernelArgs& a) { LinearPasses<1>(a); }

void ResizeCubic8uCn_SSE41(const ResizeKernelArgs& a) {
  // The same condition as for linear: CubicPasses<3> passes a fixed distance of 3 to its row
  // kernel.
  if (!PackedPixels(a)) return ResizeCubic8uCn_Type0(a);
  return a.layout == 4 ? CubicPasses<4>(a) : CubicPasses<3>(a);
}
void ResizeCubic8uC1_SSE41(const ResizeKernelArgs& a) { CubicPasses<1>(a); }

void ResizeLanczos8uCn_SSE41(const ResizeKernelArgs& a) {
  // RowPass divides offsets by the channel count to get columns. In pixels of 4 samples, offset 12
  // is column 3 but would be taken for column 4, and the edge runs would start in the wrong place.
  if (!PackedPixels(a)) return ResizeLanczos8uCn_Type0(a);
  return a.layout == 4 ? LanczosPasses<4>(a) : LanczosPasses<3>(a);
}
void ResizeLanczos8uC1_SSE41(const ResizeKernelArgs& a) { LanczosPasses<1>(a); }

// Entries as in the type-0 table; the 8-bit ones are this type's passes.
const ResizeKernelTable ResizeKernelTable_SSE41 = {{
    ResizeNearest8uC3_SSE41, ResizeNearest16uC3_Type0, ResizeNearest32fC3_Type0, ResizeNearest16uC3_Type0,  // 0-3
    ResizeNearest8uC1_Pairs, ResizeNearest16uC1_Type0, ResizeNearest32fC1_Type0, ResizeNearest16uC1_Type0,   // 4-7
    ResizeNearest8uC4_SSE41, ResizeNearest16uC4_Type0, ResizeNearest32fC4_Type0, ResizeNearest16uC4_Type0,  // 8-11
    ResizeLinear8uCn_SSE41, ResizeLinear16uCn_Type0, ResizeLinear32fCn_Type0, ResizeLinear16sCn_Type0,      // 12-15
    ResizeLinear8uC1_SSE41, ResizeLinear16uC1_Type0, ResizeLinear32fC1_Type0, ResizeLinear16sC1_Type0,      // 16-19
    ResizeCubic8uCn_SSE41, ResizeCubic16uCn_Type0, ResizeCubic32fCn_Type0,                                  // 20-22
    ResizeCubic8uC1_SSE41, ResizeCubic16uC1_Type0, ResizeCubic32fC1_Type0,                                  // 23-25
    ResizeFourTaps8uCn_Type0, ResizeFourTaps16uCn_Type0, ResizeFourTaps32fCn_Type0, ResizeFourTaps16sCn_Type0,  // 26-29
    ResizeFourTaps8uC1_Type0, ResizeFourTaps16uC1_Type0, ResizeFourTaps32fC1_Type0, ResizeFourTaps16sC1_Type0,  // 30-33
    ResizeLanczos8uCn_SSE41, ResizeLanczos16uCn_Type0, ResizeLanczos32fCn_Type0,                            // 34-36
    ResizeLanczos8uC1_SSE41, ResizeLanczos16uC1_Type0, ResizeLanczos32fC1_Type0,                            // 37-39
    ResizeSixTaps8uCn_Type0, ResizeSixTaps16uCn_Type0, ResizeSixTaps32fCn_Type0, ResizeSixTaps16sCn_Type0,  // 40-43
    ResizeSixTaps8uC1_Type0, ResizeSixTaps16uC1_Type0, ResizeSixTaps32fC1_Type0, ResizeSixTaps16sC1_Type0,  // 44-47
}};


// 8-bit entries of their own; the other sample types run type 0's.
const SuperSampleKernelSet SuperSampleKernels_SSE41 = {{
    SuperSample8uC1_SSE41, SuperSample8uC4_SSE41, SuperSample8uCn_SSE41,  //
    SuperSample16uC1_Type0, SuperSample16uC4_Type0, SuperSample16uCn_Type0,  //
    SuperSample32fC1_Type0, SuperSample32fC4_Type0, SuperSample32fCn_Type0,  //
}};

// ---- drivers and entry points ---------------------------------------------------------------

ResamplerStatus ResizeDriver_SSE41(const ResizeRequest& request) {
  // The weight function goes along with the table because the Lanczos passes rely on its layout:
  // six floats in a row per fraction, read at 6 * j and 6 * i.
  return ResizeDriverCommon(ResizeKernelTable_SSE41, LanczosWeights_SSE41, request);
}

ResamplerStatus ResizeSuperDriver_SSE41(const ResizeRequest& request) {
  return ResizeSuperDriverCommon(SuperSampleKernels_SSE41, request);
}

ResamplerStatus ResizeImage4ch_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  // The image entry points differ only in the channel count given here; the driver set is the same
  // for all.
  return RouteResizeImage(kDrivers, 4, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus ResizeImage3ch_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 3, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus ResizePlane_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 1, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus ResizeCentered4ch_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                        double yCenter, int32_t interpolation) {
  // Takes no channel count, unlike the other resize entries, and hands the centre on to the
  // generic procedure.
  return RouteResizeCentered(kDrivers, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                             xFactor, yFactor, xCenter, yCenter, interpolation);
}
ResamplerStatus MirrorImage3ch_SSE41(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                     int32_t width, int32_t height, int32_t axis) {
  return RouteMirrorImage3ch(kMirror, src, srcStep, dst, dstStep, width, height, axis);
}
ResamplerStatus MirrorImage4b_SSE41(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis) {
  return RouteMirrorImage4b(kMirror, src, srcStep, dst, dstStep, width, height, axis);
}
