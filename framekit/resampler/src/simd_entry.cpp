// Entry points, drivers and kernels of the vector code (simd.h), built once per instruction
// level like its kernels: the generic procedures (checks, clipping, sizes, positions, index
// and weight tables, buffers, routing, frame loops) over the build's row kernels, Lanczos
// weights and mirror row routines. Built without extra instruction-set options; only the
// kernels use the level's instructions.
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "frame_loops.h"
#include "kernels_type0.h"
#include "memory.h"
#include "simd.h"
#include "simd_any.h"
#include "variants.h"

namespace {

// The centred geometry is the generic procedure (the destination width alone, never the
// region's x added to it).
const ResizeDriverSet kDrivers = {SIMD(ResizeDriver), SIMD(ResizeSuperDriver), ResizeCenterGeometry_Type0};

// Large 4-byte mirrors may stream: over 1 MiB of source and destination together, over
// 512 KiB in the SSE2 build (processor type 1). The build gives the number.
#ifndef RESAMPLER_SIMD_MIRROR_STREAMING
#error "RESAMPLER_SIMD_MIRROR_STREAMING: the streaming threshold of the build's mirrors"
#endif
constexpr int64_t kMirrorStreamingThreshold = RESAMPLER_SIMD_MIRROR_STREAMING;
// Both mirror entry points at the end pass this one set to their routers, so the row copy, the two
// row mirrors and the threshold have to come from the same build. The threshold is 64-bit, so a
// byte total compared with it need not fit in 32 bits.
const MirrorRoutineSet kMirror = {SIMD(CopyRowBytes), SIMD(MirrorRow3ch), SIMD(MirrorRow4b),
                                  kMirrorStreamingThreshold};

// ---- nearest neighbour and the separable passes over the vector row and column kernels ------

void Nearest3Passes(const ResizeKernelArgs& a) {
  // The loop supplies a source row and a destination row, and the wrapper splits the width. A
  // width of 7 gives m = 6: pixel 6 is copied first by the scalar tail, then the vector kernel
  // takes the six before it. In that tail the pixel stride places the destination pixel, while the
  // source position comes from colOffset alone.
  NearestFrameLoop<uint8_t>(a, [&](const uint8_t* s, uint8_t* d) {
    SIMD(NearestRow8uC3_Any)(s, a.colOffset, a.dstWidth, a.pixelStride, d);
  });
}
void Nearest4Passes(const ResizeKernelArgs& a) {
  // Pixels are four bytes on both sides, so no stride is passed. The wrapper works in groups of
  // four: for a width of 10, pixels 8 and 9 go through memcpy and the first eight through the
  // kernel.
  NearestFrameLoop<uint8_t>(a, [&](const uint8_t* s, uint8_t* d) {
    SIMD(NearestRow8uC4_Any)(s, a.colOffset, a.dstWidth, d);
  });
}

// Bilinear resize in two passes: the row callback filters a source row into int16 values, and the
// column callback blends two such rows into bytes. The two scales must match. With a weight pair
// summing to 16384, a flat sample 200 becomes (200 * 16384 + 128) >> 8 = 12800, and the column
// step gives (12800 * 16384 + 524288) >> 20 = 200 again.
template <int Channels>
void LinearPasses(const ResizeKernelArgs& a) {
  // One weight per destination row, that of the lower source row; the upper row gets 16384 minus
  // it.
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  // Two weights per destination column, left sample then right, so column j starts at colW + 2 *
  // j.
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  // One channel: the columns' windows and shuffles once for the frame, not per row.
  LerpC1Plan plan;
  // The plan call returns whole groups of eight columns. A return of 2 gives planned = 16, and at
  // a width of 21 the last 5 columns take the unplanned route in the row callback. With three or
  // four channels planned is 0 and plan is not read.
  const int32_t planned = Channels == 1 ? 8 * SIMD(LerpRow8uC1Plan)(a.dstWidth, a.colOffset, colW, &plan) : 0;
  // Four channels: the weights as the build's row kernel takes them, once for the frame (or
  // the weight pairs as they are where it takes those or the block is not there).
  uint16_t* factors = nullptr;
  if constexpr (Channels == 4) {
    // With a null output the call just reports the size to allocate; the second call, with the
    // same weights and width, fills the block.
    const int32_t count = SIMD(LerpFactors8uC4)(colW, a.dstWidth, nullptr);
    // A failed allocation leaves factors null, and the row callback then uses the kernel that
    // takes the weight pairs. The function returns nothing, so this fallback is how it copes with
    // lack of memory.
    if (count > 0) factors = static_cast<uint16_t*>(ResamplerAlloc16(count));
    if (factors) SIMD(LerpFactors8uC4)(colW, a.dstWidth, factors);
  }
  // Both callbacks share this counter by reference. The column callback moves it on after
  // finishing row i, so rows filtered afterwards are known to be for row i + 1. That holds as long
  // as the frame loop visits destination rows in ascending order.
  int32_t next = 0;  // the destination row the filtered rows are for
  // Two taps per destination row. The loop decides which source rows are filtered and into which
  // buffer; the callbacks just fill a buffer or read the two handed back, upper row first.
  SeparableFrameLoop<2, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const uint8_t* s = KernelSourceRow<uint8_t>(a, row);
        int16_t* out = static_cast<int16_t*>(buffer);
        if constexpr (Channels == 4) {
          // factors is fixed before the loop starts, so a frame uses one of the two kernels
          // throughout and rows blended together come from the same one.
          if (factors) {
            SIMD(LerpRow8uC4Factored)(s, a.dstWidth, a.colOffset, colW, factors, out);
          } else {
            SIMD(LerpRow8uC4)(s, a.dstWidth, a.colOffset, colW, out);
          }
        } else if constexpr (Channels == 3) {
          // The literal stride of 3 relies on ResizeLinear8uCn, which sends three-channel pixels
          // of any other stride elsewhere before this instance is reached.
          SIMD(LerpRow8uC3_Any)(s, a.dstWidth, 3, a.colOffset, colW, out);
        } else {
          // The next destination row goes along so that LinearRowsAhead can work from the loop's
          // current position; the planned kernel covers columns 0 to planned - 1.
          if (planned > 0) SIMD(LerpRow8uC1Planned)(s, LinearRowsAhead(a, next), plan, out);
          // The rest starts at column planned, and the tables advance by their own units: one
          // offset, two weights and one output per column. For planned = 16 that is colOffset +
          // 16, colW + 32 and out + 16. The source pointer stays put because offsets count from
          // the start of the row.
          if (planned < a.dstWidth)
            SIMD(LerpRow8uC1_Any)(s, a.dstWidth - planned, a.colOffset + planned, colW + 2 * planned, out + planned);
        }
      },
      [&](int32_t i, void* const* rows) {
        // The vertical blend treats channels alike, so it runs over plain values. Five
        // three-channel pixels make 15 values: the wrapper finishes values 8 to 14 in scalar code,
        // then gives the first eight to the kernel.
        SIMD(LerpColumn8u_Any)(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * Channels, rowW[i],
                               static_cast<const int16_t*>(rows[0]), static_cast<const int16_t*>(rows[1]));
        next = i + 1;
      });
  // Nothing above returns early, so a block that was taken is released here on every path. For one
  // and three channels factors is still null at this point.
  ResamplerFree(factors);
}

// Four-tap cubic resize of 8-bit samples in pixels without padding. The weight tables hold a
// single fraction t per row and per column, and the kernels derive the polynomial from it, unlike
// FourWeightPasses, which reads four ready weights.
template <int Channels>
void CubicPasses(const ResizeKernelArgs& a) {
  // The fraction runs from the second tap to the third. In CubicSingle, t = 0 leaves P-1 + D1 =
  // P0, and t = 1 gives P1.
  const auto* rowT = static_cast<const float*>(a.rowWeights);
  const auto* colT = static_cast<const float*>(a.colWeights);
  // Filtered rows stay in float, unrounded and unclamped, so that overshoot from the horizontal
  // pass still counts in the vertical one. Rounding to a byte happens once, in the column step.
  SeparableFrameLoop<4, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const uint8_t* s = KernelSourceRow<uint8_t>(a, row);
        float* out = static_cast<float*>(buffer);
        // The three- and four-channel kernels take the full width as it is. One channel goes
        // through the wrapper, because its kernel works in whole groups of four columns. An offset
        // addresses the second tap, so the sample one pixel before it is read too.
        if constexpr (Channels == 4) {
          SIMD(LagrangeRow8uC4)(s, a.dstWidth, a.colOffset, colT, out);
        } else if constexpr (Channels == 3) {
          SIMD(LagrangeRow8uC3)(s, a.dstWidth, 3, a.colOffset, colT, out);
        } else {
          SIMD(LagrangeRow8uC1_Any)(s, a.dstWidth, a.colOffset, colT, out);
        }
      },
      [&](int32_t i, void* const* rows) {
        // rows[0] to rows[3] must keep their tap order, since the polynomial is not symmetric in
        // them. The length is in values, so a width of 5 with three channels gives 15: 12 for the
        // kernel and 3 for the scalar tail.
        SIMD(LagrangeColumn8u_Any)(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * Channels, rowT[i],
                                   static_cast<const float*>(rows[0]), static_cast<const float*>(rows[1]),
                                   static_cast<const float*>(rows[2]), static_cast<const float*>(rows[3]));
      });
}

