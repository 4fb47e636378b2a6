// Processor types 4 and 5 against the generic type 0, with the type forced through
// ResamplerSetProcessorType (and once through a substitute processor interface). Nearest,
// integer linear, mirrors and whole-ratio super-sampling must give type 0's bytes; cubic,
// Lanczos and fractional super-sampling may differ by one at a rounding boundary. Types 4
// and 5 must agree bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dispatch.h"
#include "lanczos.h"
#include "memory.h"
#include "processor.h"
#include "resampler/resampler.h"
#include "test_image.h"
#include "sse41.h"
#include "sse41_any.h"
#include "variants.h"

namespace {

constexpr int32_t kCodeType0 = 0, kCodeType4 = 35, kCodeType5 = 70;

bool Runnable() { return __builtin_cpu_supports("sse4.1"); }

#define REQUIRE_TYPE45()                                                     \
  do {                                                                       \
    if (!Runnable()) GTEST_SKIP() << "this processor has no SSE4.1";         \
  } while (0)

// The processor type of one test, restored afterwards.
class Sse41Test : public ::testing::Test {
 protected:
  void TearDown() override {
    ResamplerSetCpuInterface(nullptr);
    ResamplerSetProcessorType(kCodeType0);
  }
};

struct Request {
  int32_t channels = 4;
  bool centred = false;
  int32_t method = kResizeLinear;
  int32_t srcW = 0, srcH = 0, srcPad = 0;
  bool srcBottomUp = false;
  ResamplerRoi roi;
  int32_t dstW = 0, dstH = 0, dstPad = 0;
  bool dstBottomUp = false;
  double xf = 1, yf = 1, cx = 0, cy = 0;
  uint32_t seed = 0;
  bool smooth = false;

