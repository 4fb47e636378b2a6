// The routine table: feature probe, fault handling and which variant every member holds.
#include <gtest/gtest.h>

#include <climits>

#include "base_transform.h"
#include "fake_cpu.h"
#include "processor.h"

namespace framekit {
namespace {

// The fake processor with these identification leaves.
void SetLeaves(const char* vendor, uint32_t maxLeaf, uint32_t edx1, uint32_t maxExt, uint32_t edxExt) {
  FakeCpu::Reset(vendor, maxLeaf);
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, 0, edx1};
  FakeCpu::leaves[{0x80000000u, 0}] = CpuidRegisters{maxExt, 0, 0, 0};
  FakeCpu::leaves[{0x80000001u, 0}] = CpuidRegisters{0, 0, 0, edxExt};
}
const ResamplerCpuInterface& kFake = FakeCpu::kInterface;

constexpr uint32_t kTsc = 1u << 4, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr uint32_t kExt3DNow = 1u << 31, kExt3DNowExt = 1u << 30, kExtMmxExt = 1u << 22;

TEST(CpuFeatures, ProbeReadsTheIdentificationLeaves) {
  struct Case {
    const char* vendor;
    uint32_t maxLeaf, edx1, maxExt, edxExt;
    bool hasCpuid;
    int32_t expected;
  } cases[] = {
      {"GenuineIntel", 0x16, kTsc | kMmx | kSse | kSse2, 0x80000008u, 0, true,
       CPU_TSC | CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2},
      {"AuthenticAMD", 1, kMmx, 0x80000001u, kExt3DNow | kExt3DNowExt | kExtMmxExt, true,
       CPU_MMX | CPU_3DNOW | CPU_3DNOWEXT | CPU_MMXEXT},
      // Another vendor's 3DNow! bits count for nothing.
      {"CyrixInstead", 1, kMmx, 0x80000001u, kExt3DNow | kExt3DNowExt | kExtMmxExt, true, CPU_MMX},
      // No extended leaf beyond 0x80000000: the AMD bits are not read.
      {"AuthenticAMD", 1, kMmx, 0x80000000u, kExt3DNow, true, CPU_MMX},
      {"GenuineIntel", 0, kMmx, 0x80000001u, 0, true, 0},
      {"GenuineIntel", 1, kMmx, 0x80000001u, 0, false, 0},
  };
  for (const Case& c : cases) {
    SetLeaves(c.vendor, c.maxLeaf, c.edx1, c.maxExt, c.edxExt);
    FakeCpu::hasCpuid = c.hasCpuid;
    ResamplerSetCpuInterface(&kFake);
    EXPECT_EQ(ProbeCpuFeatures(), c.expected) << c.vendor << " " << c.maxLeaf;
    ResamplerSetCpuInterface(nullptr);
  }
  FakeCpu::hasCpuid = true;
}

TEST(CpuFeatures, SseThatFaultsIsCleared) {
  const int32_t probed = CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2;
  const int32_t word = DetectCpuFeatures(probed, [](int32_t) { return true; });
  EXPECT_EQ(word, CPU_PROBED | CPU_MMX | CPU_MMXEXT);
  EXPECT_EQ(DetectCpuFeatures(probed, [](int32_t) { return false; }), probed | CPU_PROBED);
  // Only the SSE2 form faults.
  EXPECT_EQ(DetectCpuFeatures(probed, [](int32_t which) { return which == 1; }),
            CPU_PROBED | CPU_MMX | CPU_MMXEXT | CPU_SSE);

  CBaseTransform t;
  t.SelectRowRoutines(INT32_MIN | word);
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_SSE2NT);
  EXPECT_EQ(t.Yuyv422ToPlanar420, &Yuyv422ToPlanar420_SSE2NT);
}

TEST(CpuFeatures, ThisProcessorRunsSseAndSse2) {
  EXPECT_FALSE(InstructionFaults(0));
  EXPECT_FALSE(InstructionFaults(1));
  const int32_t word = DetectCpuFeatures();
  EXPECT_TRUE(word & CPU_PROBED);
  EXPECT_TRUE(word & CPU_SSE2);
}