// Lanczos: edge pixels here, the pixels whose taps lie inside the row in the vector kernel.
// Edge pixels, one channel at a time: P is the channel's sample at column 0 of the region,
// u the pixel stride, the weights of the taps beyond the image added to the edge sample's.
enum EdgeCase { kLeft0At0, kLeft0At1, kLeft1At0, kRightMinus3, kRightMinus2, kRightMinus1 };

// Six-tap sum for a pixel whose taps run past the image. Tap k lies at column x - 2 + k, and each
// case folds the weights of missing columns onto the nearest existing one. The parentheses fix the
// order of the additions; float addition is not associative, so regrouping them can change the
// last bits of the result.
template <class T>
inline float EdgeValue(EdgeCase e, const T* p, int32_t u, int32_t r, const float* w) {
  // c may be negative, which reaches image columns left of the region. The product is formed in
  // pointer width so that a large column times the stride does not overflow 32 bits.
  auto at = [&](int32_t c) { return static_cast<float>(p[static_cast<ptrdiff_t>(c) * u]); };
  switch (e) {
    // Column 0 with nothing to its left: the taps are -2 to 3, so w[0] and w[1] join w[2] on
    // sample 0. Samples up to column 3 are read.
    case kLeft0At0:
      return ((w[0] + w[1]) + w[2]) * at(0) + ((w[3] * at(1) + w[5] * at(3)) + w[4] * at(2));
    // Column 1 with nothing left of column 0: the taps are -1 to 4, so just w[0] has no sample of
    // its own and joins w[1]. Samples up to column 4 are read.
    case kLeft0At1:
      return (w[0] + w[1]) * at(0) + (((w[2] * at(1) + w[3] * at(2)) + w[5] * at(4)) + w[4] * at(3));
    // Column 0 with one image column before the region: tap -2 is missing and its weight goes to
    // the sample at -1, which exists.
    case kLeft1At0:
      return (w[0] + w[1]) * at(-1) + (((w[2] * at(0) + w[3] * at(1)) + w[5] * at(3)) + w[4] * at(2));
    // The taps are r - 5 to r, and column r is the first one beyond the image, so w[5] joins w[4]
    // on r - 1.
    case kRightMinus3:
      return (w[5] + w[4]) * at(r - 1) + (((w[0] * at(r - 5) + w[1] * at(r - 4)) + w[2] * at(r - 3)) + w[3] * at(r - 2));
    // The taps are r - 4 to r + 1, so w[4] and w[5] fall outside and join w[3] on the last column.
    case kRightMinus2:
      return ((w[3] + w[5]) + w[4]) * at(r - 1) + ((w[0] * at(r - 4) + w[1] * at(r - 3)) + w[2] * at(r - 2));
    // The remaining case is the last column, r - 1, with taps r - 3 to r + 2. Three weights fall
    // outside and join w[2], leaving two samples with weights of their own.
    default:
      return (((w[2] + w[3]) + w[5]) + w[4]) * at(r - 1) + (w[0] * at(r - 3) + w[1] * at(r - 2));
  }
}

// The inner runs of the horizontal pass, per sample type (three channels: pixels u apart).
inline void LanczosInner(const uint8_t* s, int32_t u, const int32_t* o, const float* w, float* d, int32_t n,
                         int32_t first, int channels) {
  // Four channels are settled first because their pixels have one stride. The returns hand back
  // void calls, so at most one kernel runs.
  if (channels == 4) return SIMD(LanczosRowInner8uC4)(s, o, w, d, n);
#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
  // The test on u has to come before the general three-channel line, which would step through
  // 4-byte pixels as if they were packed.
  if (channels == 3 && u != 3) return SIMD(LanczosRowInner8uC3in4)(s, o, w, d, n);
#else
  (void)u;
#endif
  if (channels == 3) return SIMD(LanczosRowInner8uC3)(s, o, w, d, n);
  // The caller has already advanced o, w and d to the start of the run; first still tells the
  // kernel at which column of the full row that is.
  SIMD(LanczosRowInner8uC1)(s, o, w, d, n, first);
}
#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
// Overload for unsigned 16-bit samples, picked by the type of the source pointer in RowPass. The
// three-channel kernel takes the stride as an argument, so packed and wider pixels share it,
// unlike the 8-bit pair above.
inline void LanczosInner(const uint16_t* s, int32_t u, const int32_t* o, const float* w, float* d, int32_t n,
                         int32_t first, int channels) {
  if (channels == 4) return SIMD(LanczosRowInner16uC4)(s, o, w, d, n);
  if (channels == 3) return SIMD(LanczosRowInner16uC3)(s, u, o, w, d, n);
  SIMD(LanczosRowInner16uC1)(s, o, w, d, n, first);
}
inline void LanczosInner(const float* s, int32_t u, const int32_t* o, const float* w, float* d, int32_t n,
                         int32_t first, int channels) {
  if (channels == 4) return SIMD(LanczosRowInner32fC4)(s, o, w, d, n);
  if (channels == 3) return SIMD(LanczosRowInner32fC3)(s, u, o, w, d, n);
  SIMD(LanczosRowInner32fC1)(s, o, w, d, n, first);
}
#endif

// One filtered row: runs of edge pixels at the left, the inner run, edge pixels at the right.
// Columns are counted from the region's left edge: the image has left columns before it and
// right columns from it on. Pixels lie u samples apart; Channels floats per pixel.
template <class T, int Channels>
void RowPass(const T* src, int32_t u, const int32_t* offsets, const float* weights, float* out, int32_t width,
             int32_t left, int32_t right) {
  // Turns a sample offset into a source column: with pixels 4 samples apart, offset 8 is column 2.
  // One-channel callers pass u = 1, so the division is left out for them.
  auto column = [&](int32_t j) { return Channels == 1 ? offsets[j] : offsets[j] / u; };
  // Consumes the run of destination columns that map to source column x. Enlarging can map several
  // of them to one x, and reducing may skip x, in which case nothing happens. j is shared by
  // reference and moves just forward, so the runs must be asked for in ascending x over offsets
  // that do not decrease.
  auto edgeRun = [&](int32_t& j, int32_t x, EdgeCase e) {
    for (; j < width && column(j) == x; ++j) {
      const float* w = weights + 6 * static_cast<ptrdiff_t>(j);
      // Steps back from the pixel to column 0 of the region, the origin EdgeValue counts from;
      // adding c then selects the channel. The same six weights serve every channel of the pixel.
      const T* p = src + offsets[j] - static_cast<ptrdiff_t>(x) * u;  // column 0
      for (int c = 0; c < Channels; ++c) out[static_cast<ptrdiff_t>(j) * Channels + c] = EdgeValue(e, p + c, u, right, w);
    }
  };
  int32_t j = 0;
  // The taps reach two columns to the left. With no image column before the region, columns 0 and
  // 1 lack samples; with one, just column 0 does; with two or more, no left edge run is needed.
  if (left == 0) {
    edgeRun(j, 0, kLeft0At0);
    edgeRun(j, 1, kLeft0At1);
  } else if (left == 1) {
    edgeRun(j, 0, kLeft1At0);
  }
  // The inner run starts where the left edge runs stopped and goes on while the third tap to the
  // right still exists. With right = 10 it takes columns up to 6, whose last tap is column 9;
  // columns 7, 8 and 9 are left to the edge runs below.
  const int32_t first = j;
  while (j < width && column(j) < right - 3) ++j;
  // A narrow row, or a region lying at an edge, can leave no inner pixels, and then the kernel is
  // not called.
  if (j > first) {
    // The tables advance by one offset, six weights and Channels floats per destination pixel. src
    // does not move, since the offsets remain relative to the region's left edge.
    LanczosInner(src, u, offsets + first, weights + 6 * static_cast<ptrdiff_t>(first),
                 out + static_cast<ptrdiff_t>(first) * Channels, j - first, first, Channels);
  }
  // These three must follow the inner run and keep this order: j stands at the first column from
  // right - 3 on, and a run asked for too late would find j stopped at a smaller column and write
  // nothing.
  edgeRun(j, right - 3, kRightMinus3);
  edgeRun(j, right - 2, kRightMinus2);
  edgeRun(j, right - 1, kRightMinus1);
}