  std::string Describe() const {
    char b[256];
    std::snprintf(b, sizeof b, "ch %d %s method %d src %dx%d%s roi (%d,%d,%d,%d) dst %dx%d%s f %.6g,%.6g c %.3g,%.3g",
                  channels, centred ? "centred" : "", method, srcW, srcH, srcBottomUp ? " up" : "", roi.x, roi.y,
                  roi.width, roi.height, dstW, dstH, dstBottomUp ? " up" : "", xf, yf, cx, cy);
    return b;
  }
};

struct Result {
  ResamplerStatus status;
  TestImage dst;
};

Result Run(int32_t code, const Request& q, uint8_t fill) {
  EXPECT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
  TestImage src(q.srcW, q.srcH, q.channels, q.srcPad, q.srcBottomUp);
  if (q.smooth) {
    src.FillSmooth();
  } else {
    src.FillRandom(q.seed);
  }
  Result r{0, TestImage(q.dstW, q.dstH, q.channels, q.dstPad, q.dstBottomUp)};
  r.dst.Fill(fill);
  if (q.centred) {
    r.status = ResizeCentered4ch(src.row0(), q.srcW, q.srcH, src.step(), q.roi, r.dst.row0(), r.dst.step(), q.dstW,
                                 q.dstH, q.xf, q.yf, q.cx, q.cy, q.method);
  } else {
    auto op = q.channels == 4 ? ResizeImage4ch : q.channels == 3 ? ResizeImage3ch : ResizePlane;
    r.status = op(src.row0(), q.srcW, q.srcH, src.step(), q.roi, r.dst.row0(), r.dst.step(), q.dstW, q.dstH, q.xf,
                  q.yf, q.method);
  }
  return r;
}

bool WholeRatio(double f) {
  const double g = 1.0 / f;
  const double frac = g - std::trunc(g);
  return frac < 1e-7 || frac > 1 - 1e-7;
}

// Methods whose type-4/5 bytes must equal type 0's for this request.
bool Exact(const Request& q) {
  if (q.method == kResizeNearest || q.method == kResizeLinear) return true;
  if (q.method == kResizeSuper && q.xf <= 1 && q.yf <= 1) return WholeRatio(q.xf) && WholeRatio(q.yf);
  if (q.method == kResizeSuper) return false;
  // Sources too small for cubic (or Lanczos) are resized by lower methods.
  if (q.srcW < 2 || q.srcH < 2) return true;
  return q.srcW < 4 || q.srcH < 4;  // cubic and Lanczos: linear below 4 (Lanczos cubic below 8)
}

struct Tally {
  int64_t compared = 0;
  int64_t offByOne = 0;
};

// Type 4 and type 5 against type 0 and against each other.
void Compare(const Request& q, Tally* tally) {
  const Result base = Run(kCodeType0, q, 0xCD);
  const Result other = Run(kCodeType0, q, 0x32);  // shows which bytes type 0 leaves as they were
  const Result t4 = Run(kCodeType4, q, 0xCD);
  const Result t5 = Run(kCodeType5, q, 0xCD);
  ASSERT_EQ(t4.status, base.status) << q.Describe();
  ASSERT_EQ(t5.status, base.status) << q.Describe();
  ASSERT_TRUE(t4.dst.bytes == t5.dst.bytes) << "type 4 and 5 differ: " << q.Describe();
  const bool exact = Exact(q);
  for (size_t i = 0; i < base.dst.bytes.size(); ++i) {
    const int a = base.dst.bytes[i], b = t4.dst.bytes[i];
    if (a != other.dst.bytes[i]) {
      ASSERT_EQ(b, 0xCD) << "wrote outside the destination rectangle at " << i << ": " << q.Describe();
      continue;
    }
    ++tally->compared;
    if (a == b) continue;
    ASSERT_FALSE(exact) << "byte " << i << ": " << a << " vs " << b << ": " << q.Describe();
    ASSERT_LE(std::abs(a - b), 1) << "byte " << i << ": " << q.Describe();
    ++tally->offByOne;
  }
}

TEST_F(Sse41Test, EveryResizeAgainstType0OnRandomImages) {
  REQUIRE_TYPE45();
  std::mt19937 rng(45);
  auto pick = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % (hi - lo + 1)); };
  const double factors[] = {0.1, 0.25, 1.0 / 3, 0.37, 0.5, 2.0 / 3, 0.8, 1.0, 1.25, 1.5, 2.0, 2.7, 4.0};
  const int32_t methods[] = {kResizeNearest, kResizeLinear, kResizeCubic, kResizeSuper, kResizeLanczos};
  // Shapes that matter: one row, one column, tiny, odd widths, and a few larger images.
  const std::pair<int32_t, int32_t> fixedSizes[] = {{1, 1},  {1, 17}, {17, 1},  {2, 2},   {3, 9},
                                                    {7, 7},  {8, 8},  {9, 31},  {33, 5},  {64, 3}};
  Tally tally;
  for (int n = 0; n < 900; ++n) {
    Request q;
    q.channels = std::array<int32_t, 3>{1, 3, 4}[rng() % 3];
    q.method = methods[n % 5];
    if (n < 150) {
      q.srcW = fixedSizes[n % 10].first;
      q.srcH = fixedSizes[n % 10].second;
    } else {
      q.srcW = pick(1, n % 7 == 0 ? 140 : 45);
      q.srcH = pick(1, n % 11 == 0 ? 90 : 45);
    }
    q.srcPad = pick(0, 3);
    q.srcBottomUp = rng() & 1;
    // Regions inside, at the edges (reaching past them, clipped) and whole.
    switch (rng() % 4) {
      case 0: q.roi = {0, 0, q.srcW, q.srcH}; break;
      case 1: q.roi = {pick(0, q.srcW - 1), pick(0, q.srcH - 1), q.srcW, q.srcH}; break;
      case 2: q.roi = {0, pick(0, q.srcH - 1), pick(1, q.srcW), q.srcH + 5}; break;
      default: q.roi = {pick(0, q.srcW - 1), 0, pick(1, q.srcW), pick(1, q.srcH)}; break;
    }
    q.xf = factors[rng() % 13];
    q.yf = factors[rng() % 13];
    if (q.method == kResizeSuper && rng() % 4 != 0) {
      q.xf = std::min(q.xf, 1.0);
      q.yf = std::min(q.yf, 1.0);
    }
    q.dstW = std::max(1, static_cast<int32_t>(q.roi.width * q.xf) + pick(-2, 3));
    q.dstH = std::max(1, static_cast<int32_t>(q.roi.height * q.yf) + pick(-2, 3));
    q.dstPad = pick(0, 5);
    q.dstBottomUp = rng() & 1;
    q.seed = static_cast<uint32_t>(n);
    q.smooth = n % 3 == 0;
    if (q.channels == 4 && rng() % 3 == 0) {
      q.centred = true;
      q.cx = pick(-5, q.srcW + 5) + (rng() % 100) / 100.0;
      q.cy = pick(-5, q.srcH + 5) + (rng() % 100) / 100.0;
    }
    Compare(q, &tally);
    if (HasFatalFailure()) return;
  }
  // Rounding boundaries are rare: a systematic error would show as many differing bytes.
  EXPECT_GT(tally.compared, 100000);
  EXPECT_LT(tally.offByOne * 200, tally.compared) << tally.offByOne << " of " << tally.compared;
}

