// Processor type 5's AVX2 kernels: bit for bit against the SSE4.1 kernels (types 4 and 5) and
// the published fixed-point formulas on random rows of every length, against type 4 and type 0
// through the public operations on random frames, and the choice between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avx2.h"
#include "cpu/cpu_features.h"
#include "dispatch.h"
#include "fake_cpu.h"
#include "memory.h"
#include "processor.h"
#include "resampler/resampler.h"
#include "test_image.h"
#define RESAMPLER_SIMD_SUFFIX _SSE41
#include "simd.h"
#include "simd_any.h"

namespace {

constexpr int16_t kGuard16 = 0x5A5A;
constexpr uint8_t kGuard8 = 0xA5;

#define REQUIRE_AVX2()                                                                 \
  do {                                                                                 \
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2"; \
  } while (0)

class Avx2Test : public ::testing::Test {
 protected:
  void TearDown() override {
    CpuSetInterface(nullptr);
    ResamplerSetProcessorType(0);
  }
};

TEST_F(Avx2Test, RowKernelGivesTheSse41ValuesAndTheFormula) {
  REQUIRE_AVX2();
  std::mt19937 rng(27);
  for (int32_t width = 1; width <= 75; ++width) {
    for (int round = 0; round < 6; ++round) {
      const auto& [row, offsets, weights] = RandomLinearRow4(rng, width, 64, round);
      std::vector<int16_t> avx2(4 * static_cast<size_t>(width) + 16, kGuard16), sse41 = avx2;
      std::vector<int16_t> factors(4 * static_cast<size_t>(width));
      LerpFactors4_AVX2(weights.data(), width, factors.data());
      LerpRow8uC4_AVX2(row.data(), width, offsets.data(), factors.data(), avx2.data());
      LerpRow8uC4_SSE41(row.data(), width, offsets.data(), weights.data(), sse41.data());
      ASSERT_TRUE(avx2 == sse41) << "width " << width;
      for (int32_t k = 0; k < width; ++k) {
        for (int c = 0; c < 4; ++c) {
          const uint8_t* p = row.data() + offsets[k] + c;
          const int32_t expect = (p[0] * weights[2 * k] + p[4] * weights[2 * k + 1] + 128) >> 8;
          ASSERT_EQ(avx2[4 * k + c], expect) << "width " << width << " pixel " << k << " channel " << c;
        }
      }
      for (size_t i = 4 * static_cast<size_t>(width); i < avx2.size(); ++i) {
        ASSERT_EQ(avx2[i], kGuard16) << "written past the row at width " << width;
      }
    }
  }
}

TEST_F(Avx2Test, ColumnKernelGivesTheSse41ValuesAndTheFormula) {
  REQUIRE_AVX2();
  std::mt19937 rng(5);
  const uint16_t fixedWeights[] = {0, 1, 2, 8191, 8192, 8193, 16382, 16383, 16384};
  for (int32_t n = 1; n <= 140; ++n) {
    for (int round = 0; round < 12; ++round) {
      const uint16_t a = round < 9 ? fixedWeights[round] : static_cast<uint16_t>(rng() % 16385);
      // Filtered rows hold the sample times 64, 0 .. 16320; the extremes come often.
      std::vector<int16_t> upper(n), lower(n);
      for (int32_t k = 0; k < n; ++k) {
        const uint32_t pick = rng() % 6;
        upper[k] = static_cast<int16_t>(pick == 0 ? 0 : pick == 1 ? 16320 : rng() % 16321);
        lower[k] = static_cast<int16_t>(pick == 2 ? 0 : pick == 3 ? 16320 : rng() % 16321);
      }
      std::vector<uint8_t> avx2(static_cast<size_t>(n) + 40, kGuard8), sse41 = avx2;
      LerpColumn8u_AVX2(avx2.data(), n, a, upper.data(), lower.data());
      LerpColumn8u_Any_SSE41(sse41.data(), n, a, upper.data(), lower.data());
      ASSERT_TRUE(avx2 == sse41) << "n " << n << " a " << a;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t expect = (upper[k] * (16384 - a) + lower[k] * a + 524288) >> 20;
        ASSERT_EQ(avx2[k], expect) << "n " << n << " a " << a << " sample " << k;
      }
      for (size_t i = static_cast<size_t>(n); i < avx2.size(); ++i) {
        ASSERT_EQ(avx2[i], kGuard8) << "written past the row at n " << n;
      }
    }
  }
}

// The worked values: halfway between 10 and 11 gives the row value 672 and the byte 11; halfway
// between 0 and 255 gives 128; weights 0 and 16384 give the samples. Eight pixels and 32 samples,
// so that the vector steps compute them.
TEST_F(Avx2Test, KernelValuesOfTheWorkedExamples) {
  REQUIRE_AVX2();
  const uint8_t row[8] = {10, 0, 255, 7, 11, 255, 0, 7};
  const uint16_t pairs[3][2] = {{8192, 8192}, {16384, 0}, {0, 16384}};
  const int16_t expect[3][4] = {{672, 8160, 8160, 448}, {640, 0, 16320, 448}, {704, 16320, 0, 448}};
  int32_t offsets[8] = {};
  uint16_t weights[16];
  for (int k = 0; k < 8; ++k) std::memcpy(weights + 2 * k, pairs[k % 3], 4);
  int16_t factors[32], out[32];
  LerpFactors4_AVX2(weights, 8, factors);
  LerpRow8uC4_AVX2(row, 8, offsets, factors, out);
  for (int k = 0; k < 8; ++k) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[4 * k + c], expect[k % 3][c]) << k << " " << c;
  }
  int16_t upper[32], lower[32];
  for (int k = 0; k < 32; ++k) {
    upper[k] = k % 2 == 0 ? 640 : 0;
    lower[k] = k % 2 == 0 ? 704 : 16320;
  }
  const struct {
    uint16_t a;
    uint8_t even, odd;
  } weightsOfRows[] = {{8192, 11, 128}, {16384, 11, 255}, {0, 10, 0}};
  for (const auto& w : weightsOfRows) {
    uint8_t d[32];
    LerpColumn8u_AVX2(d, 32, w.a, upper, lower);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(d[k], k % 2 == 0 ? w.even : w.odd) << w.a << " " << k;
  }
}