// Lanczos for 8-bit samples in packed pixels, so the number of channels doubles as the pixel
// stride. The wider layouts go through WideLanczosPasses.
template <int Channels>
void LanczosPasses(const ResizeKernelArgs& a) {
  // Both tables hold six weights per entry: destination row i starts at rowW + 6 * i, and column j
  // at colW + 6 * j.
  const auto* rowW = static_cast<const float*>(a.rowWeights);
  const auto* colW = static_cast<const float*>(a.colWeights);
  // Edges are treated differently in the two directions. RowPass folds weights at the left and
  // right, while kRepeatEdges leaves the top and bottom to the frame loop, so the column step can
  // read six row pointers without edge cases of its own.
  SeparableFrameLoop<6, TapRows::kRepeatEdges>(
      a,
      [&](int32_t row, void* buffer) {
        // roiX is the number of image columns before the region and srcWidthFromRoi the number
        // from its left edge on. Taps may therefore read real samples outside the region, and
        // weights are folded just at the border of the image.
        RowPass<uint8_t, Channels>(KernelSourceRow<uint8_t>(a, row), Channels, a.colOffset, colW,
                                   static_cast<float*>(buffer), a.dstWidth, a.roiX, a.srcWidthFromRoi);
      },
      [&](int32_t i, void* const* rows) {
        // The loop hands over an array of untyped pointers. The kernel wants an array of float
        // pointers, so they are converted one by one rather than by casting the array.
        const float* taps[6];
        for (int t = 0; t < 6; ++t) taps[t] = static_cast<const float*>(rows[t]);
        SIMD(LanczosColumn8u_Any)(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * Channels,
                                  rowW + 6 * static_cast<ptrdiff_t>(i), taps);
      });
}

// ---- super-sampling: the frame loop over the vector row kernels -----------------------------

// Weighted rows of the accumulator waiting to go onto it in one pass, in their order; after
// Clear the accumulator counts as zero but for them.
template <class T>
class PendingRows {
 public:
  // Starts a new destination row. Rows still waiting are dropped, not added, so Done has to run
  // before this if they are to count. The accumulator's memory is left alone; cleared_ makes the
  // next flush overwrite it.
  void Clear() {
    count_ = 0;
    cleared_ = true;
  }
  // flush(rows, weights, count, fromZero) adds them.
  template <class Flush>
  void Add(const T* row, double w, Flush&& flush) {
    // The pointer is kept, not the samples, so a source row must stay valid and unchanged until
    // the flush that reads it.
    rows_[count_] = row;
    weights_[count_] = w;
    // A full batch is flushed at once, which keeps the index within the arrays. Batching makes one
    // pass over the accumulator serve several rows, instead of loading and storing it for each.
    if (++count_ == kSuperRowsAtOnce) Done(flush);
  }
  template <class Flush>
  void Done(Flush&& flush) {
    // A count of zero is still flushed after Clear: with fromZero set and no rows, the flush
    // writes zeros, so a destination row that received nothing does not show the sums of the
    // previous one.
    if (count_ == 0 && !cleared_) return;
    flush(rows_, weights_, count_, cleared_);
    // Once the first batch is written, later batches of the same destination row must add to it,
    // so the from-zero flag is dropped together with the count.
    count_ = 0;
    cleared_ = false;
  }

 private:
  const T* rows_[kSuperRowsAtOnce] = {};
  double weights_[kSuperRowsAtOnce] = {};
  int32_t count_ = 0;
  // False at the start, so Done before any Clear or Add does nothing.
  bool cleared_ = false;
};

// The samples of a row that the passes read: three channels of wider pixels up to the last
// pixel's third.
inline int32_t SummedSamples(const SuperSampleArgs& a, int Layout, int32_t stride) {
  // Five pixels of 4 samples in layout 3 give 20 - 4 + 3 = 19, which leaves out the fourth sample
  // of the last pixel. Packed pixels give 15 - 3 + 3 = 15, the full count. The test on columns
  // keeps an empty row at 0 instead of a negative count.
  const int64_t values = static_cast<int64_t>(a.columns) * stride;
  // Both callers reject rows whose accumulator would exceed INT32_MAX bytes before they call this,
  // so the value fits the narrower type.
  return static_cast<int32_t>(Layout == 3 && a.columns > 0 ? values - stride + 3 : values);
}

// Three channels: pixels of a.pixelStride (3 or 4) bytes; the fourth byte of wider pixels is
// neither summed nor written.
template <int Channels>
ResamplerStatus SuperSamplePasses(const SuperSampleArgs& a) {
  // Returns before anything is allocated, so an empty request cannot end in a memory error.
  if (SuperSampleHasNothingToDo(a)) return kResamplerOk;
  // Column sums that could pass 32 bits: type 0's 64-bit sums, the same exact bytes.
  if (SuperColumnSumsPass32Bits(a, 255)) {
    return Channels == 1 ? SuperSample8uC1_Type0(a) : Channels == 4 ? SuperSample8uC4_Type0(a)
                                                                    : SuperSample8uCn_Type0(a);
  }
  const int32_t stride = Channels == 3 ? a.pixelStride : Channels;
  const int64_t values64 = static_cast<int64_t>(a.columns) * stride;
  // The accumulator has four bytes per value and its size is passed on as int32_t. The product is
  // formed in 64 bits so that the test itself cannot overflow. With four channels the limit is
  // 134217727 columns.
  if (values64 * 4 > INT32_MAX) return kResamplerNoMemory;
  // values is what gets summed and bytes what gets allocated. For three channels in 4-byte pixels
  // the block is one element longer than the sums need.
  const int32_t values = SummedSamples(a, Channels, stride);
  const int32_t bytes = static_cast<int32_t>(values64 * 4);
  // Mode 0 sums whole pixels in integers. In the other modes rows carry weights and are gathered
  // in float; bit 1 selects the fractional horizontal form.
  const bool exact = a.mode == 0;
  // Four channels at a fractional horizontal ratio: the frame's column plan after the
  // accumulator row, in the same block.
  const bool planned = Channels == 4 && (a.mode & 2) != 0;
  constexpr int64_t kTakeFloats = sizeof(SuperColumnTake) / sizeof(float);
  // Rounds the accumulator length up to a multiple of the plan's element size, counted in floats,
  // so that the plan starts on a whole element from the start of the block. If an element were 8
  // floats, 20 values would put the plan at float 24.
  const int64_t planAt = (values64 + kTakeFloats - 1) / kTakeFloats * kTakeFloats;
  const int64_t blockFloats = planned ? planAt + kTakeFloats * a.dstWidth : values64;
  // The plan can make the block much larger than the row tested above, so the total is tested
  // again, before it is narrowed. The limit keeps the size in bytes within int32_t as well.
  if (blockFloats > INT32_MAX / 4) return kResamplerNoMemory;
  // The two allocators are given different units: bytes for the integer sums, a number of 32-bit
  // elements for the float block.
  void* block = exact ? ResamplerAlloc8(bytes) : ResamplerAlloc32(static_cast<int32_t>(blockFloats));
  if (!block) return kResamplerNoMemory;
  SuperColumnTake* plan = planned ? reinterpret_cast<SuperColumnTake*>(static_cast<float*>(block) + planAt) : nullptr;
  // The plan depends on the geometry and not on the samples, so it is filled once here, before the
  // frame loop reads it for each destination row.
  if (planned) SIMD(SuperPlanColumns)(a, plan);
  // Four-channel integer sums stay within int32 lanes, or within 16 bits, when a pixel's area
  // is not too large.
  const int32_t rowsTaken = a.n < a.rows ? a.n : a.rows;
  // The largest total one destination value can reach: pixels per area times 255. An area of 16 by
  // 16 gives 65280 and fits in 16 bits; 16 by 17 gives 69360 and does not. n is capped by the rows
  // present, since no more than those can be added.
  const int64_t largestSum = static_cast<int64_t>(a.m) * rowsTaken * 255;
  const bool fits16 = Channels == 4 && largestSum <= 65535;
  // The form tells the row kernel how to read the block, so it must agree with what the first
  // callback writes: uint16_t for kSums16, int32_t for the other two integer forms, float for the
  // rest. Testing fits16 first matters, because such sums would meet the int32 limit too.
  const SuperRowForm form = !exact                    ? ((a.mode & 2) != 0 ? SuperRowForm::kFractional
                                                                           : SuperRowForm::kWholeFloat)
                            : fits16                  ? SuperRowForm::kSums16
                            : largestSum <= INT32_MAX ? SuperRowForm::kSumsInLanes
                                                      : SuperRowForm::kSums;
  // A float view of the block that also holds the integer sums. One frame uses the block in one
  // way, as exact decides.
  auto* accFloat = static_cast<float*>(block);
  auto source = [&](int32_t r) { return static_cast<const uint8_t*>(SuperSourceRow(a, r)); };
  PendingRows<uint8_t> pending;
  // Adds a batch to the accumulator over the summed values only. The plan lies behind them in the
  // same block and is not touched.
  auto flush = [&](const uint8_t* const* rows, const double* weights, int32_t count, bool fromZero) {
    SIMD(SuperAccumulateRows8u_Any)(rows, weights, count, fromZero, values, accFloat);
  };
  // The loop drives one of two routes. With exact set, the first callback delivers finished column
  // sums; otherwise Clear and Add gather weighted rows. The last callback turns either result into
  // a destination row.
  SuperSampleFrameLoop(
      a, exact,
      [&](int32_t first, int32_t count) {
        // The width of the sums has to follow fits16 here just as it does in form. When no source
        // rows fall into the area, the block is zeroed so that the sums of the previous
        // destination row do not carry over.
        if (count > 0 && fits16) {
          SIMD(SuperColumnSums8uTo16_Any)(source(first), a.srcStep, values, count, static_cast<uint16_t*>(block));
        } else if (count > 0) {
          SIMD(SuperColumnSums8u_Any)(source(first), a.srcStep, values, count, static_cast<int32_t*>(block));
        } else {
          ZeroBytes_SSE2(block, bytes);
        }
      },
      [&] { pending.Clear(); }, [&](int32_t r, double w) { pending.Add(source(r), w, flush); },
      [&](int32_t i) {
        // Rows may still be waiting, as a batch goes out by itself just when it is full. They have
        // to reach the accumulator before the row kernel reads it.
        if (!exact) pending.Done(flush);
        uint8_t* d = static_cast<uint8_t*>(SuperDestinationRow(a, i));
        if constexpr (Channels == 4) {
          // This return leaves the callback, not the function, so the loop continues and the block
          // is still freed below.
          if (planned) return SIMD(SuperRowPlanned8uC4)(plan, a.dstWidth, accFloat, a.h, d);
          SIMD(SuperRow8uC4)(a, block, form, d);
        } else if constexpr (Channels == 3) {
          SIMD(SuperRow8uC3)(a, block, form, d);
        } else {
          SIMD(SuperRow8uC1)(a, block, form, d);
        }
      });
  // The plan shares this block, so one release covers both.
  ResamplerFree(block);
  return kResamplerOk;
}

