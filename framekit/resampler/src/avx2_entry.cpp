// Processor type 5's variants (avx2.h): the SSE4.1 build's procedures, with the AVX2 kernels of
// the linear pass of four-channel pixels where the processor runs AVX2. Baseline code: the
// kernels are called only after Avx2KernelsRun().
#include "avx2.h"

#include "cpu/cpu_features.h"
#include "frame_loops.h"
#include "memory.h"
#include "variants.h"
// The SSE4.1 build's kernel table, passes and Lanczos weights by name.
#define RESAMPLER_SIMD_SUFFIX _SSE41
#include "simd.h"
#include "simd_builds.h"
#include "simd_any.h"

namespace {

// Entries 12 and 16 of the kernel tables: linear resizing of multi-channel and of one-channel
// 8-bit pixels.
constexpr int kLinear8uCnEntry = 12;
// ValidateResize numbers a linear kernel as 12 + sample type + 4 for one-channel or planar pixels.
// 8-bit samples are type 0, which gives 12 and 16, so both constants have to follow any change to
// that numbering.
constexpr int kLinear8uC1Entry = 16;

// The SSE4.1 build's table with the AVX2 linear passes.
const ResizeKernelTable& Avx2KernelTable() {
  // Built once, on first use. It starts as a full copy, so cubic, Lanczos, nearest and the other
  // sample types keep their SSE4.1 kernels.
  static const ResizeKernelTable table = [] {
    ResizeKernelTable t = ResizeKernelTable_SSE41;
    t.entries[kLinear8uCnEntry] = ResizeLinear8uCn_AVX2;
    t.entries[kLinear8uC1Entry] = ResizeLinear8uC1_AVX2;
    return t;
  }();
  return table;
}

const ResizeDriverSet kDrivers = {ResizeDriver_AVX2, ResizeSuperDriver_SSE41, ResizeCenterGeometry_Type0};

}  // namespace

// Both conditions count: clearing the feature bit turns the AVX2 kernels off even on a processor
// that has them, and setting it cannot turn them on where it does not.
bool ResamplerAvx2Selected(int32_t featureWord, bool processorRunsAvx2) {
  return (featureWord & CPU_AVX2) != 0 && processorRunsAvx2;
}

// The processor's answer is kept after the first call, while the feature word is read again each
// time.
bool Avx2KernelsRun() {
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return ResamplerAvx2Selected(CpuFeatureWord(), runs);
}

// Entry 12 also receives three-channel pixels, packed or four elements apart; those go to the
// SSE4.1 kernel whole.
void ResizeLinear8uCn_AVX2(const ResizeKernelArgs& a) {
  if (a.layout != 4 || a.pixelStride != 4) return ResizeLinear8uCn_SSE41(a);
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  // The column weights as the row kernel takes them, once for the frame (4 W fits: the row
  // buffers are as long).
  auto* factors = static_cast<int16_t*>(ResamplerAlloc16(4 * a.dstWidth));
  // A kernel returns no status, so a failed allocation cannot be reported from here; the SSE4.1
  // kernel fills the frame instead.
  if (!factors) return ResizeLinear8uCn_SSE41(a);
  // colWeights holds a pair per column that sums to 16384: a fraction of 0.25 is stored as 12288,
  // 4096.
  LerpFactors4_AVX2(static_cast<const uint16_t*>(a.colWeights), a.dstWidth, factors);
  // Both tap rows exist without clamping, because PlanResize moves a base on the image's last row
  // back by one and gives it the weight 16384.
  SeparableFrameLoop<2, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        LerpRow8uC4_AVX2(KernelSourceRow<uint8_t>(a, row), a.dstWidth, a.colOffset, factors,
                         static_cast<int16_t*>(buffer));
      },
      [&](int32_t i, void* const* rows) {
        // The column pass works on samples, not pixels, hence the width times 4. rowW[i] is the
        // second row's share of 16384.
        LerpColumn8u_AVX2(KernelDestinationRow<uint8_t>(a, i), a.dstWidth * 4, rowW[i],
                          static_cast<const int16_t*>(rows[0]), static_cast<const int16_t*>(rows[1]));
      });
  ResamplerFree(factors);
}