struct Frame {
  int32_t srcW, srcH;
  ResamplerRoi roi;
  int32_t dstW, dstH;
  double xf, yf;
  bool centred;
  double cx, cy;
};

struct Resized {
  ResamplerStatus status;
  std::vector<uint8_t> bytes;
  bool operator==(const Resized& o) const { return status == o.status && bytes == o.bytes; }
};

// One resize through the public operations with the processor type of code; the destination
// starts as fill, with padding after every row.
Resized Resize(int32_t code, const Frame& f, const TestImage& src, uint8_t fill, bool bottomUp) {
  EXPECT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
  TestImage dst(f.dstW, f.dstH, 4, 3, bottomUp);
  dst.Fill(fill);
  const ResamplerStatus status =
      f.centred ? ResizeCentered4ch(src.row0(), f.srcW, f.srcH, src.step(), f.roi, dst.row0(), dst.step(), f.dstW,
                                    f.dstH, f.xf, f.yf, f.cx, f.cy, kResizeLinear)
                : ResizeImage4ch(src.row0(), f.srcW, f.srcH, src.step(), f.roi, dst.row0(), dst.step(), f.dstW,
                                 f.dstH, f.xf, f.yf, kResizeLinear);
  return {status, dst.bytes};
}

// Linear resizing of four-channel frames at fractional ratios, shrinking and enlarging, odd and
// even sizes, regions and centred resizes: type 5 gives type 4's and type 0's results, and so
// writes nothing that type 0 leaves (the destination starts with the same bytes).
TEST_F(Avx2Test, LinearFramesGiveType4AndType0Bytes) {
  REQUIRE_AVX2();
  ASSERT_TRUE(Avx2KernelsRun());
  std::mt19937 rng(1080);
  const double factors[] = {0.37, 0.5, 2.0 / 3, 0.71, 0.9, 1.0, 1.25, 1.5, 1.9, 2.7};
  int done = 0;
  for (int n = 0; n < 160; ++n) {
    Frame f;
    f.srcW = 2 + static_cast<int32_t>(rng() % (n % 5 == 0 ? 200 : 60));
    f.srcH = 2 + static_cast<int32_t>(rng() % 40);
    f.roi = {0, 0, f.srcW, f.srcH};
    if (n % 3 == 1) f.roi = {static_cast<int32_t>(rng() % f.srcW), static_cast<int32_t>(rng() % f.srcH), f.srcW, f.srcH};
    f.xf = factors[rng() % 10];
    f.yf = factors[rng() % 10];
    f.dstW = std::max(1, static_cast<int32_t>(f.srcW * f.xf) + static_cast<int32_t>(rng() % 5) - 2);
    f.dstH = std::max(1, static_cast<int32_t>(f.srcH * f.yf) + static_cast<int32_t>(rng() % 5) - 2);
    f.centred = n % 4 == 3;
    f.cx = static_cast<double>(rng() % (f.srcW + 1)) + 0.3;
    f.cy = static_cast<double>(rng() % (f.srcH + 1)) + 0.7;
    const bool bottomUp = n % 2 == 1;
    TestImage src(f.srcW, f.srcH, 4, static_cast<int32_t>(rng() % 5), n % 7 == 2);
    src.FillRandom(static_cast<uint32_t>(n));
    const Resized type0 = Resize(0, f, src, 0xCD, bottomUp);
    const Resized type4 = Resize(35, f, src, 0xCD, bottomUp);
    const Resized type5 = Resize(70, f, src, 0xCD, bottomUp);
    const std::string what = "frame " + std::to_string(n) + ": " + std::to_string(f.srcW) + "x" +
                             std::to_string(f.srcH) + " -> " + std::to_string(f.dstW) + "x" + std::to_string(f.dstH);
    ASSERT_TRUE(type5 == type4) << what;
    ASSERT_TRUE(type5 == type0) << what;
    done += type5.status == kResamplerOk;
  }
  EXPECT_GT(done, 140);
}