ResamplerStatus SIMD(SuperSample8uC1)(const SuperSampleArgs& a) { return SuperSamplePasses<1>(a); }
ResamplerStatus SIMD(SuperSample8uC4)(const SuperSampleArgs& a) { return SuperSamplePasses<4>(a); }
// Three channels in pixels of 4 samples: the builds with the wide kernels run them through the
// same passes, the others type 0's kernel.
ResamplerStatus SIMD(SuperSample8uCn)(const SuperSampleArgs& a) {
#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
  // SuperSamplePasses takes its stride from pixelStride, so one instance serves packed and 4-byte
  // pixels.
  return SuperSamplePasses<3>(a);
#else
  return a.pixelStride == 3 ? SuperSamplePasses<3>(a) : SuperSample8uCn_Type0(a);
#endif
}

#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
// ---- super-sampling of 16-bit samples ----

// Single-precision sums of 16-bit samples (fractional ratios) and of float samples (every
// ratio; whole ratios sum columns first).
template <class T, int Layout>
ResamplerStatus SuperSampleFloatPasses(const SuperSampleArgs& a) {
  // Repeated here because the float entries call this directly, without passing through
  // SuperSample16uPasses.
  if (SuperSampleHasNothingToDo(a)) return kResamplerOk;
  const int32_t stride = Layout == 1 ? 1 : Layout == 4 ? 4 : a.pixelStride;
  const int64_t values64 = static_cast<int64_t>(a.columns) * stride;
  // Must precede the call to SummedSamples and the narrowing casts below, which rely on the row
  // fitting int32_t.
  if (values64 * 4 > INT32_MAX) return kResamplerNoMemory;
  const int32_t summed = SummedSamples(a, Layout, stride);
  // Summing columns first is used for float samples at whole ratios. Unsigned 16-bit samples
  // arrive here with a mode other than 0, since mode 0 is handled in SuperSample16uPasses, so for
  // them this is false.
  const bool columnSums = std::is_same_v<T, float> && a.mode == 0;
  auto* acc = static_cast<float*>(ResamplerAlloc32(static_cast<int32_t>(values64)));
  if (!acc) return kResamplerNoMemory;
  // One channel sums its last columns beyond whole groups of 16 in double.
  const int32_t wideFrom = Layout == 1 ? summed - summed % 16 : summed;
  auto source = [&](int32_t r) { return static_cast<const T*>(SuperSourceRow(a, r)); };
  PendingRows<T> pending;
  auto flush = [&](const T* const* rows, const double* weights, int32_t count, bool fromZero) {
    SIMD(SuperAccumulateRows)(rows, weights, count, fromZero, summed, acc);
  };
  // The form follows the route: plain column sums are still to be scaled for the area, while the
  // other two forms read rows already gathered with their vertical weights.
  const SuperRowForm form = columnSums ? SuperRowForm::kWholeFloatSums
                            : (a.mode & 2) != 0 ? SuperRowForm::kFractional
                                                : SuperRowForm::kWholeFloat;
  SuperSampleFrameLoop(
      a, columnSums,
      [&](int32_t first, int32_t count) {
        // For 16-bit samples columnSums is false and this callback has nothing to do; the
        // constexpr test also keeps the float kernel from being compiled with a 16-bit source.
        if constexpr (std::is_same_v<T, float>) {
          if (count > 0) {
            // wideFrom marks where the double sums begin. One channel with 37 samples gives 37 -
            // 37 % 16 = 32, so columns 32 to 36 are summed in double. In the other layouts it
            // equals summed and there are none.
            SIMD(SuperColumnSums32f)(source(first), a.srcStep, summed, count, wideFrom, acc);
          } else {
            ZeroBytes_SSE2(acc, static_cast<int32_t>(values64 * 4));
          }
        }
      },
      [&] { pending.Clear(); }, [&](int32_t r, double w) { pending.Add(source(r), w, flush); },
      [&](int32_t i) {
        // With weighted rows the last batch must be added before the accumulator is read. Column
        // sums are complete when the first callback returns.
        if (!columnSums) pending.Done(flush);
        T* d = static_cast<T*>(SuperDestinationRow(a, i));
        if constexpr (Layout == 4) {
          SIMD(SuperRowFloatC4)(a, acc, form, d);
        } else if constexpr (Layout == 3) {
          SIMD(SuperRowFloatC3)(a, acc, form, d);
        } else {
          SIMD(SuperRowFloatC1)(a, acc, form, d);
        }
      });
  ResamplerFree(acc);
  return kResamplerOk;
}

// Whole ratios: exact integer sums, type 0's samples; fractional ratios single-precision sums.
template <int Layout>
ResamplerStatus SuperSample16uPasses(const SuperSampleArgs& a) {
  if (SuperSampleHasNothingToDo(a)) return kResamplerOk;
  // Fractional ratios need weights and go to the float passes; what follows deals with plain
  // integer sums.
  if (a.mode != 0) return SuperSampleFloatPasses<uint16_t, Layout>(a);
  // The same test as for 8-bit samples, with 65535 as the largest sample, so the limit is met at
  // about 1/257 of the area.
  if (SuperColumnSumsPass32Bits(a, 65535)) {
    return Layout == 1 ? SuperSample16uC1_Type0(a) : Layout == 4 ? SuperSample16uC4_Type0(a)
                                                                 : SuperSample16uCn_Type0(a);
  }
  const int32_t stride = Layout == 1 ? 1 : Layout == 4 ? 4 : a.pixelStride;
  const int64_t values64 = static_cast<int64_t>(a.columns) * stride;
  if (values64 * 4 > INT32_MAX) return kResamplerNoMemory;
  const int32_t bytes = static_cast<int32_t>(values64 * 4);
  // Three channels of wider pixels: the samples up to the last pixel's third are summed.
  const int32_t summed = Layout == 3 && a.columns > 0 ? static_cast<int32_t>(values64 - stride + 3)
                                                      : static_cast<int32_t>(values64);
  void* block = ResamplerAlloc8(bytes);
  if (!block) return kResamplerNoMemory;
  auto* acc = static_cast<int32_t*>(block);
  const int32_t rowsTaken = a.n < a.rows ? a.n : a.rows;
  // Tells the four-channel row kernel whether the total of an area fits a signed 32-bit lane.
  // 32768 pixels give 2147450880, which fits; one more gives 2147516415, which does not.
  const bool fitsLanes = static_cast<int64_t>(a.m) * rowsTaken * 65535 <= INT32_MAX;
  // Passing true selects the route of column sums, which is why the callbacks for clearing and for
  // weighted rows are empty.
  SuperSampleFrameLoop(
      a, true,
      [&](int32_t first, int32_t count) {
        // The sums cover summed values, but the zeroing covers the whole block, including the
        // unused last sample of wider pixels.
        if (count > 0 && summed > 0) {
          SIMD(SuperColumnSums16u_Any)(static_cast<const uint16_t*>(SuperSourceRow(a, first)), a.srcStep, summed,
                                       count, acc);
        } else {
          ZeroBytes_SSE2(block, bytes);
        }
      },
      [] {}, [](int32_t, double) {},
      [&](int32_t i) {
        auto* d = static_cast<uint16_t*>(SuperDestinationRow(a, i));
        if constexpr (Layout == 4) {
          SIMD(SuperRowSums16uC4)(a, acc, fitsLanes, d);
        } else if constexpr (Layout == 3) {
          SIMD(SuperRowSums16uC3)(a, acc, stride, d);
        } else {
          SIMD(SuperRowSums16uC1)(a, acc, d);
        }
      });
  ResamplerFree(block);
  return kResamplerOk;
}