TEST(RowTable, BitThirtyOneAloneChoosesEveryPlainVariant) {
  CBaseTransform t;
  t.SelectRowRoutines(INT32_MIN);
  EXPECT_EQ(t.CpuFeatures, INT32_MIN);
#define FRAMEKIT_CHECK(NAME) EXPECT_EQ(t.NAME, &NAME##_Plain) << #NAME;
  FRAMEKIT_CONVERSION_MEMBERS(FRAMEKIT_CHECK)
#undef FRAMEKIT_CHECK
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_Plain);
  EXPECT_EQ(t.BlendThreeRows, &BlendThreeRows_Plain);
  EXPECT_EQ(t.InterpolateRow, &InterpolateRow_Plain);
  EXPECT_EQ(t.ClearSimdState, &ClearSimdState_None);
}

TEST(RowTable, MmxChoosesItsElevenConversionsAndTheFilters) {
  CBaseTransform t;
  t.SelectRowRoutines(INT32_MIN | CPU_MMX);
  EXPECT_EQ(t.ClearSimdState, &ClearSimdState_Emms);
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_SSE2);
  EXPECT_EQ(t.Bgr24ToPlanar420, &Bgr24ToPlanar420_SSE2);
  EXPECT_EQ(t.Bgrx32ToPlanar420, &Bgrx32ToPlanar420_SSE2);
  EXPECT_EQ(t.Yuyv422ToPlanar420, &Yuyv422ToPlanar420_SSE2);
  EXPECT_EQ(t.Uyvy422ToPlanar420, &Uyvy422ToPlanar420_SSE2);
  EXPECT_EQ(t.Planar420ToBgr24, &Planar420ToBgr24_SSE2);
  EXPECT_EQ(t.Planar420ToBgrx32, &Planar420ToBgrx32_SSE2);
  EXPECT_EQ(t.Planar420ToYuyv422, &Planar420ToYuyv422_SSE2);
  EXPECT_EQ(t.Planar420ToUyvy422, &Planar420ToUyvy422_SSE2);
  EXPECT_EQ(t.Planar420ToYuyv422Interlaced, &Planar420ToYuyv422Interlaced_SSE2);
  EXPECT_EQ(t.Planar420ToUyvy422Interlaced, &Planar420ToUyvy422Interlaced_SSE2);
  EXPECT_EQ(t.BlendThreeRows, &BlendThreeRows_SSE2);
  EXPECT_EQ(t.InterpolateRow, &InterpolateRow_SSE2);
  // Members without SIMD variants stay plain.
  EXPECT_EQ(t.Bgrx32ToPlanar420Interlaced, &Bgrx32ToPlanar420Interlaced_Plain);
  EXPECT_EQ(t.Planar420ToBgrx32Interlaced, &Planar420ToBgrx32Interlaced_Plain);
  EXPECT_EQ(t.Xrgb32ToPlanar420, &Xrgb32ToPlanar420_Plain);
}

TEST(RowTable, ThreeDNowAndMmxExtensions) {
  CBaseTransform t;
  t.SelectRowRoutines(INT32_MIN | CPU_MMX | CPU_3DNOW);
  EXPECT_EQ(t.Yuyv422ToPlanar420, &Yuyv422ToPlanar420_SSE2);
  EXPECT_EQ(t.Uyvy422ToPlanar420, &Uyvy422ToPlanar420_SSE2);
  EXPECT_EQ(t.ClearSimdState, &ClearSimdState_Femms);
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_SSE2);

  t.SelectRowRoutines(INT32_MIN | CPU_MMX | CPU_3DNOW | CPU_MMXEXT);
  EXPECT_EQ(t.Yuyv422ToPlanar420, &Yuyv422ToPlanar420_SSE2NT);
  EXPECT_EQ(t.Uyvy422ToPlanar420, &Uyvy422ToPlanar420_SSE2NT);
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_SSE2NT);
  EXPECT_EQ(t.ClearSimdState, &ClearSimdState_Femms);
  t.ClearSimdState();  // FEMMS or, on a processor without 3DNow!, EMMS

  // SSE2 alone only empties the MMX state.
  t.SelectRowRoutines(INT32_MIN | CPU_SSE2);
  EXPECT_EQ(t.ClearSimdState, &ClearSimdState_Emms);
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_Plain);
}

