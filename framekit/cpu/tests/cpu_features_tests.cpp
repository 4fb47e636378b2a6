// The processor module against processors described by their CPUID leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cpu/cpu_features.h"
#include "fake_cpu.h"

namespace {

const CpuInterface& kFake = FakeCpu::kInterface;

// Each test starts from a fake Intel processor with standard leaves up to 4 and no feature bits,
// and fills in the leaves it needs. Changing FakeCpu::leaves does not clear kept answers; only
// CpuSetInterface does, so tests of the mask or the feature word install the fake again after
// describing it.
class CpuFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCpu::Reset("GenuineIntel", 4, 0x80000008u);
    CpuSetInterface(&kFake);
  }
  // Puts the real processor back, so that later tests do not run against the fake.
  void TearDown() override { CpuSetInterface(nullptr); }
};

TEST_F(CpuFeatures, SingleFeatureQueriesReadTheirBits) {
  struct Case {
    int32_t (*query)();
    bool inEcx;
    int bit;
  } cases[] = {
      {CpuHasTsc, false, 4},    {CpuHasMmx, false, 23},   {CpuHasSse, false, 25},   {CpuHasSse2, false, 26},
      {CpuHasSse3, true, 0},    {CpuHasSsse3, true, 9},   {CpuHasSse41, true, 19},  {CpuHasSse42, true, 20},
      {CpuHasMovbe, true, 22},
  };
  for (const Case& c : cases) {
    const uint32_t value = 1u << c.bit;
    FakeCpu::leaves[{1, 0}] = c.inEcx ? CpuidRegisters{0, 0, value, 0} : CpuidRegisters{0, 0, 0, value};
    EXPECT_EQ(c.query(), 1) << c.bit;
    // Every other bit set leaves the query at 0.
    FakeCpu::leaves[{1, 0}] = c.inEcx ? CpuidRegisters{0, 0, ~value, ~0u} : CpuidRegisters{0, 0, ~0u, ~value};
    EXPECT_EQ(c.query(), 0) << c.bit;
  }
  FakeCpu::hasCpuid = false;
  // All feature bits are set, so a 0 can only come from the check for CPUID itself.
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, ~0u, ~0u, ~0u};
  EXPECT_EQ(CpuHasSse2(), 0);
  EXPECT_EQ(CpuMaxLeaf(), 0u);
}

TEST_F(CpuFeatures, HyperThreadingNeedsTheBitAndTwoLogicalProcessors) {
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 2u << 16, 0, 1u << 28};
  EXPECT_EQ(CpuHasHyperThreading(), 1);
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 1u << 16, 0, 1u << 28};
  EXPECT_EQ(CpuHasHyperThreading(), 0);
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 8u << 16, 0, 0};
  EXPECT_EQ(CpuHasHyperThreading(), 0);
}

TEST_F(CpuFeatures, AvxNeedsTheOperatingSystemState) {
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, (1u << 27) | (1u << 28), 0};
  EXPECT_EQ(CpuAvxUsable(), 1);
  // Only the SSE state is enabled: 2 & 6 is 2, not 6.
  FakeCpu::xcr0 = 2;
  EXPECT_EQ(CpuAvxUsable(), 0);
  FakeCpu::xcr0 = 6;
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, 1u << 28, 0};  // no OSXSAVE
  EXPECT_EQ(CpuAvxUsable(), 0);
}