// Whole ratios at 16 bits give exact integer results and fractional ones single-precision results;
// the template behind these three entries makes that choice. The float entries below go straight
// to the float passes.
ResamplerStatus SIMD(SuperSample16uC1)(const SuperSampleArgs& a) { return SuperSample16uPasses<1>(a); }
ResamplerStatus SIMD(SuperSample16uC4)(const SuperSampleArgs& a) { return SuperSample16uPasses<4>(a); }
ResamplerStatus SIMD(SuperSample16uCn)(const SuperSampleArgs& a) { return SuperSample16uPasses<3>(a); }
ResamplerStatus SIMD(SuperSample32fC1)(const SuperSampleArgs& a) { return SuperSampleFloatPasses<float, 1>(a); }
ResamplerStatus SIMD(SuperSample32fC4)(const SuperSampleArgs& a) { return SuperSampleFloatPasses<float, 4>(a); }
ResamplerStatus SIMD(SuperSample32fCn)(const SuperSampleArgs& a) { return SuperSampleFloatPasses<float, 3>(a); }

#endif  // RESAMPLER_SIMD_WIDE_SAMPLES

// ---- fixed-tap passes ----

// The rows of the taps and the vertical pass of the fixed-tap kernels: Taps row buffers as
// floats; the destination row's values (three channels in 4-sample pixels: its pixels).
template <class T, int Taps, class ColumnFn>
void FixedTapsColumn(const ResizeKernelArgs& a, int channels, int32_t i, void* const* rows, ColumnFn&& column) {
  // Changes the meaning of the length given to column: pixels for three channels in wider pixels,
  // plain values otherwise. A width of 10 gives 10 in the first case and 30 for packed pixels. The
  // column kernel has to be the one that matches.
  const bool c3in4 = channels == 3 && a.pixelStride != 3;
  const float* taps[Taps];
  for (int t = 0; t < Taps; ++t) taps[t] = static_cast<const float*>(rows[t]);
  // The row's weights start at Taps * i, in the same order as the pointers in taps.
  column(KernelDestinationRow<T>(a, i), c3in4 ? a.dstWidth : a.dstWidth * channels,
         static_cast<const float*>(a.rowWeights) + Taps * static_cast<ptrdiff_t>(i), taps, c3in4);
}

// Four weights per row and column: the four-weight rows and columns.
template <class T>
void FourWeightPasses(const ResizeKernelArgs& a, int channels) {
  // Four ready weights per destination column, not a fraction as in CubicPasses, so the tables of
  // the two are not interchangeable.
  const auto* colW = static_cast<const float*>(a.colWeights);
  // kInside goes with weights that are applied as given: no weight is folded here at the border,
  // so the tap positions have to lie inside the image.
  SeparableFrameLoop<4, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const T* s = KernelSourceRow<T>(a, row);
        float* out = static_cast<float*>(buffer);
        // These build kernels are overloaded on the sample type and take weights. The similarly
        // named helpers without the build's suffix, further down, take fractions.
        if (channels == 4) {
          SIMD(CubicRowC4)(s, a.dstWidth, a.colOffset, colW, out);
        } else if (channels == 3) {
          SIMD(CubicRowC3)(s, a.dstWidth, a.pixelStride, a.colOffset, colW, out);
        } else {
          SIMD(CubicRowC1)(s, a.dstWidth, a.colOffset, colW, out);
        }
      },
      [&](int32_t i, void* const* rows) {
        FixedTapsColumn<T, 4>(a, channels, i, rows, [](T* d, int32_t n, const float* c, const float* const* r,
                                                        bool c3in4) {
          // The flag picks the kernel whose length counts pixels; handing a pixel count to the
          // plain one would finish just a third of a three-channel row.
          c3in4 ? SIMD(CubicColumnC3in4)(d, n, c, r) : SIMD(CubicColumn)(d, n, c, r);
        });
      });
}

#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
// ---- linear passes of 16-bit and float samples and of three channels in 4-sample pixels ----

inline void WideRowC1(const uint16_t* s, int32_t n, const int32_t* o, const void* w, uint16_t* d) {
  // The overloads let WideLinearPasses stay independent of the sample type: the tables arrive
  // untyped, and the sample pointer decides how they are read. For 16-bit samples, signed ones
  // included, the weights are uint16_t.
  SIMD(LerpRow16uC1)(s, n, o, static_cast<const uint16_t*>(w), d);
}
inline void WideRowC1(const int16_t* s, int32_t n, const int32_t* o, const void* w, int16_t* d) {
  SIMD(LerpRow16sC1)(s, n, o, static_cast<const uint16_t*>(w), d);
}
// Float samples read the same table as float weights, so a table built for integer samples must
// not reach this overload.
inline void WideRowC1(const float* s, int32_t n, const int32_t* o, const void* w, float* d) {
  SIMD(LerpRow32fC1)(s, n, o, static_cast<const float*>(w), d);
}
// Three channels also need the pixel stride: the filtered row is packed by pixel, but source
// pixels may be four samples apart.
inline void WideRowC3(const uint16_t* s, int32_t n, int32_t u, const int32_t* o, const void* w, uint16_t* d) {
  SIMD(LerpRow16uC3)(s, n, u, o, static_cast<const uint16_t*>(w), d);
}
inline void WideRowC3(const int16_t* s, int32_t n, int32_t u, const int32_t* o, const void* w, int16_t* d) {
  SIMD(LerpRow16sC3)(s, n, u, o, static_cast<const uint16_t*>(w), d);
}
inline void WideRowC3(const float* s, int32_t n, int32_t u, const int32_t* o, const void* w, float* d) {
  SIMD(LerpRow32fC3)(s, n, u, o, static_cast<const float*>(w), d);
}
inline void WideRowC4(const uint16_t* s, int32_t n, const int32_t* o, const void* w, uint16_t* d) {
  SIMD(LerpRow16uC4)(s, n, o, static_cast<const uint16_t*>(w), d);
}
inline void WideRowC4(const int16_t* s, int32_t n, const int32_t* o, const void* w, int16_t* d) {
  SIMD(LerpRow16sC4)(s, n, o, static_cast<const uint16_t*>(w), d);
}
inline void WideRowC4(const float* s, int32_t n, const int32_t* o, const void* w, float* d) {
  SIMD(LerpRow32fC4)(s, n, o, static_cast<const float*>(w), d);
}
// The row weight: 14 bits for 16-bit samples, a float fraction for float samples.
inline void WideColumn(uint16_t* d, int32_t n, const void* rowW, int32_t i, const uint16_t* u, const uint16_t* l,
                       bool c3in4) {
  const uint16_t a = static_cast<const uint16_t*>(rowW)[i];
  // Both kernels take the same arguments, but n counts pixels for the first and values for the
  // second; the caller has already chosen the count from the same flag.
  c3in4 ? SIMD(LerpColumn16uC3in4)(d, n, a, u, l) : SIMD(LerpColumn16u)(d, n, a, u, l);
}
inline void WideColumn(int16_t* d, int32_t n, const void* rowW, int32_t i, const int16_t* u, const int16_t* l,
                       bool c3in4) {
  const uint16_t a = static_cast<const uint16_t*>(rowW)[i];
  c3in4 ? SIMD(LerpColumn16sC3in4)(d, n, a, u, l) : SIMD(LerpColumn16s)(d, n, a, u, l);
}
inline void WideColumn(float* d, int32_t n, const void* rowW, int32_t i, const float* u, const float* l,
                       bool c3in4) {
  const float t = static_cast<const float*>(rowW)[i];
  c3in4 ? SIMD(LerpColumn32fC3in4)(d, n, t, u, l) : SIMD(LerpColumn32f)(d, n, t, u, l);
}

