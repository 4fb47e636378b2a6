#include <gtest/gtest.h>

#include <utility>

#include "fake_cpu.h"
#include "processor.h"
#include "resampler/resampler.h"

namespace {

// Leaf 1 of the fake processor with these feature bits.
void Leaf1(uint32_t ecx, uint32_t edx) { FakeCpu::leaves[{1, 0}] = CpuidRegisters{0x000306A9, 0, ecx, edx}; }
// A leaf-4 cache description: type 1 data, 2 instruction, 3 unified.
void Cache(uint32_t sub, uint32_t type, uint32_t ways, uint32_t partitions, uint32_t line, uint32_t sets) {
  FakeCpu::leaves[{4, sub}] =
      CpuidRegisters{type, ((ways - 1) << 22) | ((partitions - 1) << 12) | (line - 1), sets - 1, 0};
}

const ResamplerCpuInterface& kFake = FakeCpu::kInterface;

constexpr uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxSse3 = 1u << 0, kEcxPclmul = 1u << 1, kEcxSsse3 = 1u << 9, kEcxSse41 = 1u << 19,
                   kEcxSse42 = 1u << 20, kEcxMovbe = 1u << 22, kEcxAes = 1u << 25, kEcxOsxsave = 1u << 27,
                   kEcxAvx = 1u << 28;
constexpr uint32_t kBaseEdx = kEdxMmx | kEdxSse | kEdxSse2;

class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCpu::Reset("GenuineIntel", 0x16);
    ResamplerSetCpuInterface(&kFake);
  }
  void TearDown() override {
    ResamplerSetCpuInterface(nullptr);
    ResamplerSetProcessorType(0);
  }
  // Detection after the fake processor changed.
  static std::pair<ResamplerStatus, int32_t> Detect() {
    ResamplerSetCpuInterface(&kFake);
    const ResamplerStatus s = ResamplerDetectProcessor();
    return {s, ResamplerCurrentProcessorType()};
  }
};

TEST_F(ProcessorTest, DetectionChoosesTheWidestUsableType) {
  struct Case {
    uint32_t ecx;
    uint32_t edx;
    uint64_t xcr0;
    int32_t type;
  };
  const Case cases[] = {
      {kEcxAvx | kEcxOsxsave | kEcxSse41 | kEcxSsse3 | kEcxSse3, kBaseEdx, 6, 5},
      // AVX without the operating system's support of its registers: SSE4.1 decides.
      {kEcxAvx | kEcxOsxsave | kEcxSse41 | kEcxSsse3 | kEcxSse3, kBaseEdx, 2, 4},
      {kEcxAvx | kEcxSse41, kBaseEdx, 6, 4},  // no OSXSAVE: XGETBV is not asked
      {kEcxAvx | kEcxOsxsave, kBaseEdx, 6, 5},
      {kEcxSsse3 | kEcxSse3, kBaseEdx, 6, 3},
      {kEcxSsse3 | kEcxSse3 | kEcxMovbe, kBaseEdx, 6, 3},
      {kEcxSse3, kBaseEdx, 6, 2},
      {0, kBaseEdx, 6, 1},
      {0, kEdxMmx | kEdxSse, 6, 0},
  };
  for (const Case& c : cases) {
    Leaf1(c.ecx, c.edx);
    FakeCpu::xcr0 = c.xcr0;
    const auto [status, type] = Detect();
    EXPECT_EQ(status, kResamplerOk);
    EXPECT_EQ(type, c.type) << std::hex << "ecx " << c.ecx << " xcr0 " << c.xcr0;
  }
}