// AVX2 with MMX takes the AVX2 variants of the four B G R (x) conversions; the SSE2 and plain
// variants stay selectable by the words without it.
TEST(RowTable, Avx2ChoosesItsFourConversions) {
  CBaseTransform t;
  t.SelectRowRoutines(INT32_MIN | CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2 | CPU_AVX2);
  EXPECT_EQ(t.Bgr24ToPlanar420, &Bgr24ToPlanar420_AVX2);
  EXPECT_EQ(t.Bgrx32ToPlanar420, &Bgrx32ToPlanar420_AVX2);
  EXPECT_EQ(t.Planar420ToBgr24, &Planar420ToBgr24_AVX2);
  EXPECT_EQ(t.Planar420ToBgrx32, &Planar420ToBgrx32_AVX2);
  // The other members keep what the older bits chose.
  EXPECT_EQ(t.Yuyv422ToPlanar420, &Yuyv422ToPlanar420_SSE2NT);
  EXPECT_EQ(t.Planar420ToYuyv422, &Planar420ToYuyv422_SSE2);
  EXPECT_EQ(t.CopyPlanar420, &CopyPlanar420_SSE2NT);
  EXPECT_EQ(t.Planar420ToBgrx32Interlaced, &Planar420ToBgrx32Interlaced_Plain);

  t.SelectRowRoutines(INT32_MIN | CPU_MMX | CPU_SSE2);
  EXPECT_EQ(t.Bgr24ToPlanar420, &Bgr24ToPlanar420_SSE2);
  EXPECT_EQ(t.Planar420ToBgrx32, &Planar420ToBgrx32_SSE2);
  // Without MMX the members stay plain, AVX2 or not.
  t.SelectRowRoutines(INT32_MIN | CPU_AVX2);
  EXPECT_EQ(t.Bgr24ToPlanar420, &Bgr24ToPlanar420_Plain);
  EXPECT_EQ(t.Planar420ToBgr24, &Planar420ToBgr24_Plain);
}

TEST(CpuFeatures, Avx2NeedsLeafSevenAndTheAvxState) {
  struct Case {
    uint32_t maxLeaf, ecx1, ebx7;
    uint64_t xcr0;
    bool avx2;
  } cases[] = {
      {7, (1u << 27) | (1u << 28), 1u << 5, 6, true},
      {7, (1u << 27) | (1u << 28), ~(1u << 5), 6, false},  // no AVX2 bit
      {7, (1u << 27) | (1u << 28), 1u << 5, 2, false},     // the system does not save the AVX state
      {7, 1u << 28, 1u << 5, 6, false},                    // no OSXSAVE
      {6, (1u << 27) | (1u << 28), 1u << 5, 6, false},     // leaf 7 not there
  };
  for (const Case& c : cases) {
    FakeCpu::Reset("GenuineIntel", c.maxLeaf);
    FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, c.ecx1, kMmx | kSse | kSse2};
    FakeCpu::leaves[{7, 0}] = CpuidRegisters{0, c.ebx7, 0, 0};
    FakeCpu::xcr0 = c.xcr0;
    CpuSetInterface(&FakeCpu::kInterface);
    EXPECT_EQ((ProbeCpuFeatures() & CPU_AVX2) != 0, c.avx2) << c.maxLeaf << " " << c.ebx7 << " " << c.xcr0;
    EXPECT_EQ(ProbeCpuFeatures() & ~CPU_AVX2, CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2);
    CpuSetInterface(nullptr);
  }
  FakeCpu::xcr0 = 6;
}

TEST(RowTable, ProcessorDetectionRunsOncePerProcess) {
  CBaseTransform a;
  CBaseTransform b;
  EXPECT_EQ(BaseTransformDetectionCount(), 1);
  EXPECT_EQ(a.CpuFeatures, DetectCpuFeatures());
  EXPECT_EQ(b.CpuFeatures, a.CpuFeatures);
}

}  // namespace
}  // namespace framekit