// Larger images that exercise every block size of the vector kernels.
TEST_F(Sse41Test, LargerImagesAndEveryMethod) {
  REQUIRE_TYPE45();
  Tally tally;
  // Whole ratios, ratios within 1e-7 of whole numbers (counted as whole), fractional ones.
  const std::array<double, 2> scales[] = {{0.5, 0.5},   {1.0 / 3, 0.25},        {1.0 / (3 - 5e-8), 1.0 / (2 + 5e-8)},
                                          {0.4, 0.7},   {1.9, 2.3},             {3.0, 0.6}};
  for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeSuper, kResizeLanczos}) {
    for (int32_t channels : {1, 3, 4}) {
      for (const auto& s : scales) {
        Request q;
        q.channels = channels;
        q.method = method;
        q.srcW = 157;
        q.srcH = 61;
        q.srcPad = 1;
        q.roi = {3, 2, 150, 58};
        q.xf = s[0];
        q.yf = s[1];
        q.dstW = static_cast<int32_t>(150 * s[0]) + 1;
        q.dstH = static_cast<int32_t>(58 * s[1]) + 1;
        q.seed = static_cast<uint32_t>(method * 10 + channels);
        q.smooth = channels != 3;
        Compare(q, &tally);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_LT(tally.offByOne * 200, tally.compared) << tally.offByOne << " of " << tally.compared;
}

// Regions at every edge case of the six-tap and four-tap filters: zero, one, two and more
// image columns (rows) before the region, regions ending at the image's last column (row).
TEST_F(Sse41Test, CubicAndLanczosAtEveryEdge) {
  REQUIRE_TYPE45();
  Tally tally;
  for (int32_t method : {kResizeCubic, kResizeLanczos}) {
    for (int32_t channels : {1, 3, 4}) {
      for (int32_t x : {0, 1, 2, 15, 21}) {
        for (int32_t y : {0, 1, 2, 14, 18}) {
          for (double f : {0.45, 1.0, 2.3}) {
            Request q;
            q.channels = channels;
            q.method = method;
            q.srcW = 23;
            q.srcH = 19;
            q.srcBottomUp = (x + y) % 2 == 1;
            q.roi = {x, y, 40, 40};  // clipped to the image's right and bottom edges
            q.xf = f;
            q.yf = f * 1.1;
            q.dstW = 60;
            q.dstH = 50;
            q.seed = static_cast<uint32_t>(x * 100 + y);
            Compare(q, &tally);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
  EXPECT_LT(tally.offByOne * 200, tally.compared) << tally.offByOne << " of " << tally.compared;
}

// Refused requests give type 0's status and write nothing.
TEST_F(Sse41Test, RefusalsMatchType0) {
  REQUIRE_TYPE45();
  const double nan = std::nan("");
  struct Bad {
    int32_t srcW, srcH;
    ResamplerRoi roi;
    int32_t dstW, dstH;
    double xf, yf;
    int32_t method;
    bool nullSource;
    ResamplerStatus status;
  };
  const Bad cases[] = {
      {8, 8, {0, 0, 8, 8}, 8, 8, 1, 1, kResizeLinear, true, kResamplerNullPointer},
      {8, 8, {0, 0, 0, 8}, 8, 8, 1, 1, kResizeCubic, false, kResamplerBadSize},
      {8, 8, {8, 0, 4, 4}, 8, 8, 1, 1, kResizeLanczos, false, kResamplerRoiOutsideImage},
      {8, 8, {0, 0, 8, 8}, 0, 8, 1, 1, kResizeNearest, false, kResamplerBadSize},
      {8, 8, {0, 0, 8, 8}, 8, 8, nan, 1, kResizeLinear, false, kResamplerBadFactor},
      {8, 8, {0, 0, 8, 8}, 8, 8, 1, -1, kResizeSuper, false, kResamplerBadFactor},
      {8, 8, {0, 0, 8, 8}, 8, 8, 1, 1, 3, false, kResamplerBadInterpolation},
      {8, 8, {0, 0, 8, 8}, 8, 8, 2, 0.5, kResizeSuper, false, kResamplerBadInterpolation},
      {100, 8, {0, 0, 100, 8}, 8, 8, 0.004, 1, kResizeLinear, false, kResamplerDestinationTooSmall},
      {8, 8, {0, 0, 1, 8}, 8, 8, 0.4, 1, kResizeSuper, false, kResamplerDestinationTooSmall},
  };
  for (const Bad& b : cases) {
    TestImage src(b.srcW, b.srcH, 4);
    ResamplerStatus centred0 = 0;
    for (int32_t code : {kCodeType0, kCodeType4, kCodeType5}) {
      ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
      TestImage dst(8, 8, 4);
      dst.Fill(0xCD);
      const uint8_t* s = b.nullSource ? nullptr : src.row0();
      EXPECT_EQ(ResizeImage4ch(s, b.srcW, b.srcH, src.step(), b.roi, dst.row0(), dst.step(), b.dstW, b.dstH, b.xf,
                               b.yf, b.method),
                b.status)
          << code;
      const ResamplerStatus centred = ResizeCentered4ch(s, b.srcW, b.srcH, src.step(), b.roi, dst.row0(), dst.step(),
                                                        b.dstW, b.dstH, b.xf, b.yf, 4, 4, b.method);
      if (code == kCodeType0) centred0 = centred;
      EXPECT_EQ(centred, centred0) << code;
      EXPECT_NE(centred, kResamplerOk);
      for (uint8_t v : dst.bytes) ASSERT_EQ(v, 0xCD);
    }
  }
}

void* NoMemory(size_t) { return nullptr; }

TEST_F(Sse41Test, NoMemoryWritesNothing) {
  REQUIRE_TYPE45();
  TestImage src(20, 20, 4), dst(40, 40, 4);
  dst.Fill(0xCD);
  ResamplerSetMemoryFunctions(NoMemory, nullptr);
  for (int32_t code : {kCodeType4, kCodeType5}) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
    for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos, kResizeSuper}) {
      for (double f : {0.5, 0.7, 1.6}) {
        const ResamplerStatus expect = method == kResizeSuper && f > 1 ? kResamplerBadInterpolation : kResamplerNoMemory;
        EXPECT_EQ(ResizeImage4ch(src.row0(), 20, 20, 80, {0, 0, 20, 20}, dst.row0(), 160, 40, 40, f, f, method), expect);
      }
    }
  }
  ResamplerSetMemoryFunctions(nullptr, nullptr);
  for (uint8_t v : dst.bytes) ASSERT_EQ(v, 0xCD);
}

// Processor detection through a substitute interface selects the type-4 or type-5 column.
struct FakeIntel {
  static inline uint32_t ecx = 0;
  static int32_t Available() { return 1; }
  static void Query(CpuidRegisters* out, uint32_t leaf, uint32_t subLeaf) {
    *out = {};
    if (leaf == 0) {
      out->eax = 4;
      std::memcpy(&out->ebx, "Genu", 4);
      std::memcpy(&out->edx, "ineI", 4);
      std::memcpy(&out->ecx, "ntel", 4);
    } else if (leaf == 1) {
      out->ecx = ecx;
      out->edx = (1u << 23) | (1u << 25) | (1u << 26);
    } else if (leaf == 4 && subLeaf == 0) {
      // One unified cache of 64 KiB: 4 ways, 1 partition, 64-byte lines, 256 sets.
      out->eax = 3;
      out->ebx = (3u << 22) | 63u;
      out->ecx = 255;
    }
  }
  static uint64_t Xgetbv(uint32_t) { return 6; }
};
const ResamplerCpuInterface kFakeIntel = {FakeIntel::Available, FakeIntel::Query, FakeIntel::Xgetbv};

TEST_F(Sse41Test, DetectionRunsTheTypesOwnVariants) {
  REQUIRE_TYPE45();
  constexpr uint32_t kSse41 = 1u << 19, kOsxsave = 1u << 27, kAvx = 1u << 28;
  for (const auto& [ecx, type] : {std::pair{kSse41, 4}, std::pair{kSse41 | kOsxsave | kAvx, 5}}) {
    FakeIntel::ecx = ecx | 1u | (1u << 9);
    ResamplerSetCpuInterface(&kFakeIntel);
    EXPECT_EQ(ResamplerDetectProcessor(), kResamplerOk);
    ASSERT_EQ(ResamplerCurrentProcessorType(), type);
    // A cubic enlargement of a ramp through the public operation and through the variant.
    TestImage src(40, 30, 4), viaFront(70, 50, 4), direct(70, 50, 4);
    src.FillRandom(7);
    ASSERT_EQ(ResizeImage4ch(src.row0(), 40, 30, src.step(), {0, 0, 40, 30}, viaFront.row0(), viaFront.step(), 70, 50,
                             1.7, 1.6, kResizeCubic),
              kResamplerOk);
    auto variant = ResizeImage4ch_SSE41;  // both types run the SSE4.1 code
    ASSERT_EQ(variant(src.row0(), 40, 30, src.step(), {0, 0, 40, 30}, direct.row0(), direct.step(), 70, 50, 1.7, 1.6,
                      kResizeCubic),
              kResamplerOk);
    EXPECT_TRUE(viaFront.bytes == direct.bytes);
    EXPECT_EQ(ResamplerDispatchTable.resizeImage4ch[type], variant);
  }
}

// Mirrors of every size class, including images large enough for streaming stores (the
// substitute processor reports a 64 KiB cache), give type 0's bytes.
TEST_F(Sse41Test, MirrorsGiveType0sBytes) {
  REQUIRE_TYPE45();
  FakeIntel::ecx = 1u << 19;
  ResamplerSetCpuInterface(&kFakeIntel);
  ASSERT_EQ(MirrorUsesStreaming(1048576, 513, 300), 1);  // the large ones stream
  const std::pair<int32_t, int32_t> sizes[] = {{2, 2}, {5, 3}, {17, 4}, {33, 2}, {1, 9}, {9, 1}, {513, 300}, {600, 470}};
  for (const auto& [w, h] : sizes) {
    for (int32_t b : {3, 4}) {
      for (int32_t axis : {kMirrorRows, kMirrorColumns, kMirrorBoth}) {
        if ((axis != kMirrorColumns && h < 2) || (axis != kMirrorRows && w < 2)) continue;
        for (int32_t shift : {0, 1, 4}) {  // destination rows at several alignments
          const bool bottomUp = shift == 1;
          TestImage src(w, h, b, shift, bottomUp);
          src.FillRandom(static_cast<uint32_t>(w * 7 + h + axis));
          std::vector<std::vector<uint8_t>> out;
          for (int32_t code : {kCodeType0, kCodeType4, kCodeType5}) {
            ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
            std::vector<uint8_t> buffer(static_cast<size_t>(w * b + 8) * h + 16, 0xCD);
            uint8_t* dst = buffer.data() + shift;
            auto op = b == 3 ? MirrorImage3ch : MirrorImage4b;
            ASSERT_EQ(op(src.row0(), src.step(), dst, w * b + 8, w, h, axis), kResamplerOk);
            out.push_back(buffer);
          }
          ASSERT_TRUE(out[1] == out[0]) << w << "x" << h << " " << b << " axis " << axis << " shift " << shift;
          ASSERT_TRUE(out[2] == out[0]) << w << "x" << h << " " << b << " axis " << axis << " shift " << shift;
        }
      }
    }
  }
  // The checks come first, as type 0's.
  uint8_t px[16] = {};
  for (int32_t code : {kCodeType4, kCodeType5}) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
    EXPECT_EQ(MirrorImage4b(nullptr, 8, px, 8, 2, 2, 0), kResamplerNullPointer);
    EXPECT_EQ(MirrorImage3ch(px, 6, px + 8, 6, 0, 2, 0), kResamplerBadSize);
    EXPECT_EQ(MirrorImage3ch(px, 6, px + 8, 6, 2, 1, kMirrorRows), kResamplerBadSize);
    EXPECT_EQ(MirrorImage4b(px, 8, px + 8, 8, 1, 1, 3), kResamplerBadMirrorAxis);
  }
}

// The row routines on their own: every length and alignment, with and without streaming.
TEST_F(Sse41Test, RowRoutinesMoveExactlyTheirBytes) {
  REQUIRE_TYPE45();
  std::vector<uint8_t> from(600);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 13 + 5);
  for (int32_t n : {1, 7, 15, 16, 17, 63, 64, 65, 100, 128, 200, 511}) {
    for (int32_t dstOffset = 0; dstOffset < 16; dstOffset += 3) {
      for (int32_t srcOffset : {0, 4, 8, 13}) {
        for (int32_t streaming : {0, 1}) {
          std::vector<uint8_t> to(600, 0xEE), expect = to;
          std::memcpy(expect.data() + dstOffset, from.data() + srcOffset, static_cast<size_t>(n));
          CopyRowBytes_SSE41(from.data() + srcOffset, to.data() + dstOffset, n, streaming);
          ASSERT_TRUE(to == expect) << n << " " << dstOffset << " " << srcOffset << " " << streaming;
          std::vector<uint8_t> to4(600, 0xEE);
          CopyRowBytes_SSE41(from.data() + srcOffset, to4.data() + dstOffset, n, streaming);
          ASSERT_TRUE(to4 == expect);
          if (n > 120) continue;
          // n units reversed, ending at an end address of any alignment.
          std::vector<uint8_t> rev(600, 0xEE), expectRev = rev;
          uint8_t* end = rev.data() + 4 * n + dstOffset + 1;
          for (int32_t k = 0; k < n; ++k) {
            std::memcpy(expectRev.data() + (end - rev.data()) - 4 * (k + 1), from.data() + srcOffset + 4 * k, 4);
          }
          MirrorRow4b_SSE41(from.data() + srcOffset, end, n, streaming);
          ASSERT_TRUE(rev == expectRev) << n << " " << dstOffset << " " << streaming;
        }
      }
    }
  }
}

TEST_F(Sse41Test, KernelValuesOfTheWorkedExamples) {
  REQUIRE_TYPE45();
  // Lanczos weights: a fraction of 0 is the centre tap alone; 0.5 is symmetric; both types
  // agree with each other and, to single precision, with the generic weights.
  const float fractions[] = {0.0f, 0.5f, 0.25f, 0.9f, -1e-7f};
  float w4[30], w5[30], w0[30];
  LanczosWeights_SSE41(fractions, 5, w4);
  LanczosWeights_SSE41(fractions, 5, w5);
  LanczosWeights_Type0(fractions, 5, w0);
  EXPECT_EQ(std::vector<float>(w5, w5 + 6), std::vector<float>({0, 0, 1, 0, 0, 0}));
  for (int k = 0; k < 30; ++k) {
    EXPECT_EQ(w4[k], w5[k]);
    EXPECT_NEAR(w5[k], w0[k], 1e-6) << k;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(w5[6 + k], w5[11 - k]);

  // Cubic column: taps 0, 0, 255, 255 at t = 0.5 give 127.5, rounded up; 0, 0, 0, 255 give
  // about -15.94, limited to 0. Five samples: four-wide groups and the one-at-a-time form.
  alignas(16) const float r0[8] = {0, 0, 0, 0, 0}, r1[8] = {0, 0, 0, 0, 0}, r2[8] = {255, 0, 255, 0, 255},
                          r3[8] = {255, 255, 255, 255, 255};
  uint8_t out[5];
  LagrangeColumn8u_Any_SSE41(out, 5, 0.5f, r0, r1, r2, r3);
  EXPECT_EQ(std::vector<int>(out, out + 5), std::vector<int>({128, 0, 128, 0, 128}));

  // Linear: halfway between 10 and 11 gives 11 (row values 64 s), between 0 and 255 gives 128.
  alignas(16) const int16_t up[3] = {640, 0, 640}, low[3] = {704, 16320, 640};
  uint8_t lin[3];
  LerpColumn8u_Any_SSE41(lin, 3, 8192, up, low);
  EXPECT_EQ(std::vector<int>(lin, lin + 3), std::vector<int>({11, 128, 10}));

  // Lanczos column: s = 12.5 gives 13, 12.4 gives 12, negative gives 0, above 255 gives 255.
  const float one[6] = {0, 0, 1, 0, 0, 0};
  alignas(16) const float values[5] = {12.5f, 12.4f, -3.0f, 300.0f, 254.6f}, zeros[5] = {};
  const float* rows[6] = {zeros, zeros, values, zeros, zeros, zeros};
  uint8_t lz[5];
  LanczosColumn8u_Any_SSE41(lz, 5, one, rows);
  EXPECT_EQ(std::vector<int>(lz, lz + 5), std::vector<int>({13, 12, 0, 255, 255}));
}

}  // namespace
