// The processor types of the vector code (1 to 5) against the generic type 0, with the
// type forced through ResamplerSetProcessorType (and through a substitute processor
// interface). Nearest, integer linear, mirrors and whole-ratio super-sampling must give type
// 0's bytes; cubic, Lanczos and fractional super-sampling may differ by one at a rounding
// boundary. The vector types must agree with each other bit for bit: every build of the
// vector code computes the same thing in the instructions of its level, except type 1's own
// order of the one-channel sums of fractional super-sampling.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "reference.h"
#include "test_image.h"
// The kernels of the SSE4.1 build by name; the other builds through the public operations.
#define RESAMPLER_SIMD_SUFFIX _SSE41
#include "simd.h"
#include "simd_any.h"
#include "simd_builds.h"
#include "driver_calls.h"
#include "frame_loops.h"

// The signed 16-bit column sums of processor types 3 (SSSE3) and 2 (SSE3).
#define DECLARE_SUM_ROWS_16S(SUFFIX)                                                                       \
  void SumRows16sC1##SUFFIX(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out);       \
  void SumRows16sC4##SUFFIX(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out);       \
  void SumRows16sCn##SUFFIX(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out, int32_t ch)
DECLARE_SUM_ROWS_16S(_SSSE3);
DECLARE_SUM_ROWS_16S(_SSE3);
#undef DECLARE_SUM_ROWS_16S
// The horizontal super-sampling pass of the SSE3 and SSE2 builds, which tests call directly.
void SuperRow8uC1_SSE3(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);
void SuperRow8uC1_SSE2(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);
// The four-channel linear rows of the SSE2 build with the weights prepared for the frame.
int32_t LerpFactors8uC4_SSE2(const uint16_t* weights, int32_t width, uint16_t* factors);
void LerpRow8uC4Factored_SSE2(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                              const uint16_t* factors, int16_t* out);
void LerpRow8uC4_SSE2(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                      int16_t* out);
int32_t LerpFactors8uC4_SSE3(const uint16_t* weights, int32_t width, uint16_t* factors);
int32_t LerpFactors8uC4_SSSE3(const uint16_t* weights, int32_t width, uint16_t* factors);
#include "variants.h"
#include "avx2.h"
// The lane helpers of the kernels, here in the baseline instructions.
#include "simd_lanes.h"