// A 1080p-sized row length through the whole frame: the long rows of every block size.
TEST_F(Avx2Test, FullHdShrinkAndEnlarge) {
  REQUIRE_AVX2();
  const Frame frames[] = {{1921, 9, {0, 0, 1921, 9}, 1281, 6, 1281.0 / 1921, 6.0 / 9, false, 0, 0},
                          {1279, 7, {0, 0, 1279, 7}, 1919, 11, 1919.0 / 1279, 11.0 / 7, false, 0, 0}};
  for (const Frame& f : frames) {
    TestImage src(f.srcW, f.srcH, 4);
    src.FillRandom(static_cast<uint32_t>(f.srcW));
    const Resized type5 = Resize(70, f, src, 0xCD, false);
    EXPECT_EQ(type5.status, kResamplerOk);
    EXPECT_TRUE(type5 == Resize(35, f, src, 0xCD, false)) << f.srcW;
    EXPECT_TRUE(type5 == Resize(0, f, src, 0xCD, false)) << f.srcW;
  }
}

// Memory that runs out at the n-th block of a call: the AVX2 pass's own factor row is one block
// more than type 4 takes; without it the pass runs the SSE4.1 kernels, with the same bytes.
int g_blocksLeft = 0;
void* FailingAllocate(size_t bytes) { return --g_blocksLeft == 0 ? nullptr : std::malloc(bytes); }