TEST_F(ProcessorTest, DetectionWarnsForOtherVendorsAndWithoutCpuid) {
  FakeCpu::Reset("AuthenticAMD", 0x10);
  Leaf1(kEcxSse41 | kEcxSsse3 | kEcxSse3, kBaseEdx);
  auto [status, type] = Detect();
  EXPECT_EQ(status, kResamplerProcessorNotIdentified);
  EXPECT_EQ(type, 4);  // the type stands all the same

  FakeCpu::hasCpuid = false;
  std::tie(status, type) = Detect();
  EXPECT_EQ(status, kResamplerProcessorNotIdentified);
  EXPECT_EQ(type, 0);
  uint64_t mask = 123;
  EXPECT_EQ(ProcessorFeatureBits(&mask), 0);
  EXPECT_EQ(ResamplerReadFeatures(&mask, nullptr), kResamplerNoProcessorFeatures);
  EXPECT_EQ(ProcessorIsGenuineIntel(), 0);
}

TEST_F(ProcessorTest, FeatureMaskMapsEveryBitAndIsKept) {
  Leaf1(kEcxSse3 | kEcxPclmul | kEcxSsse3 | kEcxSse41 | kEcxSse42 | kEcxMovbe | kEcxAes | kEcxOsxsave |
                     kEcxAvx,
                 kBaseEdx);
  ResamplerSetCpuInterface(&kFake);
  uint64_t mask = 0;
  CpuidRegisters leaf1;
  ASSERT_EQ(ResamplerReadFeatures(&mask, &leaf1), kResamplerOk);
  EXPECT_EQ(mask, 0xFFFu);
  EXPECT_EQ(leaf1.eax, 0x000306A9u);
  EXPECT_EQ(ResamplerReadFeatures(nullptr, &leaf1), kResamplerNullPointer);

  // The mask is computed once: a changed processor is not asked again.
  Leaf1(0, kEdxMmx);
  ASSERT_EQ(ProcessorFeatureBits(&mask), 1);
  EXPECT_EQ(mask, 0xFFFu);

  ResamplerSetCpuInterface(&kFake);
  FakeCpu::xcr0 = 4;  // AVX state not enabled
  Leaf1(kEcxOsxsave | kEcxAvx | kEcxSse3, kEdxMmx | kEdxSse2);
  ASSERT_EQ(ProcessorFeatureBits(&mask), 1);
  EXPECT_EQ(mask, kFeatureMmx | kFeatureSse2 | kFeatureSse3 | kFeatureAvx);
  EXPECT_EQ(ProcessorAvxUsable(), 0);
}

TEST_F(ProcessorTest, CacheSizeFromLeafFourIsTheLargestDataOrUnifiedCache) {
  Cache(0, 1, 8, 1, 64, 64);     // 32 KiB data
  Cache(1, 2, 64, 1, 64, 1024);  // a large instruction cache is skipped
  Cache(2, 3, 16, 1, 64, 8192);  // 8 MiB unified
  Cache(3, 3, 4, 1, 64, 1024);   // 256 KiB
  int32_t bytes = -1;
  EXPECT_EQ(ResamplerCacheSize(nullptr), kResamplerNullPointer);  // does not settle the answer
  ASSERT_EQ(ResamplerCacheSize(&bytes), kResamplerOk);
  EXPECT_EQ(bytes, 8 * 1024 * 1024);
  // Determined once per process.
  FakeCpu::leaves.erase({4, 2});
  bytes = 0;
  EXPECT_EQ(ResamplerCacheSize(&bytes), kResamplerOk);
  EXPECT_EQ(bytes, 8 * 1024 * 1024);

  FakeCpu::leaves.erase({4, 0});
  ResamplerSetCpuInterface(&kFake);
  EXPECT_EQ(ResamplerCacheSize(&bytes), kResamplerNoCacheSize);  // sub-leaf 0 ends the list
  EXPECT_EQ(bytes, 0);
}