namespace {

constexpr int32_t kCodeType0 = 0;

// The vector types: a processor code that selects each, and whether this processor runs it.
struct VectorType {
  int32_t type;
  int32_t code;  // for ResamplerSetProcessorType
  bool runnable;
  bool ownOneChannelSums;  // fractional super-sampling of one channel sums in its own order
};
const VectorType kVectorTypes[] = {
    {5, 70, __builtin_cpu_supports("sse4.1") != 0, false},
    {4, 35, __builtin_cpu_supports("sse4.1") != 0, false},
    {3, 33, __builtin_cpu_supports("ssse3") != 0, false},
    {2, 32, __builtin_cpu_supports("sse3") != 0, false},
    {1, 6, true, true},
};

// The vector types this processor runs.
std::vector<const VectorType*> Runnable() {
  std::vector<const VectorType*> types;
  for (const VectorType& t : kVectorTypes) {
    if (t.runnable) types.push_back(&t);
  }
  return types;
}

// Their processor codes.
std::vector<int32_t> VectorCodes() {
  std::vector<int32_t> codes;
  for (const VectorType* t : Runnable()) codes.push_back(t->code);
  return codes;
}

#define REQUIRE_TYPE45()                                                         \
  do {                                                                           \
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "this processor has no SSE4.1"; \
  } while (0)

// The processor type of one test, restored afterwards.
class VectorTypesTest : public ::testing::Test {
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

// Methods whose vector-type bytes must equal type 0's for this request.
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

// Every vector type against type 0, and against the first of them bit for bit.
void Compare(const Request& q, Tally* tally) {
  const Result base = Run(kCodeType0, q, 0xCD);
  const Result other = Run(kCodeType0, q, 0x32);  // shows which bytes type 0 leaves as they were
  const bool exact = Exact(q);
  const bool fractionalOneChannel =
      q.channels == 1 && q.method == kResizeSuper && q.xf <= 1 && q.yf <= 1 && !WholeRatio(q.xf);
  const std::vector<const VectorType*> types = Runnable();
  std::vector<uint8_t> first;
  for (const VectorType* t : types) {
    const Result r = Run(t->code, q, 0xCD);
    ASSERT_EQ(r.status, base.status) << "type " << t->type << ": " << q.Describe();
    if (first.empty()) {
      first = r.dst.bytes;
    } else if (!(t->ownOneChannelSums && fractionalOneChannel)) {
      ASSERT_TRUE(r.dst.bytes == first) << "type " << t->type << " differs from type " << types.front()->type << ": "
                                        << q.Describe();
    }
    for (size_t i = 0; i < base.dst.bytes.size(); ++i) {
      const int a = base.dst.bytes[i], b = r.dst.bytes[i];
      if (a != other.dst.bytes[i]) {
        ASSERT_EQ(b, 0xCD) << "type " << t->type << " wrote outside the destination rectangle at " << i << ": "
                           << q.Describe();
        continue;
      }
      ++tally->compared;
      if (a == b) continue;
      ASSERT_FALSE(exact) << "type " << t->type << " byte " << i << ": " << a << " vs " << b << ": " << q.Describe();
      ASSERT_LE(std::abs(a - b), 1) << "type " << t->type << " byte " << i << ": " << q.Describe();
      ++tally->offByOne;
    }
  }
}

TEST_F(VectorTypesTest, EveryResizeAgainstType0OnRandomImages) {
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
TEST_F(VectorTypesTest, LargerImagesAndEveryMethod) {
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
TEST_F(VectorTypesTest, CubicAndLanczosAtEveryEdge) {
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
TEST_F(VectorTypesTest, RefusalsMatchType0) {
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
    std::vector<int32_t> codes = VectorCodes();
    codes.insert(codes.begin(), kCodeType0);
    for (int32_t code : codes) {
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

TEST_F(VectorTypesTest, NoMemoryWritesNothing) {
  REQUIRE_TYPE45();
  TestImage src(20, 20, 4), dst(40, 40, 4);
  dst.Fill(0xCD);
  ResamplerSetMemoryFunctions(NoMemory, nullptr);
  for (int32_t code : VectorCodes()) {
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

// Processor detection through a substitute interface selects the column of every vector type.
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

TEST_F(VectorTypesTest, DetectionRunsTheTypesOwnVariants) {
  REQUIRE_TYPE45();
  constexpr uint32_t kSse3 = 1u, kSsse3 = (1u << 9) | kSse3, kSse41 = (1u << 19) | kSsse3, kOsxsave = 1u << 27,
                     kAvx = 1u << 28;
  struct Case {
    uint32_t ecx;
    int32_t type;
    ResizeImageFn variant;
  };
  const Case cases[] = {{0, 1, ResizeImage4ch_SSE2},  // SSE2 only
                        {kSse3, 2, ResizeImage4ch_SSE3},
                        {kSsse3, 3, ResizeImage4ch_SSSE3},
                        {kSse41, 4, ResizeImage4ch_SSE41},
                        {kSse41 | kOsxsave | kAvx, 5, ResizeImage4ch_AVX2}};  // the SSE4.1 build, AVX2 kernels
  for (const auto& [ecx, type, variant] : cases) {
    FakeIntel::ecx = ecx;
    ResamplerSetCpuInterface(&kFakeIntel);
    EXPECT_EQ(ResamplerDetectProcessor(), kResamplerOk);
    ASSERT_EQ(ResamplerCurrentProcessorType(), type);
    // A cubic enlargement of a ramp through the public operation and through the variant.
    TestImage src(40, 30, 4), viaFront(70, 50, 4), direct(70, 50, 4);
    src.FillRandom(7);
    ASSERT_EQ(ResizeImage4ch(src.row0(), 40, 30, src.step(), {0, 0, 40, 30}, viaFront.row0(), viaFront.step(), 70, 50,
                             1.7, 1.6, kResizeCubic),
              kResamplerOk);
    ASSERT_EQ(variant(src.row0(), 40, 30, src.step(), {0, 0, 40, 30}, direct.row0(), direct.step(), 70, 50, 1.7, 1.6,
                      kResizeCubic),
              kResamplerOk);
    EXPECT_TRUE(viaFront.bytes == direct.bytes);
    EXPECT_EQ(ResamplerDispatchTable.resizeImage4ch[type], variant);
  }
}

// Mirrors of every size class, including images large enough for streaming stores (the
// substitute processor reports a 64 KiB cache), give type 0's bytes.
TEST_F(VectorTypesTest, MirrorsGiveType0sBytes) {
  REQUIRE_TYPE45();
  FakeIntel::ecx = 1u << 19;
  ResamplerSetCpuInterface(&kFakeIntel);
  ASSERT_EQ(MirrorUsesStreaming(1048576, 513, 300), 1);  // the large ones stream
  // 300 x 250 streams on type 1 (over 512 KiB) only.
  ASSERT_EQ(MirrorUsesStreaming(524288, 300, 250), 1);
  ASSERT_EQ(MirrorUsesStreaming(1048576, 300, 250), 0);
  const std::pair<int32_t, int32_t> sizes[] = {{2, 2},  {5, 3},  {17, 4},    {33, 2},
                                               {1, 9},  {9, 1},  {300, 250}, {513, 300}, {600, 470}};
  for (const auto& [w, h] : sizes) {
    for (int32_t b : {3, 4}) {
      for (int32_t axis : {kMirrorRows, kMirrorColumns, kMirrorBoth}) {
        if ((axis != kMirrorColumns && h < 2) || (axis != kMirrorRows && w < 2)) continue;
        for (int32_t shift : {0, 1, 4}) {  // destination rows at several alignments
          const bool bottomUp = shift == 1;
          TestImage src(w, h, b, shift, bottomUp);
          src.FillRandom(static_cast<uint32_t>(w * 7 + h + axis));
          std::vector<std::vector<uint8_t>> out;
          std::vector<int32_t> codes = VectorCodes();
          codes.insert(codes.begin(), kCodeType0);
          for (int32_t code : codes) {
            ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
            std::vector<uint8_t> buffer(static_cast<size_t>(w * b + 8) * h + 16, 0xCD);
            uint8_t* dst = buffer.data() + shift;
            auto op = b == 3 ? MirrorImage3ch : MirrorImage4b;
            ASSERT_EQ(op(src.row0(), src.step(), dst, w * b + 8, w, h, axis), kResamplerOk);
            out.push_back(buffer);
          }
          for (size_t k = 1; k < out.size(); ++k) {
            ASSERT_TRUE(out[k] == out[0]) << "code " << codes[k] << " " << w << "x" << h << " " << b << " axis "
                                          << axis << " shift " << shift;
          }
        }
      }
    }
  }
  // The checks come first, as type 0's.
  uint8_t px[16] = {};
  for (int32_t code : VectorCodes()) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
    EXPECT_EQ(MirrorImage4b(nullptr, 8, px, 8, 2, 2, 0), kResamplerNullPointer);
    EXPECT_EQ(MirrorImage3ch(px, 6, px + 8, 6, 0, 2, 0), kResamplerBadSize);
    EXPECT_EQ(MirrorImage3ch(px, 6, px + 8, 6, 2, 1, kMirrorRows), kResamplerBadSize);
    EXPECT_EQ(MirrorImage4b(px, 8, px + 8, 8, 1, 1, 3), kResamplerBadMirrorAxis);
  }
}

// The row routines on their own: every length and alignment, with and without streaming.
TEST_F(VectorTypesTest, RowRoutinesMoveExactlyTheirBytes) {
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

TEST_F(VectorTypesTest, KernelValuesOfTheWorkedExamples) {
  REQUIRE_TYPE45();
  // Lanczos weights: a fraction of 0 is the centre tap alone; 0.5 is symmetric. Types 4 and 5
  // give, bit for bit, the single-precision formula written out here: distances |-t - 2 + k|
  // limited to 3, read from the window table with linear interpolation, divided by their sum
  // taken as w0, w1, w3, w2, w4, w5; and, to single precision, the generic weights. The table
  // itself holds sinc(x) sinc(x / 3) at every hundredth.
  for (int i = 0; i <= 300; ++i) {
    ASSERT_NEAR(LanczosWindowTable[i], ref::Window(i / 100.0), 1e-7) << i;
  }
  const float fractions[] = {0.0f, 0.5f, 0.25f, 0.9f, -1e-7f, 1.0152f, -0.3f, 2.5f};
  constexpr int kCount = 8;
  float formula[6 * kCount];
  for (int p = 0; p < kCount; ++p) {
    const float a = -fractions[p] - 2.0f;
    float w[6];
    for (int k = 0; k < 6; ++k) {
      const float x = std::min(std::fabs(a + static_cast<float>(k)), 3.0f) * 100.0f;
      const int i = static_cast<int>(x);
      w[k] = (x - static_cast<float>(i)) * (LanczosWindowTable[i + 1] - LanczosWindowTable[i]) + LanczosWindowTable[i];
    }
    const float sum = (((((0.0f + w[0]) + w[1]) + w[3]) + w[2]) + w[4]) + w[5];
    for (int k = 0; k < 6; ++k) formula[6 * p + k] = w[k] / sum;
  }
  float w4[6 * kCount], w5[6 * kCount], w0[6 * kCount];
  LanczosWeights_SSE41(fractions, kCount, w4);
  LanczosWeights_AVX2(fractions, kCount, w5);
  LanczosWeights_Type0(fractions, kCount, w0);
  EXPECT_EQ(std::vector<float>(w4, w4 + 6), std::vector<float>({0, 0, 1, 0, 0, 0}));
  for (int k = 0; k < 6 * kCount; ++k) {
    EXPECT_EQ(w4[k], formula[k]) << k;
    EXPECT_EQ(w5[k], formula[k]) << k;
    EXPECT_NEAR(w0[k], formula[k], 1e-6) << k;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(w4[6 + k], w4[11 - k]);
  // The drivers of types 4 and 5 resize float samples, where the weights reach the result
  // without rounding to bytes: against the six-tap sums of the generic weights (taps past the
  // image read its edge), computed here in double precision.
  std::vector<float> fsrc(12 * 12);
  for (size_t k = 0; k < fsrc.size(); ++k) fsrc[k] = static_cast<float>((k * 37) % 101) / 7.0f;
  const std::vector<double> pos = ref::Positions(false, 1.75, 12, 21);
  auto lanczos = [&](int32_t x, int32_t y) {
    const int32_t kx = static_cast<int32_t>(pos[x] + 1e-7), ky = static_cast<int32_t>(pos[y] + 1e-7);
    double wx[6], wy[6];
    ref::LanczosWeights(pos[x] - kx, wx);
    ref::LanczosWeights(pos[y] - ky, wy);
    double sum = 0;
    for (int ty = 0; ty < 6; ++ty) {
      double row = 0;
      for (int tx = 0; tx < 6; ++tx) {
        const int32_t sx = std::clamp(kx - 2 + tx, 0, 11), sy = std::clamp(ky - 2 + ty, 0, 11);
        row += wx[tx] * fsrc[static_cast<size_t>(sy) * 12 + sx];
      }
      sum += wy[ty] * row;
    }
    return sum;
  };
  for (ResizeDriverFn driver : {&ResizeDriver_SSE41, &ResizeDriver_AVX2}) {
    std::vector<float> out(21 * 21, -1.0f);
    ASSERT_EQ(CallResizeDriver(driver, fsrc.data(), 12, 12, 48, {0, 0, 12, 12}, out.data(), 84, 21, 21, 1.75, 1.75, 0,
                               0, 1, 1, kSample32f, 0, kResizeLanczos, 1),
              kResamplerOk);
    for (int32_t y = 0; y < 21; ++y) {
      for (int32_t x = 0; x < 21; ++x) {
        const double want = lanczos(x, y);
        ASSERT_NEAR(out[static_cast<size_t>(y) * 21 + x], want, 1e-5 * (1 + std::abs(want))) << x << "," << y;
      }
    }
  }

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


// The drivers of every build on every sample type, layout and method the drivers serve,
// against type 0's drivers. The build of types 4 and 5 runs the generic kernels for 16-bit and
// float samples and gives type 0's values exactly; the builds of types 1 to 3 run kernels of
// their own there (ownWideKernels below), in single precision; 8-bit samples as through the
// public operations.
struct DriverBuild {
  const char* name;
  ResizeDriverFn resize;
  ResizeSuperDriverFn super;
  bool runnable;
  // Float linear, 16-bit and float cubic, fractional 16-bit and all float super-sampling of its
  // own, in single precision (processor types 1 to 3; wide_kernel_tests.cpp checks their
  // values): within one unit (floats: the float tolerance) of type 0's.
  bool ownWideKernels;
};
const DriverBuild kDriverBuilds[] = {
    {"sse41", ResizeDriver_SSE41, ResizeSuperDriver_SSE41, __builtin_cpu_supports("sse4.1") != 0, false},
    {"ssse3", ResizeDriver_SSSE3, ResizeSuperDriver_SSSE3, __builtin_cpu_supports("ssse3") != 0, true},
    {"sse3", ResizeDriver_SSE3, ResizeSuperDriver_SSE3, __builtin_cpu_supports("sse3") != 0, true},
    {"sse2", ResizeDriver_SSE2, ResizeSuperDriver_SSE2, true, true},
};

TEST_F(VectorTypesTest, DriversOfEveryBuildOnEverySampleType) {
  struct Shape {
    int32_t u, layout, planar;
  };
  const Shape shapes[] = {{1, 1, 0}, {3, 3, 0}, {4, 4, 0}, {4, 3, 0}, {3, 3, 1}};
  const int32_t methods[] = {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos, kResizeSuper};
  const int32_t elementSize[] = {1, 2, 4, 2};
  std::mt19937 rng(3);
  for (int n = 0; n < 400; ++n) {
    const int32_t type = n % 4;
    const int32_t method = methods[(n / 4) % 5];
    const Shape& shape = shapes[(n / 20) % 5];
    const int32_t w = 9 + static_cast<int32_t>(rng() % 24), h = 8 + static_cast<int32_t>(rng() % 19);
    const double xf = method == kResizeSuper ? 0.3 + 0.1 * (rng() % 8) : 0.4 + 0.15 * (rng() % 14);
    const double yf = method == kResizeSuper ? 0.25 + 0.25 * (rng() % 4) : 0.4 + 0.15 * (rng() % 14);
    const int32_t dw = static_cast<int32_t>(w * xf) + 1, dh = static_cast<int32_t>(h * yf) + 1;
    const int32_t e = elementSize[type];
    const int32_t planes = shape.planar ? shape.layout : 1;
    const int32_t srcStep = (w * (shape.planar ? 1 : shape.u) + 1) * e;
    const int32_t dstStep = (dw * (shape.planar ? 1 : shape.u) + 2) * e;
    // Random samples of the type (floats: small whole and half values), the last row white.
    std::vector<std::vector<uint8_t>> src(planes, std::vector<uint8_t>(static_cast<size_t>(srcStep) * h));
    for (auto& p : src) {
      for (size_t i = 0; i + e <= p.size(); i += e) {
        const uint32_t r = rng();
        if (type == kSample32f) {
          const float f = static_cast<float>(r % 512) * 0.5f;
          std::memcpy(&p[i], &f, 4);
        } else if (type == kSample8u) {
          p[i] = static_cast<uint8_t>(i >= p.size() - static_cast<size_t>(srcStep) ? 255 : r);
        } else {
          const uint16_t v = i >= p.size() - static_cast<size_t>(srcStep) ? 65535 : static_cast<uint16_t>(r);
          std::memcpy(&p[i], &v, 2);
        }
      }
    }
    auto run = [&](ResizeDriverFn resize, ResizeSuperDriverFn super, std::vector<std::vector<uint8_t>>* dst) {
      dst->assign(planes, std::vector<uint8_t>(static_cast<size_t>(dstStep) * dh, 0xCD));
      const void* srcPlanes[4];
      void* dstPlanes[4];
      for (int32_t k = 0; k < planes; ++k) {
        srcPlanes[k] = src[k].data();
        dstPlanes[k] = (*dst)[k].data();
      }
      const void* s = shape.planar ? static_cast<const void*>(srcPlanes) : src[0].data();
      void* d = shape.planar ? static_cast<void*>(dstPlanes) : (*dst)[0].data();
      if (method == kResizeSuper) {
        return CallSuperDriver(super, s, w, h, srcStep, {0, 0, w, h}, d, dstStep, dw, dh, xf, yf, shape.u, shape.layout,
                               type, shape.planar);
      }
      return CallResizeDriver(resize, s, w, h, srcStep, {0, 0, w, h}, d, dstStep, dw, dh, xf, yf, 0, 0, shape.u,
                              shape.layout, type, shape.planar, method, 1);
    };
    std::vector<std::vector<uint8_t>> base, out;
    const ResamplerStatus expect = run(ResizeDriver_Type0, ResizeSuperDriver_Type0, &base);
    if (type == kSample16s && (method == kResizeCubic || method == kResizeLanczos)) {
      ASSERT_EQ(expect, kResamplerBadInterpolation);  // signed 16-bit: nearest and linear only
    }
    // Lanczos weights are the build's own (single precision), 8-bit cubic and super-sampling
    // the build's own passes: within one unit (floats: in the last bits) of type 0's values.
    const bool exact = method != kResizeLanczos &&
                       (type != kSample8u || method == kResizeNearest || method == kResizeLinear);
    auto value = [&](const std::vector<uint8_t>& p, size_t i) -> double {
      if (type == kSample8u) return p[i];
      if (type == kSample32f) {
        float f;
        std::memcpy(&f, &p[i], 4);
        return f;
      }
      uint16_t v;
      std::memcpy(&v, &p[i], 2);
      return type == kSample16s ? static_cast<int16_t>(v) : v;
    };
    auto fractional = [](double f) {
      const double g = 1.0 / f;
      return std::abs(g - std::round(g)) > 1e-7;
    };
    const bool fractionalSuper = fractional(xf) || fractional(yf);
    for (const DriverBuild& b : kDriverBuilds) {
      if (!b.runnable) continue;
      ASSERT_EQ(run(b.resize, b.super, &out), expect) << b.name << " case " << n;
      const bool exactHere = exact && !(b.ownWideKernels && ((type == kSample32f && method == kResizeLinear) ||
                                                             method == kResizeCubic ||
                                                             (method == kResizeSuper && type == kSample32f) ||
                                                             (method == kResizeSuper && type == kSample16u &&
                                                              fractionalSuper)));
      for (int32_t k = 0; k < planes; ++k) {
        if (exactHere) {
          ASSERT_TRUE(out[k] == base[k]) << b.name << " case " << n << " plane " << k;
          continue;
        }
        for (size_t i = 0; i + e <= out[k].size(); i += e) {
          const double x = value(out[k], i), y = value(base[k], i);
          ASSERT_LE(std::abs(x - y), type == kSample32f ? 1e-4 * (1 + std::abs(y)) : 1.0)
              << b.name << " case " << n << " plane " << k << " element " << i / e;
        }
      }
    }
  }
}
// Fractional super-sampling of one channel: type 1 sums a run of whole columns in four
// partial sums, (first + third) + (second + fourth); types 2 to 5 in two four-lane sums of
// blocks of eight, (U0 + U1) + (U2 + U3). A run of 2^30, 64, -2^30, 64 and four zeros tells
// the orders apart: type 1 sums 128 (byte 128 / 8.5 + 0.5 truncated, 15), the others lose
// the first 64 to rounding at 2^30 and sum 64 (byte 8).
TEST_F(VectorTypesTest, OneChannelRunSumsInEachTypesOrder) {
  alignas(16) float acc[16] = {1073741824.0f, 64.0f, -1073741824.0f, 64.0f};
  SuperSampleArgs a;
  a.columns = 16;
  a.dstWidth = 1;
  a.dstHeight = 1;
  a.gx = 8.5;
  a.gy = 1.0;
  a.h = 1.0 / 8.5;
  a.m = 8;
  a.n = 1;
  a.mode = 2;
  uint8_t type1 = 0, type2 = 0, type4 = 0;
  SuperRow8uC1_SSE2(a, acc, SuperRowForm::kFractional, &type1);
  if (__builtin_cpu_supports("sse3")) {
    SuperRow8uC1_SSE3(a, acc, SuperRowForm::kFractional, &type2);
    EXPECT_EQ(type2, 8);
  }
  if (__builtin_cpu_supports("sse4.1")) {
    SuperRow8uC1_SSE41(a, acc, SuperRowForm::kFractional, &type4);
    EXPECT_EQ(type4, 8);
  }
  EXPECT_EQ(type1, 15);
}

// Fractional super-sampling bit for bit: EdgeReference.FractionalSuperSamplingFollowsItsSums.

// The 16-bit blend of the SSE2 and SSE3 four-channel rows is the 32-bit multiply-add's value
// for every difference s1 - s0 and weight w: a depends on the difference alone, and the
// sums after the high product wrap in 16 bits, so eight values of s0 per pair cover it.
TEST(LerpLanesTest, SixtyFourBlendIsTheMultiplyAddForEveryDifferenceAndWeight) {
  alignas(16) uint16_t high0[8], high1[8], factor[8], weight[8];
  alignas(16) int16_t got[8];
  int64_t wrong = 0;
  for (int32_t w = 0; w <= 16384; ++w) {
    for (int l = 0; l < 8; ++l) factor[l] = LerpFactor(static_cast<uint16_t>(w)), weight[l] = static_cast<uint16_t>(w);
    const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(factor));
    const __m128i wv = _mm_load_si128(reinterpret_cast<const __m128i*>(weight));
    for (int32_t d = -255; d <= 255; ++d) {
      const int32_t first = d < 0 ? -d : 0, choices = 256 - (d < 0 ? -d : d);
      int32_t s0[8];
      for (int l = 0; l < 8; ++l) {
        // The lowest and highest s0 in lanes 0 and 7, the others spread by w and d.
        s0[l] = first + (l == 0 ? 0 : l == 7 ? choices - 1 : (w * 7 + (d + 255) * 13 + l * 37) % choices);
        high0[l] = static_cast<uint16_t>(s0[l] << 8);
        high1[l] = static_cast<uint16_t>((s0[l] + d) << 8);
      }
      const __m128i r = LerpSixtyFour(_mm_load_si128(reinterpret_cast<const __m128i*>(high0)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(high1)), f, wv);
      _mm_store_si128(reinterpret_cast<__m128i*>(got), r);
      for (int l = 0; l < 8; ++l) {
        const int32_t expect = (s0[l] * (16384 - w) + (s0[l] + d) * w + 128) >> 8;
        if (got[l] != expect && ++wrong <= 5) ADD_FAILURE() << "s0 " << s0[l] << " d " << d << " w " << w;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The prepared-weight row of the SSE2 build gives the weight-pair row's values at every
// width (odd ones end with a pixel from the pairs), and writes nothing past the row; the
// builds with a byte shuffle take the pairs as they are.
TEST(LerpLanesTest, FactoredRowGivesTheWeightPairRowsValues) {
  std::mt19937 rng(36);
  const int16_t guard = 0x5A5A;
  for (int32_t width = 1; width <= 41; ++width) {
    for (int round = 0; round < 8; ++round) {
      const auto& [row, offsets, weights] = RandomLinearRow4(rng, width, 48, round);
      const int32_t count = LerpFactors8uC4_SSE2(weights.data(), width, nullptr);
      ASSERT_EQ(count, width < 2 ? 0 : 8 * (width & ~1));
      EXPECT_EQ(LerpFactors8uC4_SSE3(weights.data(), width, nullptr), count);
      EXPECT_EQ(LerpFactors8uC4_SSSE3(weights.data(), width, nullptr), 0);
      EXPECT_EQ(LerpFactors8uC4_SSE41(weights.data(), width, nullptr), 0);
      if (count == 0) continue;
      std::vector<uint16_t> factors(count + 8, 0xEEEE);
      ASSERT_EQ(LerpFactors8uC4_SSE2(weights.data(), width, factors.data()), count);
      for (size_t i = count; i < factors.size(); ++i) ASSERT_EQ(factors[i], 0xEEEE) << "factors past the count";
      std::vector<int16_t> got(4 * static_cast<size_t>(width) + 16, guard), expect = got;
      LerpRow8uC4Factored_SSE2(row.data(), width, offsets.data(), weights.data(), factors.data(), got.data());
      LerpRow8uC4_SSE2(row.data(), width, offsets.data(), weights.data(), expect.data());
      ASSERT_TRUE(got == expect) << "width " << width;
      for (size_t i = 4 * static_cast<size_t>(width); i < got.size(); ++i) ASSERT_EQ(got[i], guard);
    }
  }
}

}  // namespace

// The signed 16-bit column sums against sums of the sign-extended samples taken here: every
// count of columns and pixels around the steps of eight columns, two pixels and four packed
// pixels, one to three rows, the extreme samples. The source holds exactly the samples read
// (the AddressSanitizer build reports any read beyond), and the fourth sum of a pixel of
// four samples and everything after the last sum keep their values.
TEST(SumRows16s, SumsOfTheSignExtendedSamples) {
  struct Members {
    const char* name;
    bool runnable;
    void (*c1)(const int16_t*, int32_t, int32_t, int32_t, int32_t*);
    void (*c4)(const int16_t*, int32_t, int32_t, int32_t, int32_t*);
    void (*cn)(const int16_t*, int32_t, int32_t, int32_t, int32_t*, int32_t);
  };
  const Members builds[] = {
      {"type 3", __builtin_cpu_supports("ssse3") != 0, SumRows16sC1_SSSE3, SumRows16sC4_SSSE3, SumRows16sCn_SSSE3},
      {"type 2", __builtin_cpu_supports("sse3") != 0, SumRows16sC1_SSE3, SumRows16sC4_SSE3, SumRows16sCn_SSE3},
  };
  constexpr int32_t kKeep = 0x5A5A5A5A;
  std::mt19937 rng(1650);
  for (const Members& m : builds) {
    if (!m.runnable) continue;
    for (int form = 0; form < 4; ++form) {  // C1, C4, Cn with ch 3, Cn with ch 4
      const int32_t ch = form == 0 ? 1 : form == 2 ? 3 : 4;
      const int32_t sums = form == 0 ? 1 : form == 1 ? 4 : 3;  // sums per column or pixel
      const int32_t outStride = form == 2 ? 3 : ch;            // out elements per column or pixel
      for (int32_t n = 1; n <= 19; ++n) {
        for (int32_t rows = 1; rows <= 3; ++rows) {
          const int32_t step = 2 * (n * ch + static_cast<int32_t>(rng() % 3));  // bytes
          std::vector<int16_t> src(static_cast<size_t>(step / 2) * (rows - 1) + static_cast<size_t>(n) * ch);
          for (int16_t& v : src) {
            const uint32_t r = rng();
            v = static_cast<int16_t>(r % 4 == 0 ? (r & 8 ? -32768 : 32767) : static_cast<int32_t>(r >> 16) - 32768);
          }
          std::vector<int32_t> out(static_cast<size_t>(n) * outStride + 4, kKeep);
          switch (form) {
            case 0: m.c1(src.data(), step, n, rows, out.data()); break;
            case 1: m.c4(src.data(), step, n, rows, out.data()); break;
            default: m.cn(src.data(), step, n, rows, out.data(), ch); break;
          }
          const std::string what = std::string(m.name) + " form " + std::to_string(form) + " n " + std::to_string(n) +
                                   " rows " + std::to_string(rows);
          for (int32_t p = 0; p < n; ++p) {
            for (int32_t c = 0; c < outStride; ++c) {
              int32_t want = kKeep;
              if (c < sums) {
                want = 0;
                for (int32_t r = 0; r < rows; ++r) want += src[static_cast<size_t>(r) * (step / 2) + p * ch + c];
              }
              ASSERT_EQ(out[static_cast<size_t>(p) * outStride + c], want) << what << " pixel " << p << " sample " << c;
            }
          }
          for (size_t k = static_cast<size_t>(n) * outStride; k < out.size(); ++k) ASSERT_EQ(out[k], kKeep) << what;
        }
      }
    }
  }
}