// channels 4 (layout 4), 3 (layout 3, pixels of pixelStride samples) or 1; three channels in
// pixels of more than three samples keep the destination's other samples.
template <class T>
void WideLinearPasses(const ResizeKernelArgs& a, int channels) {
  // The same flag chooses the length and the column kernel, so the two cannot disagree.
  const bool c3in4 = channels == 3 && a.pixelStride != 3;
  const int32_t values = c3in4 ? a.dstWidth : a.dstWidth * channels;
  // Bilinear passes whose filtered rows are stored in the sample type itself, unlike the 8-bit
  // passes, which keep extra fraction bits in int16 rows.
  SeparableFrameLoop<2, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const T* s = KernelSourceRow<T>(a, row);
        T* out = static_cast<T*>(buffer);
        if (channels == 4) {
          WideRowC4(s, a.dstWidth, a.colOffset, a.colWeights, out);
        } else if (channels == 3) {
          WideRowC3(s, a.dstWidth, a.pixelStride, a.colOffset, a.colWeights, out);
        } else {
          WideRowC1(s, a.dstWidth, a.colOffset, a.colWeights, out);
        }
      },
      [&](int32_t i, void* const* rows) {
        // rows[0] is the upper source row and rows[1] the lower. The whole weight table and i are
        // passed because the element type of the table depends on T.
        WideColumn(KernelDestinationRow<T>(a, i), values, a.rowWeights, i, static_cast<const T*>(rows[0]),
                   static_cast<const T*>(rows[1]), c3in4);
      });
}

// Cubic of 16-bit and float samples, and of three channels in 4-sample pixels of any sample.
inline void CubicRowC1(const uint8_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  // 8-bit samples go through the wrapper for widths that are not a multiple of four; the 16-bit
  // and float kernels below are given the full width directly.
  SIMD(LagrangeRow8uC1_Any)(s, n, o, f, d);
}
inline void CubicRowC1(const uint16_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow16uC1)(s, n, o, f, d);
}
inline void CubicRowC1(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow32fC1)(s, n, o, f, d);
}
// Three channels of pixels u samples apart (8-bit: of 4 samples; 3-byte pixels have their own
// passes).
inline void CubicRowC3(const uint8_t* s, int32_t n, int32_t, const int32_t* o, const float* f, float* d) {
  // The stride is left unnamed because the kernel has 4-byte pixels built in; ResizeCubic8uCn
  // picks this route just for a pixelStride of 4.
  SIMD(LagrangeRow8uC3in4)(s, n, o, f, d);
}
inline void CubicRowC3(const uint16_t* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow16uC3)(s, n, u, o, f, d);
}
inline void CubicRowC3(const float* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow32fC3)(s, n, u, o, f, d);
}
inline void CubicRowC4(const uint16_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow16uC4)(s, n, o, f, d);
}
inline void CubicRowC4(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow32fC4)(s, n, o, f, d);
}
// WideCubicPasses chooses by channels at run time, so all three row branches must compile for
// every sample type. For 8-bit samples it is called with three channels, but this overload is
// still needed.
inline void CubicRowC4(const uint8_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  SIMD(LagrangeRow8uC4)(s, n, o, f, d);
}
// Spreads the row array into the four separate arguments of the cubic kernels, first tap first.
inline void CubicColumn(uint8_t* d, int32_t n, float t, const float* const* r, bool c3in4) {
  c3in4 ? SIMD(LagrangeColumn8uC3in4)(d, n, t, r[0], r[1], r[2], r[3])
        : SIMD(LagrangeColumn8u_Any)(d, n, t, r[0], r[1], r[2], r[3]);
}
inline void CubicColumn(uint16_t* d, int32_t n, float t, const float* const* r, bool c3in4) {
  c3in4 ? SIMD(LagrangeColumn16uC3in4)(d, n, t, r[0], r[1], r[2], r[3])
        : SIMD(LagrangeColumn16u)(d, n, t, r[0], r[1], r[2], r[3]);
}
inline void CubicColumn(float* d, int32_t n, float t, const float* const* r, bool c3in4) {
  c3in4 ? SIMD(LagrangeColumn32fC3in4)(d, n, t, r[0], r[1], r[2], r[3])
        : SIMD(LagrangeColumn32f)(d, n, t, r[0], r[1], r[2], r[3]);
}

template <class T>
void WideCubicPasses(const ResizeKernelArgs& a, int channels) {
  const bool c3in4 = channels == 3 && a.pixelStride != 3;
  const int32_t values = c3in4 ? a.dstWidth : a.dstWidth * channels;
  const auto* rowT = static_cast<const float*>(a.rowWeights);
  const auto* colT = static_cast<const float*>(a.colWeights);
  // Four taps inside the image, with float rows between the passes as in CubicPasses; the
  // conversion to the sample type is left to the column kernel.
  SeparableFrameLoop<4, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const T* s = KernelSourceRow<T>(a, row);
        float* out = static_cast<float*>(buffer);
        if (channels == 4) {
          CubicRowC4(s, a.dstWidth, a.colOffset, colT, out);
        } else if (channels == 3) {
          CubicRowC3(s, a.dstWidth, a.pixelStride, a.colOffset, colT, out);
        } else {
          CubicRowC1(s, a.dstWidth, a.colOffset, colT, out);
        }
      },
      [&](int32_t i, void* const* rows) {
        const float* r[4];
        for (int t = 0; t < 4; ++t) r[t] = static_cast<const float*>(rows[t]);
        // values and c3in4 belong together: for three channels in wider pixels the rows hold three
        // floats per pixel and the length is in pixels.
        CubicColumn(KernelDestinationRow<T>(a, i), values, rowT[i], r, c3in4);
      });
}

// Lanczos of unsigned 16-bit and float samples, and of 8-bit three channels in 4-byte pixels:
// channels 4, 3 (pixels pixelStride samples apart, three floats per pixel in the rows) or 1.
inline void LanczosColumn(uint8_t* d, int32_t n, const float* w, const float* const* r, bool c3in4) {
  // The 8-bit kernel for plain values works in groups of four and needs the wrapper; the one for
  // 4-byte pixels takes any pixel count given.
  c3in4 ? SIMD(LanczosColumn8uC3in4)(d, n, w, r) : SIMD(LanczosColumn8u_Any)(d, n, w, r);
}
inline void LanczosColumn(uint16_t* d, int32_t n, const float* w, const float* const* r, bool c3in4) {
  c3in4 ? SIMD(LanczosColumn16uC3in4)(d, n, w, r) : SIMD(LanczosColumn16u)(d, n, w, r);
}
inline void LanczosColumn(float* d, int32_t n, const float* w, const float* const* r, bool c3in4) {
  c3in4 ? SIMD(LanczosColumn32fC3in4)(d, n, w, r) : SIMD(LanczosColumn32f)(d, n, w, r);
}

// Channels is a template argument here, not a run-time one, because RowPass uses it as one.
template <class T, int Channels>
void WideLanczosPasses(const ResizeKernelArgs& a) {
  // One channel forces a stride of 1 whatever the request says, which RowPass relies on when it
  // takes offsets as columns without dividing.
  const int32_t u = Channels == 1 ? 1 : a.pixelStride;
  const bool c3in4 = Channels == 3 && u != 3;
  const int32_t values = c3in4 ? a.dstWidth : a.dstWidth * Channels;
  const auto* rowW = static_cast<const float*>(a.rowWeights);
  const auto* colW = static_cast<const float*>(a.colWeights);
  SeparableFrameLoop<6, TapRows::kRepeatEdges>(
      a,
      [&](int32_t row, void* buffer) {
        // Source pixels lie u samples apart, but the filtered row is packed with Channels floats
        // per pixel, so its size does not depend on the padding.
        RowPass<T, Channels>(KernelSourceRow<T>(a, row), u, a.colOffset, colW, static_cast<float*>(buffer),
                             a.dstWidth, a.roiX, a.srcWidthFromRoi);
      },
      [&](int32_t i, void* const* rows) {
        const float* taps[6];
        for (int t = 0; t < 6; ++t) taps[t] = static_cast<const float*>(rows[t]);
        LanczosColumn(KernelDestinationRow<T>(a, i), values, rowW + 6 * static_cast<ptrdiff_t>(i), taps, c3in4);
      });
}

