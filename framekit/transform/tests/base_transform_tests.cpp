// The processor feature word of the routine table: the probe of the identification leaves, the
// fault rule, and the word detected on this processor against the compiler's own query. What the
// members compute for each word is tested by their bytes (conversion_tests.cpp).
#include <gtest/gtest.h>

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
}

// The word detected here, and the one a new table holds, name the instruction sets that the
// compiler's runtime finds on this processor.
TEST(CpuFeatures, DetectedWordAgreesWithTheCompilersProcessorQuery) {
  __builtin_cpu_init();
  const CBaseTransform t;
  for (const int32_t word : {DetectCpuFeatures(), t.CpuFeatures}) {
    EXPECT_TRUE(word & CPU_PROBED);
    EXPECT_EQ((word & CPU_MMX) != 0, __builtin_cpu_supports("mmx") != 0);
    EXPECT_EQ((word & CPU_SSE) != 0, __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ((word & CPU_SSE2) != 0, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ((word & CPU_AVX2) != 0, __builtin_cpu_supports("avx2") != 0);
  }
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

}  // namespace
}  // namespace framekit