TEST_F(ProcessorTest, CacheSizeRefusals) {
  int32_t bytes = -1;
  FakeCpu::Reset("AuthenticAMD", 0x10);
  Cache(0, 3, 16, 1, 64, 8192);
  ResamplerSetCpuInterface(&kFake);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ResamplerCacheSize(&bytes), kResamplerNoProcessorFeatures);
    EXPECT_EQ(bytes, 0);
  }
  FakeCpu::Reset("GenuineIntel", 1);
  ResamplerSetCpuInterface(&kFake);
  EXPECT_EQ(ResamplerCacheSize(&bytes), kResamplerNoProcessorFeatures);
  FakeCpu::hasCpuid = false;
  ResamplerSetCpuInterface(&kFake);
  EXPECT_EQ(ResamplerCacheSize(&bytes), kResamplerNoProcessorFeatures);
}

TEST_F(ProcessorTest, CacheSizeFromDescriptorsOfLeafTwo) {
  struct Case {
    CpuidRegisters leaf2;
    ResamplerStatus status;
    int32_t bytes;
    int32_t lookup;  // the descriptor lookup of the zero-fill and copy members
  };
  const Case cases[] = {
      // 0x2C (L1) and 0x7D (2 MiB) in EAX, 0x49 (4 MiB) in EBX: the largest listed wins.
      {{0x002C7D01, 0x00000049, 0, 0}, kResamplerOk, 4 << 20, 4 << 20},
      // A register with bit 31 set carries nothing (0xEC would be 24 MiB).
      {{0x00007D01, 0x800000EC, 0, 0}, kResamplerOk, 2 << 20, 2 << 20},
      // 384 KiB is known to the size query only.
      {{0x00003D01, 0, 0, 0}, kResamplerOk, 384 << 10, -1},
      {{0x00497D02, 0, 0, 0}, kResamplerNoCacheSize, 0, -1},  // iteration count 2
      {{0x00000001, 0, 0, 0x0000002C}, kResamplerNoCacheSize, 0, -1},  // no known descriptor
  };
  for (const Case& c : cases) {
    FakeCpu::Reset("GenuineIntel", 2);
    FakeCpu::leaves[{2, 0}] = c.leaf2;
    ResamplerSetCpuInterface(&kFake);
    int32_t bytes = -1;
    EXPECT_EQ(ResamplerCacheSize(&bytes), c.status) << std::hex << c.leaf2.eax;
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(CacheDescriptorLookup(), c.lookup);
  }
}

TEST_F(ProcessorTest, ProcessorCodes) {
  const int32_t toType[][2] = {{-1, 0}, {0, 0},  {5, 0},  {16, 0}, {64, 0}, {96, 0}, {6, 1},  {7, 1},
                               {9, 1},  {17, 1}, {65, 1}, {8, 2},  {10, 2}, {11, 2}, {32, 2}, {66, 2},
                               {33, 3}, {34, 3}, {36, 3}, {67, 3}, {35, 4}, {37, 4}, {38, 4}, {68, 4},
                               {69, 4}, {70, 5}};
  for (const auto& [code, type] : toType) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk) << code;
    EXPECT_EQ(ResamplerCurrentProcessorType(), type) << code;
  }
  for (int32_t code : {-2, 12, 15, 18, 31, 39, 63, 71, 97, 1000}) {
    ResamplerSetProcessorType(70);
    EXPECT_EQ(ResamplerSetProcessorType(code), kResamplerUnknownProcessorCode) << code;
    EXPECT_EQ(ResamplerCurrentProcessorType(), 5) << code;
  }
}

// The processor the tests run on: whatever it is, detection settles on a valid type.
TEST(NativeProcessor, DetectionRunsOnThisMachine) {
  ResamplerSetCpuInterface(nullptr);
  const ResamplerStatus s = ResamplerDetectProcessor();
  EXPECT_TRUE(s == kResamplerOk || s == kResamplerProcessorNotIdentified);
  EXPECT_GE(ResamplerCurrentProcessorType(), 0);
  EXPECT_LE(ResamplerCurrentProcessorType(), 5);
#if defined(__x86_64__)
  EXPECT_EQ(CpuidAvailable(), 1);
  EXPECT_GE(ResamplerCurrentProcessorType(), 1);  // every x86-64 processor has SSE2
#endif
  ResamplerSetProcessorType(0);
}

}  // namespace