// Planar images come here too, once per plane, and the column plan is made anew for each.
void ResizeLinear8uC1_AVX2(const ResizeKernelArgs& a) {
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  LerpC1Plan plan;
  // The plan covers whole groups of eight columns from the left; the rest go to the general row
  // kernel. With a width of 21 and two groups, planned is 16 and the last 5 columns start at
  // colOffset + 16, colW + 32 (two weights per column) and out + 16.
  const int32_t planned = 8 * LerpRow8uC1Plan_SSE41(a.dstWidth, a.colOffset, colW, &plan);
  int32_t next = 0;  // the destination row the filtered rows are for
  SeparableFrameLoop<2, TapRows::kInside>(
      a,
      [&](int32_t row, void* buffer) {
        const uint8_t* s = KernelSourceRow<uint8_t>(a, row);
        int16_t* out = static_cast<int16_t*>(buffer);
        if (planned > 0) LerpRow8uC1Planned_AVX2(s, LinearRowsAhead(a, next), plan, out);
        if (planned < a.dstWidth)
          LerpRow8uC1_Any_SSE41(s, a.dstWidth - planned, a.colOffset + planned, colW + 2 * planned, out + planned);
      },
      [&](int32_t i, void* const* rows) {
        LerpColumn8u_AVX2(KernelDestinationRow<uint8_t>(a, i), a.dstWidth, rowW[i],
                          static_cast<const int16_t*>(rows[0]), static_cast<const int16_t*>(rows[1]));
        // Moves on only once row i is written, so that rows filtered afterwards are looked up for
        // the destination row that needs them.
        next = i + 1;
      });
}

// Fills six weights per fraction, so weights needs room for 6 * n floats.
void LanczosWeights_AVX2(const float* fractions, int32_t n, float* weights) {
  LanczosWeights_SSE41(fractions, n, weights);
}

// This test has to stay in front of the AVX2 table: Column() in the dispatcher lets type 5 through
// on any processor with SSE4.1.
ResamplerStatus ResizeDriver_AVX2(const ResizeRequest& request) {
  if (!Avx2KernelsRun()) return ResizeDriver_SSE41(request);
  return ResizeDriverCommon(Avx2KernelTable(), LanczosWeights_AVX2, request);
}

ResamplerStatus ResizeImage4ch_AVX2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                    ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                    int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 4, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
// No AVX2 driver is involved, since ResizeLinear8uCn_AVX2 would hand three-channel pixels back to
// SSE4.1 anyway.
ResamplerStatus ResizeImage3ch_AVX2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                    ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                    int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return ResizeImage3ch_SSE41(src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight, xFactor,
                              yFactor, interpolation);
}
ResamplerStatus ResizePlane_AVX2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                 ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                 int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 1, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
// The geometry step splits the first source position into a whole pixel and a shift: 10.25 becomes
// ROI origin 10 and shift 0.25, which the driver adds to its start position.
ResamplerStatus ResizeCentered4ch_AVX2(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                       ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                       int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                       double yCenter, int32_t interpolation) {
  return RouteResizeCentered(kDrivers, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                             xFactor, yFactor, xCenter, yCenter, interpolation);
}
// Needs no AVX2 check, as the dispatcher already requires SSE4.1 for this column.
ResamplerStatus MirrorImage3ch_AVX2(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                                    int32_t height, int32_t axis) {
  return MirrorImage3ch_SSE41(src, srcStep, dst, dstStep, width, height, axis);
}
ResamplerStatus MirrorImage4b_AVX2(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                                   int32_t height, int32_t axis) {
  return MirrorImage4b_SSE41(src, srcStep, dst, dstStep, width, height, axis);
}