// Signed 16-bit Lanczos rows and columns.
inline void LanczosInner(const int16_t* s, int32_t u, const int32_t* o, const float* w, float* d, int32_t n,
                         int32_t first, int channels) {
  // The overload must stand before SixTapsPasses, which calls it. For pointers to built-in types,
  // a template finds just the functions declared ahead of it. RowPass comes earlier and is not
  // used with signed samples.
  if (channels == 4) return SIMD(LanczosRowInner16sC4)(s, o, w, d, n);
  if (channels == 3) return SIMD(LanczosRowInner16sC3)(s, u, o, w, d, n);
  SIMD(LanczosRowInner16sC1)(s, o, w, d, n, first);
}
inline void LanczosColumn(int16_t* d, int32_t n, const float* w, const float* const* r, bool c3in4) {
  c3in4 ? SIMD(LanczosColumn16sC3in4)(d, n, w, r) : SIMD(LanczosColumn16s)(d, n, w, r);
}

// Six fixed taps, every tap inside the image: the inner runs of Lanczos over whole rows.
template <class T, int Channels>
void SixTapsPasses(const ResizeKernelArgs& a) {
  const int32_t u = Channels == 1 ? 1 : a.pixelStride;
  const auto* colW = static_cast<const float*>(a.colWeights);
  // kInside replaces the kRepeatEdges of the Lanczos passes: neither direction has edge cases
  // here, so two pixels before and three after each position must exist.
  SeparableFrameLoop<6, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        // The whole row is one inner run, hence the first column of 0 and tables that are not
        // shifted. RowPass and its edge sums are bypassed.
        LanczosInner(KernelSourceRow<T>(a, row), u, a.colOffset, colW, static_cast<float*>(buffer), a.dstWidth, 0,
                     Channels);
      },
      [&](int32_t i, void* const* rows) {
        // The lambda is needed because LanczosColumn is a set of overloads and cannot be passed by
        // name; inside it the pointer types select one.
        FixedTapsColumn<T, 6>(a, Channels, i, rows, [](T* d, int32_t n, const float* w, const float* const* r,
                                                        bool c3in4) { LanczosColumn(d, n, w, r, c3in4); });
      });
}

// 8-bit samples, three channels in 4-byte pixels.
void Linear8uC3in4Passes(const ResizeKernelArgs& a) {
  // The same integer scheme as LinearPasses: one weight per row, a pair per column and int16 rows
  // between the passes.
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  SeparableFrameLoop<2, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        SIMD(LerpRow8uC3in4)(KernelSourceRow<uint8_t>(a, row), a.dstWidth, a.colOffset, colW,
                             static_cast<int16_t*>(buffer));
      },
      [&](int32_t i, void* const* rows) {
        // The length is the width in pixels, not multiplied by the channels, because the kernel
        // steps over the fourth byte itself.
        SIMD(LerpColumn8uC3in4)(KernelDestinationRow<uint8_t>(a, i), a.dstWidth, rowW[i],
                                static_cast<const int16_t*>(rows[0]), static_cast<const int16_t*>(rows[1]));
      });
}
#endif

// Three channels in pixels of 4 samples go to the type-0 passes.
inline bool PackedPixels(const ResizeKernelArgs& a) { return a.layout == 4 || a.pixelStride == 3; }

}  // namespace

void SIMD(ResizeNearest8uC3)(const ResizeKernelArgs& a) { Nearest3Passes(a); }
void SIMD(ResizeNearest8uC4)(const ResizeKernelArgs& a) { Nearest4Passes(a); }

void SIMD(ResizeLinear8uCn)(const ResizeKernelArgs& a) {
#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
  // Has to come before the test for packed pixels, which would otherwise send this layout to the
  // type-0 kernel.
  if (a.layout == 3 && a.pixelStride == 4) return Linear8uC3in4Passes(a);
#endif
  // From here on pixels have no padding, which LinearPasses<3> assumes with its fixed stride of 3.
  if (!PackedPixels(a)) return ResizeLinear8uCn_Type0(a);
  return a.layout == 4 ? LinearPasses<4>(a) : LinearPasses<3>(a);
}
void SIMD(ResizeLinear8uC1)(const ResizeKernelArgs& a) { LinearPasses<1>(a); }

void SIMD(ResizeCubic8uCn)(const ResizeKernelArgs& a) {
#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
  // The channel count is a run-time argument in these passes; 3 with a stride of 4 selects the
  // kernels that count in pixels.
  if (a.layout == 3 && a.pixelStride == 4) return WideCubicPasses<uint8_t>(a, 3);
#endif
  if (!PackedPixels(a)) return ResizeCubic8uCn_Type0(a);
  return a.layout == 4 ? CubicPasses<4>(a) : CubicPasses<3>(a);
}
void SIMD(ResizeCubic8uC1)(const ResizeKernelArgs& a) { CubicPasses<1>(a); }

void SIMD(ResizeLanczos8uCn)(const ResizeKernelArgs& a) {
#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
  if (a.layout == 3 && a.pixelStride == 4) return WideLanczosPasses<uint8_t, 3>(a);
#endif
  // LanczosPasses<3> uses 3 as its pixel stride, so any other stride has to leave here.
  if (!PackedPixels(a)) return ResizeLanczos8uCn_Type0(a);
  return a.layout == 4 ? LanczosPasses<4>(a) : LanczosPasses<3>(a);
}
void SIMD(ResizeLanczos8uC1)(const ResizeKernelArgs& a) { LanczosPasses<1>(a); }