TEST_F(Avx2Test, NoMemoryForTheFactorRowGivesType4Bytes) {
  REQUIRE_AVX2();
  const Frame f = {61, 17, {0, 0, 61, 17}, 91, 11, 1.5, 2.0 / 3, false, 0, 0};
  TestImage src(f.srcW, f.srcH, 4, 2);
  src.FillRandom(11);
  int succeeded = 0;
  for (int n = 1; n <= 10; ++n) {
    g_blocksLeft = n;
    ResamplerSetMemoryFunctions(FailingAllocate, std::free);
    const Resized type5 = Resize(70, f, src, 0xCD, false);
    g_blocksLeft = n;
    const Resized type4 = Resize(35, f, src, 0xCD, false);
    ResamplerSetMemoryFunctions(nullptr, nullptr);
    EXPECT_TRUE(type5 == type4) << "block " << n;
    succeeded += type5.status == kResamplerOk;
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_LT(succeeded, 10);
}

// The choice: the feature word must report AVX2 and this processor must run it; a word that
// claims AVX2 where the processor lacks it gets the SSE4.1 kernels (the same bytes).
TEST_F(Avx2Test, KernelsChosenOnlyWhereReportedAndRunnable) {
  EXPECT_TRUE(ResamplerAvx2Selected(CPU_AVX2 | CPU_MMX | CPU_SSE2 | CPU_PROBED, true));
  EXPECT_FALSE(ResamplerAvx2Selected(CPU_AVX2 | CPU_MMX | CPU_SSE2 | CPU_PROBED, false));
  EXPECT_FALSE(ResamplerAvx2Selected(CPU_MMX | CPU_SSE2 | CPU_PROBED, true));
  EXPECT_FALSE(ResamplerAvx2Selected(0, false));
  const bool runs = __builtin_cpu_supports("avx2") != 0;
  struct Case {
    uint32_t ebx7;
    uint64_t xcr0;
    bool selected;
  };
  // AVX and SSE4.1 (processor type 5); with AVX2 or not, with the AVX state saved or not.
  const Case cases[] = {{1u << 5, 6, runs}, {0, 6, false}, {1u << 5, 2, false}};
  for (const Case& c : cases) {
    FakeCpu::Reset("GenuineIntel", 7);
    FakeCpu::leaves[{1, 0}] = CpuidRegisters{0, 0, (1u << 19) | (1u << 9) | 1u | (1u << 27) | (1u << 28),
                                             (1u << 23) | (1u << 25) | (1u << 26)};
    FakeCpu::leaves[{7, 0}] = CpuidRegisters{0, c.ebx7, 0, 0};
    FakeCpu::xcr0 = c.xcr0;
    CpuSetInterface(&FakeCpu::kInterface);
    EXPECT_EQ(Avx2KernelsRun(), c.selected) << c.ebx7 << " " << c.xcr0;
    if (!__builtin_cpu_supports("sse4.1")) continue;
    // Whichever kernels run, type 5's front gives type 4's bytes.
    const Frame f = {37, 21, {0, 0, 37, 21}, 55, 14, 1.5, 2.0 / 3, false, 0, 0};
    TestImage src(f.srcW, f.srcH, 4, 1);
    src.FillRandom(3);
    EXPECT_TRUE(Resize(70, f, src, 0xCD, false) == Resize(35, f, src, 0xCD, false));
  }
  FakeCpu::xcr0 = 6;
}

}  // namespace

// One-channel linear planes, as the frame transform resizes 4:2:0 planes (the corners of source
// and destination aligned, factors (dst - 1) / (src - 1)) and at other ratios: the planned row
// kernels of types 3-5 (windows and shuffles made once a frame, taps fetched ahead) give type
// 0's bytes, also where a plan ends early (shrinking by more than the windows hold, rows wider
// than the plan's groups, weights of a caller's own) and on regions and bottom-up rows.
TEST_F(Avx2Test, OneChannelLinearPlanesGiveEveryTypesBytes) {
  struct Plane {
    int32_t srcW, srcH, dstW, dstH;
    bool corners;  // factors (dst - 1) / (src - 1)
  };
  std::vector<Plane> planes = {{1920, 33, 640, 11, true},  {1280, 30, 640, 15, true}, {960, 20, 320, 10, true},
                               {641, 17, 213, 9, true},    {1923, 19, 383, 7, false}, {37, 9, 11, 3, true},
                               {8200, 5, 4600, 3, false},  {500, 40, 71, 6, false},  {333, 21, 332, 20, true},
                               {97, 13, 200, 27, false}, {640, 16, 320, 8, true},  {130, 9, 65, 5, true},
                               {1000, 8, 500, 4, false}};
  std::mt19937 rng(640);
  for (int n = 0; n < 40; ++n) {
    const int32_t w = 9 + static_cast<int32_t>(rng() % 700), h = 2 + static_cast<int32_t>(rng() % 30);
    planes.push_back({w, h, 1 + static_cast<int32_t>(rng() % (w + 40)), 1 + static_cast<int32_t>(rng() % (h + 5)),
                      n % 2 == 0});
  }
  const int32_t codes[] = {70, 35, 33, 32, 6};
  for (size_t n = 0; n < planes.size(); ++n) {
    const Plane& p = planes[n];
    const double xf = p.corners && p.srcW > 1 ? (p.dstW - 1.0) / (p.srcW - 1.0) : static_cast<double>(p.dstW) / p.srcW;
    const double yf = p.corners && p.srcH > 1 ? (p.dstH - 1.0) / (p.srcH - 1.0) : static_cast<double>(p.dstH) / p.srcH;
    TestImage src(p.srcW, p.srcH, 1, static_cast<int32_t>(n % 3), n % 4 == 1);
    src.FillRandom(static_cast<uint32_t>(n));
    const ResamplerRoi roi = n % 5 == 2 ? ResamplerRoi{1, 1, p.srcW - 1, p.srcH - 1} : ResamplerRoi{0, 0, p.srcW, p.srcH};
    auto run = [&](int32_t code) {
      EXPECT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
      TestImage dst(p.dstW, p.dstH, 1, 5, n % 3 == 2);
      dst.Fill(0xCD);
      const ResamplerStatus status = ResizePlane(src.row0(), p.srcW, p.srcH, src.step(), roi, dst.row0(), dst.step(),
                                                 p.dstW, p.dstH, xf, yf, kResizeLinear);
      return Resized{status, dst.bytes};
    };
    const Resized type0 = run(0);
    EXPECT_EQ(type0.status, kResamplerOk) << n;
    for (int32_t code : codes) {
      if (code == 70 || code == 35 ? !__builtin_cpu_supports("sse4.1") : code == 33 && !__builtin_cpu_supports("ssse3"))
        continue;
      EXPECT_TRUE(run(code) == type0) << "plane " << n << " (" << p.srcW << "x" << p.srcH << " -> " << p.dstW << "x"
                                      << p.dstH << ") code " << code;
    }
  }
}