TEST_F(CpuFeatures, CoresLongModeAndTheInformationRecord) {
  // The first register packs stepping 9, model 0xA and family 6 into its low 12 bits; the other
  // two turn on SSE3, SSE4.1, TSC and SSE2, and leave SSSE3 off for the check of a 0.
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0x000306A9, 0, (1u << 0) | (1u << 19), (1u << 4) | (1u << 26)};
  FakeCpu::leaves[{2, 0}] = CpuidRegisters{0x76035A01, 0x00F0B2FF, 0, 0x00CA0000};
  FakeCpu::leaves[{4, 0}] = CpuidRegisters{(3u << 26) | 0x121, 0, 0, 0};
  FakeCpu::leaves[{0x80000001u, 0}] = CpuidRegisters{0, 0, 0, 1u << 29};
  EXPECT_EQ(CpuCoreCount(), 4);
  EXPECT_EQ(CpuHasLongMode(), 1);

  CpuInfo info;
  ASSERT_EQ(CpuReadInfo(&info), 1);
  EXPECT_STREQ(info.vendor, "GenuineIntel");
  EXPECT_EQ(info.maxLeaf, 4u);
  EXPECT_EQ(info.family, 6u);
  EXPECT_EQ(info.model, 0xAu);
  EXPECT_EQ(info.stepping, 9u);
  EXPECT_EQ(info.tsc, 1);
  EXPECT_EQ(info.sse2, 1);
  EXPECT_EQ(info.sse3, 1);
  EXPECT_EQ(info.sse41, 1);
  EXPECT_EQ(info.ssse3, 0);
  EXPECT_EQ(info.cores, 4);
  EXPECT_EQ(info.longMode, 1);
  EXPECT_EQ(info.leaf2Eax, 0x76035A01u);
  EXPECT_EQ(info.leaf2Edx, 0x00CA0000u);

  // Below leaf 4 one core; without the extended leaf no long mode.
  FakeCpu::Reset("GenuineIntel", 3, 0x80000000u);
  EXPECT_EQ(CpuCoreCount(), 1);
  // The highest extended leaf is exactly 0x80000000, one short of the leaf that holds the bit.
  EXPECT_EQ(CpuHasLongMode(), 0);
  FakeCpu::hasCpuid = false;
  EXPECT_EQ(CpuReadInfo(&info), 0);
  // The record was filled by the earlier call, so this shows that a failing call clears it too.
  EXPECT_EQ(info.maxLeaf, 0u);
  EXPECT_EQ(CpuReadInfo(nullptr), 0);
}

TEST_F(CpuFeatures, TheMaskIsComputedOnceAlsoUnderConcurrentFirstCalls) {
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, 1u << 19, 1u << 26};
  CpuSetInterface(&kFake);
  // FakeCpu::Reset does not touch this counter, so reads made by earlier tests have to be dropped
  // here.
  FakeCpu::leaf1Reads = 0;
  std::vector<std::thread> threads;
  std::atomic<int> agreed{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      uint64_t mask = 0;
      // Threads only count their agreement; the expectation is checked after the joins. The mask
      // is 0x04 | 0x40 = 0x44.
      if (ProcessorFeatureBits(&mask) == 1 && mask == (kFeatureSse2 | kFeatureSse41)) ++agreed;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(agreed.load(), 8);
  // One read for eight callers holds because the computation passes its single copy of leaf 1 on
  // to the AVX state check.
  EXPECT_EQ(FakeCpu::leaf1Reads.load(), 1);

  // A new interface is asked anew.
  const uint32_t generation = CpuInterfaceGeneration();
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, 0, 1u << 26};
  // Without this the mask kept above, with SSE4.1 in it, would be returned again.
  CpuSetInterface(&kFake);
  EXPECT_NE(CpuInterfaceGeneration(), generation);
  uint64_t mask = 0;
  ASSERT_EQ(ProcessorFeatureBits(&mask), 1);
  EXPECT_EQ(mask, kFeatureSse2);
}

TEST_F(CpuFeatures, FeatureWordOfTheFrameRoutines) {
  FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, 0, (1u << 23) | (1u << 25)};
  CpuSetInterface(&kFake);
  // The SSE bit alone brings in CPU_MMXEXT, also on a processor that is not AMD's: 0x80 | 0x01 |
  // 0x02 | 0x04 = 0x87.
  EXPECT_EQ(CpuFeatureWord(), CPU_PROBED | CPU_MMX | CPU_MMXEXT | CPU_SSE);
}

// Runs without the fixture, on the processor executing the tests. The SSE2 expectations rest on
// the x86-64 baseline, and installing null first drops a feature word kept from a fake.
TEST(NativeCpu, ThisProcessorHasTheBaseline) {
  CpuSetInterface(nullptr);
  EXPECT_EQ(CpuidAvailable(), 1);
  EXPECT_EQ(CpuHasSse2(), 1);
  EXPECT_NE(CpuFeatureWord() & CPU_SSE2, 0);
  CpuInfo info;
  EXPECT_EQ(CpuReadInfo(&info), 1);
  EXPECT_EQ(info.sse2, 1);
  EXPECT_GE(info.cores, 1);
}

}  // namespace