#ifdef RESAMPLER_SIMD_WIDE_SAMPLES
// Any layout but 4 is run as three channels, and the passes then read pixelStride to tell packed
// from wider pixels.
void SIMD(ResizeLinear16uCn)(const ResizeKernelArgs& a) { WideLinearPasses<uint16_t>(a, a.layout == 4 ? 4 : 3); }
void SIMD(ResizeLinear16sCn)(const ResizeKernelArgs& a) { WideLinearPasses<int16_t>(a, a.layout == 4 ? 4 : 3); }
void SIMD(ResizeLinear32fCn)(const ResizeKernelArgs& a) { WideLinearPasses<float>(a, a.layout == 4 ? 4 : 3); }
void SIMD(ResizeLinear16uC1)(const ResizeKernelArgs& a) { WideLinearPasses<uint16_t>(a, 1); }
void SIMD(ResizeLinear16sC1)(const ResizeKernelArgs& a) { WideLinearPasses<int16_t>(a, 1); }
void SIMD(ResizeLinear32fC1)(const ResizeKernelArgs& a) { WideLinearPasses<float>(a, 1); }
void SIMD(ResizeCubic16uCn)(const ResizeKernelArgs& a) { WideCubicPasses<uint16_t>(a, a.layout == 4 ? 4 : 3); }
void SIMD(ResizeCubic32fCn)(const ResizeKernelArgs& a) { WideCubicPasses<float>(a, a.layout == 4 ? 4 : 3); }
void SIMD(ResizeCubic16uC1)(const ResizeKernelArgs& a) { WideCubicPasses<uint16_t>(a, 1); }
void SIMD(ResizeCubic32fC1)(const ResizeKernelArgs& a) { WideCubicPasses<float>(a, 1); }
void SIMD(ResizeLanczos16uCn)(const ResizeKernelArgs& a) {
  // The layout is known at run time but the passes want it as a template argument, so both
  // instances are compiled and one is chosen here.
  a.layout == 4 ? WideLanczosPasses<uint16_t, 4>(a) : WideLanczosPasses<uint16_t, 3>(a);
}
void SIMD(ResizeLanczos32fCn)(const ResizeKernelArgs& a) {
  a.layout == 4 ? WideLanczosPasses<float, 4>(a) : WideLanczosPasses<float, 3>(a);
}
void SIMD(ResizeLanczos16uC1)(const ResizeKernelArgs& a) { WideLanczosPasses<uint16_t, 1>(a); }
void SIMD(ResizeLanczos32fC1)(const ResizeKernelArgs& a) { WideLanczosPasses<float, 1>(a); }
// Defines four entries for one sample type: S is pasted into the names and T is the sample type of
// the passes. For 8u these are CubicWeightedResize8u, CubicWeightedResize8uC1, ResizeSixTaps8uCn
// and ResizeSixTaps8uC1, so S must match the spelling used in the kernel table.
#define RESAMPLER_FIXED_TAPS_ENTRIES(S, T)                                                               \
  void SIMD(CubicWeightedResize##S)(const ResizeKernelArgs& a) { FourWeightPasses<T>(a, a.layout == 4 ? 4 : 3); } \
  void SIMD(CubicWeightedResize##S##C1)(const ResizeKernelArgs& a) { FourWeightPasses<T>(a, 1); }                  \
  void SIMD(ResizeSixTaps##S##Cn)(const ResizeKernelArgs& a) {                                                     \
    a.layout == 4 ? SixTapsPasses<T, 4>(a) : SixTapsPasses<T, 3>(a);                                               \
  }                                                                                                                \
  void SIMD(ResizeSixTaps##S##C1)(const ResizeKernelArgs& a) { SixTapsPasses<T, 1>(a); }
RESAMPLER_FIXED_TAPS_ENTRIES(8u, uint8_t)
RESAMPLER_FIXED_TAPS_ENTRIES(16u, uint16_t)
RESAMPLER_FIXED_TAPS_ENTRIES(32f, float)
RESAMPLER_FIXED_TAPS_ENTRIES(16s, int16_t)
#undef RESAMPLER_FIXED_TAPS_ENTRIES
// Processor types 1 to 3 run their own linear, cubic and Lanczos kernels for 16-bit and float
// samples, and their own fixed-tap kernels.
#define RESAMPLER_SIMD_FIXED(name, type0) SIMD(name)
#define RESAMPLER_SIMD_WIDE(name) SIMD(name)
#else
#define RESAMPLER_SIMD_WIDE(name) name##_Type0
#define RESAMPLER_SIMD_FIXED(name, type0) type0##_Type0
// Processor types 4 and 5 run type 0's fixed-tap kernels but for float samples in four
// weights (entries 28 and 32), which they share with type 3: the same kernels, bit for bit.
void SIMD(CubicWeightedResize32f)(const ResizeKernelArgs& a) { FourWeightPasses<float>(a, a.layout == 4 ? 4 : 3); }
void SIMD(CubicWeightedResize32fC1)(const ResizeKernelArgs& a) { FourWeightPasses<float>(a, 1); }
#endif

// Entries as in the type-0 table; the 8-bit ones are this type's passes.
const ResizeKernelTable SIMD(ResizeKernelTable) = {{
    SIMD(ResizeNearest8uC3), ResizeNearest16uC3_Type0, ResizeNearest32fC3_Type0, ResizeNearest16uC3_Type0,  // 0-3
    ResizeNearest8uC1_Pairs, ResizeNearest16uC1_Type0, ResizeNearest32fC1_Type0, ResizeNearest16uC1_Type0,   // 4-7
    SIMD(ResizeNearest8uC4), ResizeNearest16uC4_Type0, ResizeNearest32fC4_Type0, ResizeNearest16uC4_Type0,  // 8-11
    SIMD(ResizeLinear8uCn), RESAMPLER_SIMD_WIDE(ResizeLinear16uCn),                                         // 12-13
    RESAMPLER_SIMD_WIDE(ResizeLinear32fCn), RESAMPLER_SIMD_WIDE(ResizeLinear16sCn),                         // 14-15
    SIMD(ResizeLinear8uC1), RESAMPLER_SIMD_WIDE(ResizeLinear16uC1),                                         // 16-17
    RESAMPLER_SIMD_WIDE(ResizeLinear32fC1), RESAMPLER_SIMD_WIDE(ResizeLinear16sC1),                         // 18-19
    SIMD(ResizeCubic8uCn), RESAMPLER_SIMD_WIDE(ResizeCubic16uCn),                                           // 20-21
    RESAMPLER_SIMD_WIDE(ResizeCubic32fCn),                                                                  // 22
    SIMD(ResizeCubic8uC1), RESAMPLER_SIMD_WIDE(ResizeCubic16uC1),                                           // 23-24
    RESAMPLER_SIMD_WIDE(ResizeCubic32fC1),                                                                  // 25
    RESAMPLER_SIMD_FIXED(CubicWeightedResize8u, ResizeFourTaps8uCn),                                          // 26
    RESAMPLER_SIMD_FIXED(CubicWeightedResize16u, ResizeFourTaps16uCn),                                        // 27
    SIMD(CubicWeightedResize32f),                                                                             // 28
    RESAMPLER_SIMD_FIXED(CubicWeightedResize16s, ResizeFourTaps16sCn),                                        // 29
    RESAMPLER_SIMD_FIXED(CubicWeightedResize8uC1, ResizeFourTaps8uC1),                                        // 30
    RESAMPLER_SIMD_FIXED(CubicWeightedResize16uC1, ResizeFourTaps16uC1),                                      // 31
    SIMD(CubicWeightedResize32fC1),                                                                           // 32
    RESAMPLER_SIMD_FIXED(CubicWeightedResize16sC1, ResizeFourTaps16sC1),                                      // 33
    SIMD(ResizeLanczos8uCn), RESAMPLER_SIMD_WIDE(ResizeLanczos16uCn),                                       // 34-35
    RESAMPLER_SIMD_WIDE(ResizeLanczos32fCn),                                                                // 36
    SIMD(ResizeLanczos8uC1), RESAMPLER_SIMD_WIDE(ResizeLanczos16uC1),                                       // 37-38
    RESAMPLER_SIMD_WIDE(ResizeLanczos32fC1),                                                                // 39
    RESAMPLER_SIMD_FIXED(ResizeSixTaps8uCn, ResizeSixTaps8uCn),                                               // 40
    RESAMPLER_SIMD_FIXED(ResizeSixTaps16uCn, ResizeSixTaps16uCn),                                             // 41
    RESAMPLER_SIMD_FIXED(ResizeSixTaps32fCn, ResizeSixTaps32fCn),                                             // 42
    RESAMPLER_SIMD_FIXED(ResizeSixTaps16sCn, ResizeSixTaps16sCn),                                             // 43
    RESAMPLER_SIMD_FIXED(ResizeSixTaps8uC1, ResizeSixTaps8uC1),                                               // 44
    RESAMPLER_SIMD_FIXED(ResizeSixTaps16uC1, ResizeSixTaps16uC1),                                             // 45
    RESAMPLER_SIMD_FIXED(ResizeSixTaps32fC1, ResizeSixTaps32fC1),                                             // 46
    RESAMPLER_SIMD_FIXED(ResizeSixTaps16sC1, ResizeSixTaps16sC1),                                             // 47
}};


// 8-bit entries of their own; 16-bit and float ones in the builds with the wide kernels.
const SuperSampleKernelSet SIMD(SuperSampleKernels) = {{
    SIMD(SuperSample8uC1), SIMD(SuperSample8uC4), SIMD(SuperSample8uCn),  //
    RESAMPLER_SIMD_WIDE(SuperSample16uC1), RESAMPLER_SIMD_WIDE(SuperSample16uC4),
    RESAMPLER_SIMD_WIDE(SuperSample16uCn),  //
    RESAMPLER_SIMD_WIDE(SuperSample32fC1), RESAMPLER_SIMD_WIDE(SuperSample32fC4),
    RESAMPLER_SIMD_WIDE(SuperSample32fCn),  //
}};

// ---- drivers and entry points ---------------------------------------------------------------

ResamplerStatus SIMD(ResizeDriver)(const ResizeRequest& request) {
  // The shared driver does the work common to the builds and reaches this build's code through the
  // kernel table and the routine for the Lanczos weights.
  return ResizeDriverCommon(SIMD(ResizeKernelTable), SIMD(LanczosWeights), request);
}

ResamplerStatus SIMD(ResizeSuperDriver)(const ResizeRequest& request) {
  // Super-sampling has its own set of kernels and needs no weight routine.
  return ResizeSuperDriverCommon(SIMD(SuperSampleKernels), request);
}

ResamplerStatus SIMD(ResizeImage4ch)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  // The literal is the channel count. The three image entries differ in it alone and share
  // kDrivers, through which the router gets back to this build's drivers.
  return RouteResizeImage(kDrivers, 4, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus SIMD(ResizeImage3ch)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 3, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus SIMD(ResizePlane)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 1, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus SIMD(ResizeCentered4ch)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                        double yCenter, int32_t interpolation) {
  // No channel count is passed, as the centred route has this one entry. It takes the centre as
  // two more arguments, and its geometry routine is the last member of kDrivers.
  return RouteResizeCentered(kDrivers, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                             xFactor, yFactor, xCenter, yCenter, interpolation);
}
ResamplerStatus SIMD(MirrorImage3ch)(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                     int32_t width, int32_t height, int32_t axis) {
  // The axis is passed on unchecked and the router's status is returned as it is, so the handling
  // of arguments lies with the router.
  return RouteMirrorImage3ch(kMirror, src, srcStep, dst, dstStep, width, height, axis);
}
ResamplerStatus SIMD(MirrorImage4b)(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis) {
  return RouteMirrorImage4b(kMirror, src, srcStep, dst, dstStep, width, height, axis);
}