// The plan itself: groups of eight pixels whose taps fit two 16-byte windows inside the row;
// the first group that does not fit (or whose weights are not a pair summing to 16384) ends it.
TEST_F(Avx2Test, OneChannelPlanStopsAtTheFirstGroupThatDoesNotFit) {
  if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "this processor has no SSE4.1";
  std::vector<int32_t> offsets(64);
  std::vector<uint16_t> weights(128);
  for (int32_t k = 0; k < 64; ++k) {
    offsets[k] = 3 * k;
    weights[2 * k] = static_cast<uint16_t>(16384 - 100 * k);
    weights[2 * k + 1] = static_cast<uint16_t>(100 * k);
  }
  LerpC1Plan plan;
  // The last window ends at the last tap (offset 189, 190): all eight groups.
  EXPECT_EQ(LerpRow8uC1Plan_SSE41(64, offsets.data(), weights.data(), &plan), 8);
  EXPECT_EQ(plan.bases[7][1], 175);
  EXPECT_EQ(plan.masks[7][14], 14);
  EXPECT_EQ(plan.bases[2][0], 48);
  EXPECT_EQ(plan.bases[2][1], 60);
  EXPECT_EQ(plan.masks[2][2], 3);
  EXPECT_EQ(plan.masks[2][3], 4);
  EXPECT_EQ(plan.right[2][1], 1700);
  offsets[19] += 9;  // group 2's first window (from 48) can no longer hold pixel 19's taps
  EXPECT_EQ(LerpRow8uC1Plan_SSE41(64, offsets.data(), weights.data(), &plan), 2);
  offsets[19] -= 9;
  weights[2 * 9] += 1;  // pixel 9's pair no longer sums to 16384
  EXPECT_EQ(LerpRow8uC1Plan_SSE41(64, offsets.data(), weights.data(), &plan), 1);
  EXPECT_EQ(LerpRow8uC1Plan_SSE41(7, offsets.data(), weights.data(), &plan), 0);

  // Shrinking by 2 the pairs of a group are the 16 bytes at its first base, and those of the
  // next group follow, except where a pixel steps out of that order or the plan ends.
  weights[2 * 9] -= 1;
  for (int32_t k = 0; k < 64; ++k) offsets[k] = 2 * k;
  ASSERT_EQ(LerpRow8uC1Plan_SSE41(64, offsets.data(), weights.data(), &plan), 8);
  for (int32_t g = 0; g < 6; ++g) EXPECT_EQ(plan.windows[g], 3) << g;
  EXPECT_EQ(plan.windows[6], 1);
  EXPECT_EQ(plan.windows[7], 0);  // both its windows end with the row
  offsets[29] += 1;  // group 3: pixel 29 takes bytes 59, 60 in place of 58, 59
  ASSERT_EQ(LerpRow8uC1Plan_SSE41(64, offsets.data(), weights.data(), &plan), 8);
  EXPECT_EQ(plan.windows[2], 1);
  EXPECT_EQ(plan.windows[3], 0);
  EXPECT_EQ(plan.windows[4], 3);
}
