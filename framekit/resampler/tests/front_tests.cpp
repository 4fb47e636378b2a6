/*
 * Drives the public resize and mirror calls from outside and checks pixels, status codes and what
 * is left unwritten. Results are compared with plain reference loops, with internal routines
 * called directly, or between processor types. Destinations of calls that must fail are prefilled
 * with a marker or watched for touched pages, so a stray write shows up. The processor type and
 * the memory functions are shared settings, so each test that changes one sets it back at its end.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dispatch.h"
#include "memory.h"
#include "processor.h"
#include "resampler/resampler.h"
#include "driver_calls.h"
#include "super.h"
#include "test_image.h"
#include "variants.h"

namespace {

// Fill byte for destinations. Another value found in the padding, or anywhere after a refused
// call, means that something wrote there.
constexpr uint8_t kUntouched = 0xCD;

// Mirror of an image by reversing rows and pixels of a copy.
TestImage Reversed(const TestImage& s, int32_t axis) {
  // The copy supplies the size and row layout; every pixel is then overwritten, so only pixels,
  // not padding, are meaningful in the result.
  TestImage r = s;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      // Each direction is reversed unless the axis names the other one alone, so kMirrorBoth
      // reverses both. In an image 7 pixels wide, column 0 then comes from column 6 and column 3
      // from itself.
      const int32_t sy = axis != kMirrorColumns ? s.height - 1 - y : y;
      const int32_t sx = axis != kMirrorRows ? s.width - 1 - x : x;
      for (int32_t c = 0; c < s.channels; ++c) r.at(x, y, c) = s.at(sx, sy, c);
    }
  }
  return r;
}

TEST(Mirror, MatchesAReversedCopy) {
  for (int32_t b : {3, 4}) {
    auto op = b == 3 ? MirrorImage3ch : MirrorImage4b;
    // Odd sizes have a middle row or column that stays in place, and sizes of 1 exercise a
    // direction that has nothing to reverse.
    for (const auto& size : {std::pair{2, 2}, std::pair{7, 5}, std::pair{1, 9}, std::pair{9, 1}, std::pair{33, 2}}) {
      for (int32_t axis : {kMirrorRows, kMirrorColumns, kMirrorBoth}) {
        // A direction that is to be reversed needs at least two pixels; smaller sizes are refused
        // with kResamplerBadSize. The 1 by 9 image therefore runs only with kMirrorRows.
        if ((axis != kMirrorColumns && size.second < 2) || (axis != kMirrorRows && size.first < 2)) continue;
        for (bool bottomUp : {false, true}) {
          TestImage src(size.first, size.second, b, 2, bottomUp);
          src.FillRandom(size.first * 31 + axis);
          // The destination has the opposite row order and a different padding from the source, so
          // a routine that mixed up the two steps would give wrong pixels.
          TestImage dst(size.first, size.second, b, 3, !bottomUp);
          dst.Fill(kUntouched);
          ASSERT_EQ(op(src.row0(), src.step(), dst.row0(), dst.step(), src.width, src.height, axis), kResamplerOk);
          const TestImage expect = Reversed(src, axis);
          for (int32_t y = 0; y < src.height; ++y) {
            for (int32_t x = 0; x < src.width; ++x)
              for (int32_t c = 0; c < b; ++c) ASSERT_EQ(dst.at(x, y, c), expect.at(x, y, c));
            // The bytes between the pixels and the step are not touched.
            for (int32_t k = 0; k < dst.pad; ++k) ASSERT_EQ(dst.bytes[dst.RowIndex(y) + src.width * b + k], kUntouched);
          }
        }
      }
    }
  }
  // A B / C D mirrored about both axes is D C / B A.
  const uint32_t abcd[4] = {0xA, 0xB, 0xC, 0xD};
  uint32_t out[4];
  ASSERT_EQ(MirrorImage4b(reinterpret_cast<const uint8_t*>(abcd), 8, reinterpret_cast<uint8_t*>(out), 8, 2, 2,
                          kMirrorBoth),
            kResamplerOk);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>({0xD, 0xC, 0xB, 0xA}));
}

// Plain row routines standing in for a processor type's own.
int32_t PlainCopyRow(const void* src, void* dst, int32_t n, int32_t) {
  std::memcpy(dst, src, static_cast<size_t>(n));
  return 0;
}
// Takes a pointer just past the end of the destination row and fills it backwards. With two
// pixels, source bytes 0 to 2 land at dstEnd - 3 and bytes 3 to 5 at dstEnd - 6, which reverses
// the pixels but keeps the byte order within each.
void PlainRow3(const uint8_t* src, uint8_t* dstEnd, int32_t count, int32_t) {
  for (int32_t x = 0; x < count; ++x) std::memcpy(dstEnd - 3 * (x + 1), src + 3 * x, 3);
}
// Streaming flag of the latest PlainRow4 call, -1 before the first. Its address also serves below
// as a destination that is not null.
int32_t g_lastStreaming = -1;
void PlainRow4(const uint8_t* src, uint8_t* dstEnd, int32_t count, int32_t streaming) {
  g_lastStreaming = streaming;
  for (int32_t x = 0; x < count; ++x) std::memcpy(dstEnd - 4 * (x + 1), src + 4 * x, 4);
}

// What the variants of the other processor types share: checks, routing and the choice
// of streaming stores.
TEST(Mirror, RoutingOfTheProcessorVariants) {
  const MirrorRoutineSet routines = {PlainCopyRow, PlainRow3, PlainRow4, 1048576};
  for (int32_t b : {3, 4}) {
    for (int32_t axis : {kMirrorRows, kMirrorColumns, kMirrorBoth}) {
      TestImage src(11, 6, b, 1, true);
      src.FillRandom(b + axis);
      // Both destinations are built alike, so their whole byte arrays can be compared, padding
      // included.
      TestImage viaRoute(11, 6, b), viaType0(11, 6, b);
      auto route = b == 3 ? RouteMirrorImage3ch : RouteMirrorImage4b;
      auto type0 = b == 3 ? MirrorImage3ch_Type0 : MirrorImage4b_Type0;
      ASSERT_EQ(route(routines, src.row0(), src.step(), viaRoute.row0(), viaRoute.step(), 11, 6, axis), kResamplerOk);
      ASSERT_EQ(type0(src.row0(), src.step(), viaType0.row0(), viaType0.step(), 11, 6, axis), kResamplerOk);
      EXPECT_EQ(viaRoute.bytes, viaType0.bytes);
    }
  }
  // The null check comes first: a single row could not be mirrored about axis 0 either, yet the
  // null pointer is what gets reported.
  EXPECT_EQ(RouteMirrorImage3ch(routines, nullptr, 3, nullptr, 3, 1, 1, 0), kResamplerNullPointer);
  // The two addresses only have to be non-null, since the call is refused for axis 5 before any
  // pixel is copied.
  EXPECT_EQ(RouteMirrorImage4b(routines, reinterpret_cast<const uint8_t*>(&routines), 8,
                               reinterpret_cast<uint8_t*>(&g_lastStreaming), 8, 1, 1, 5),
            kResamplerBadMirrorAxis);
  // Streaming only above the threshold, when the cache size is known and not above the image.
  EXPECT_EQ(MirrorUsesStreaming(1048576, 256, 512), 0);  // exactly 1 MiB
  int32_t cache = 0;
  // The cache size may be unavailable, and then the expected answer is 0 for every image size.
  const bool known = ResamplerCacheSize(&cache) == kResamplerOk;
  // One row more gives 256 * 513 * 8 = 1050624 bytes, just above the threshold, so the answer now
  // depends on the cache size.
  EXPECT_EQ(MirrorUsesStreaming(1048576, 256, 513), known && 256 * 513 * 8 >= cache ? 1 : 0);
  // 2^15 * 2^14 * 8 is 2^32, which would wrap to 0 in 32 bits. The expected 1 shows that the size
  // is computed in a wider type.
  EXPECT_EQ(MirrorUsesStreaming(1048576, 1 << 15, 1 << 14), known ? 1 : 0);
}

// Concatenates the output bytes of all methods, channel counts and mirrors for one processor code,
// then requires the same bytes from every other code.
TEST(Front, EveryProcessorTypeGivesTheSameResults) {
  TestImage src(17, 13, 4);
  src.FillRandom(4);
  std::vector<std::vector<uint8_t>> results;
  // Code 0 runs first because its results are the reference for the comparison at the end.
  for (int32_t code : {0, 6, 8, 33, 35, 70}) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
    std::vector<uint8_t> all;
    for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeSuper, kResizeLanczos}) {
      // Super sampling refuses to enlarge, so it gets a reducing factor while the other methods
      // enlarge.
      const double f = method == kResizeSuper ? 0.5 : 1.6;
      for (int32_t channels : {1, 3, 4}) {
        // The seed depends only on the channel count, so every processor code sees the same
        // source. At 1.6 the 15 by 11 region covers about 24 by 17.6 pixels; the rest of the
        // destination is compared as well.
        TestImage s(17, 13, channels), d(30, 30, channels);
        s.FillRandom(channels);
        auto op = channels == 4 ? ResizeImage4ch : channels == 3 ? ResizeImage3ch : ResizePlane;
        ASSERT_EQ(op(s.row0(), 17, 13, s.step(), {1, 1, 15, 11}, d.row0(), d.step(), 30, 30, f, f, method), 0);
        all.insert(all.end(), d.bytes.begin(), d.bytes.end());
      }
      TestImage c(30, 30, 4);
      ASSERT_EQ(ResizeCentered4ch(src.row0(), 17, 13, src.step(), {0, 0, 17, 13}, c.row0(), c.step(), 30, 30, f, f,
                                  8.3, 6.1, method),
                0);
      all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    for (int32_t axis : {0, 1, 2}) {
      TestImage m3(17, 13, 3), m4(17, 13, 4);
      // The three-byte mirror reads the four-channel image as raw bytes, using the first 51 of the
      // 68 in each row. The source step is passed separately, so this is a valid layout.
      ASSERT_EQ(MirrorImage3ch(src.row0(), src.step(), m3.row0(), m3.step(), 17, 13, axis), 0);
      ASSERT_EQ(MirrorImage4b(src.row0(), src.step(), m4.row0(), m4.step(), 17, 13, axis), 0);
      all.insert(all.end(), m3.bytes.begin(), m3.bytes.end());
      all.insert(all.end(), m4.bytes.begin(), m4.bytes.end());
    }
    results.push_back(all);
  }
  // Later tests should start from type 0 again.
  ResamplerSetProcessorType(0);
  for (size_t t = 1; t < results.size(); ++t) EXPECT_EQ(results[t], results[0]) << "type " << t;
}

// Address space for a row of `bytes` bytes that costs memory only where it is touched, after a
// page that must not be touched at all.
class ReservedRow {
 public:
  // The size covers the guard page in front as well as the row, and the same total is needed for
  // unmapping and for the page query.
  explicit ReservedRow(int64_t bytes) : size_(static_cast<size_t>(bytes) + Page()) {
    // The larger cases ask for more than 8 GB for each row. Without reserved backing, such a
    // mapping costs address space only. If it still fails, base_ stays null and row() returns
    // null, which the test asserts against.
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(p);
    // A read or write before the start of the row faults at once instead of passing unnoticed.
    mprotect(base_, Page(), PROT_NONE);
  }
  ~ReservedRow() {
    if (base_) munmap(base_, size_);
  }
  uint8_t* row() const { return base_ ? base_ + Page() : nullptr; }
  // Pages of the row that were written (or read) since it was mapped.
  size_t TouchedPages() const {
    std::vector<unsigned char> resident((size_ + Page() - 1) / Page());
    // A failed query returns the largest value, so an expectation of 0 pages fails rather than
    // passing by accident.
    if (mincore(base_, size_, resident.data()) != 0) return SIZE_MAX;
    return static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char c) { return c & 1; }));
  }
  static size_t Page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

 private:
  size_t size_;
  uint8_t* base_ = nullptr;
};

// Rows whose byte count passes 2^31 are refused on every processor type, on every axis, before
// the destination is touched.
TEST(Front, MirrorsRefuseRowsPastTwoGigabytes) {
  struct Case {
    int32_t bytesPerPixel;
    int32_t width;
  };
  // The first width of each pixel size is the smallest whose row no longer fits in a signed 32-bit
  // count: 4 * 2^29 is 2147483648 and 3 * 715827883 is 2147483649, against a maximum of
  // 2147483647.
  for (const Case c : {Case{4, 1 << 29}, Case{4, INT32_MAX}, Case{3, 715827883}, Case{3, INT32_MAX}}) {
    // Widened before multiplying, since the product is beyond 32 bits in every case.
    const int64_t bytes = int64_t{c.width} * c.bytesPerPixel;
    ReservedRow src(bytes), dst(bytes);
    ASSERT_TRUE(src.row() && dst.row());
    for (int32_t code : {0, 6, 8, 33, 35, 70}) {
      ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
      for (int32_t axis : {kMirrorRows, kMirrorColumns, kMirrorBoth}) {
        SCOPED_TRACE(testing::Message() << c.bytesPerPixel << " bytes x " << c.width << ", type " << code
                                        << ", axis " << axis);
        auto op = c.bytesPerPixel == 4 ? MirrorImage4b : MirrorImage3ch;
        // A step of 0 puts both rows on the same memory, so one row of address space is enough.
        // The height of 2 satisfies every axis, which leaves the width as the only reason for
        // refusal.
        EXPECT_EQ(op(src.row(), 0, dst.row(), 0, c.width, 2, axis), kResamplerBadSize);
      }
    }
    // Checked once after all types and axes, so a single touched page from any of those calls
    // fails the case.
    EXPECT_EQ(dst.TouchedPages(), 0u);
  }
  ResamplerSetProcessorType(0);
}

TEST(Front, SuperSamplingOnlyReduces) {
  TestImage src(8, 8, 4);
  src.FillRandom(1);
  TestImage a(4, 4, 4), b(4, 4, 4);
  ASSERT_EQ(ResizeImage4ch(src.row0(), 8, 8, 32, {0, 0, 8, 8}, a.row0(), 16, 4, 4, 0.5, 0.5, kResizeSuper), 0);
  // Calling the driver directly with the same geometry must give the same bytes, so the public
  // call adds nothing to the pixels.
  ASSERT_EQ(CallSuperDriver(ResizeSuperDriver_Type0, src.row0(), 8, 8, 32, {0, 0, 8, 8}, b.row0(), 16, 4, 4, 0.5, 0.5, 4, 4,
                                    kSample8u, 0),
            0);
  EXPECT_EQ(a.bytes, b.bytes);
  TestImage same(8, 8, 4);
  ASSERT_EQ(ResizeImage4ch(src.row0(), 8, 8, 32, {0, 0, 8, 8}, same.row0(), 32, 8, 8, 1.0, 1.0, kResizeSuper), 0);
  EXPECT_EQ(same.bytes, src.bytes);  // factors of exactly 1 copy the region
  // One enlarging direction is enough for a refusal, even though the other one reduces.
  EXPECT_EQ(ResizeImage4ch(src.row0(), 8, 8, 32, {0, 0, 8, 8}, same.row0(), 32, 8, 8, 2.0, 0.5, kResizeSuper),
            kResamplerBadInterpolation);
}

// One table of bad arguments for every status the operations report.
TEST(Front, StatusOfEveryBadArgument) {
  TestImage src(8, 8, 4), dst(8, 8, 4);
  dst.Fill(kUntouched);
  struct Args {
    const uint8_t* src;
    int32_t sw, sh;
    ResamplerRoi roi;
    uint8_t* dst;
    int32_t dw, dh;
    double xf, yf;
    int32_t interp;
  };
  // A request that is valid as it stands: 8 pixels at 0.7 give 5.6, which fits the destination.
  // Each case starts from a fresh copy and spoils it.
  const Args good = {src.row0(), 8, 8, {0, 0, 8, 8}, dst.row0(), 8, 8, 0.7, 0.7, kResizeLinear};
  struct Case {
    std::string what;
    std::function<void(Args&)> change;
    ResamplerStatus status;
  };
  // Several cases spoil two arguments to pin the order of the checks. Null pointers win over
  // sizes, source sizes over factors, a region outside the image over the destination size, the
  // destination size over factors, and factors over the interpolation. A region starting at x = 8
  // is already outside an image 8 wide, and 8 * 0.05 = 0.4 is less than half a pixel.
  const Case cases[] = {
      {"null source", [](Args& a) { a.src = nullptr; }, kResamplerNullPointer},
      {"null destination", [](Args& a) { a.dst = nullptr; a.sw = 0; }, kResamplerNullPointer},
      {"source width", [](Args& a) { a.sw = 0; }, kResamplerBadSize},
      {"source height", [](Args& a) { a.sh = -3; a.xf = 0; }, kResamplerBadSize},
      {"roi x", [](Args& a) { a.roi.x = -1; }, kResamplerBadSize},
      {"roi y", [](Args& a) { a.roi.y = -1; }, kResamplerBadSize},
      {"roi width", [](Args& a) { a.roi.width = 0; }, kResamplerBadSize},
      {"roi height", [](Args& a) { a.roi.height = -1; }, kResamplerBadSize},
      {"roi x outside", [](Args& a) { a.roi.x = 8; a.dw = 0; }, kResamplerRoiOutsideImage},
      {"roi y outside", [](Args& a) { a.roi.y = 9; }, kResamplerRoiOutsideImage},
      {"destination width", [](Args& a) { a.dw = 0; a.xf = 0; }, kResamplerBadSize},
      {"destination height", [](Args& a) { a.dh = -1; }, kResamplerBadSize},
      {"x factor", [](Args& a) { a.xf = 0; a.interp = 3; }, kResamplerBadFactor},
      {"y factor", [](Args& a) { a.yf = -1; }, kResamplerBadFactor},
      {"nan factor", [](Args& a) { a.xf = NAN; }, kResamplerBadFactor},
      {"infinite factor", [](Args& a) { a.yf = INFINITY; }, kResamplerBadFactor},
      {"interpolation 0", [](Args& a) { a.interp = 0; }, kResamplerBadInterpolation},
      {"interpolation 3", [](Args& a) { a.interp = 3; }, kResamplerBadInterpolation},
      {"interpolation 32", [](Args& a) { a.interp = 32; }, kResamplerBadInterpolation},
      {"super enlarging", [](Args& a) { a.interp = kResizeSuper; a.xf = 2; }, kResamplerBadInterpolation},
      {"under half a pixel", [](Args& a) { a.yf = 0.05; }, kResamplerDestinationTooSmall},
      {"super under half a pixel", [](Args& a) { a.yf = 0.05; a.interp = kResizeSuper; }, kResamplerDestinationTooSmall},
  };
  for (int32_t channels : {1, 3, 4}) {
    auto op = channels == 4 ? ResizeImage4ch : channels == 3 ? ResizeImage3ch : ResizePlane;
    for (const Case& c : cases) {
      Args a = good;
      c.change(a);
      EXPECT_EQ(op(a.src, a.sw, a.sh, 32, a.roi, a.dst, 32, a.dw, a.dh, a.xf, a.yf, a.interp), c.status)
          << c.what << " " << channels;
      // The cases not excluded here must give the same status through the centred resize. Null
      // pointers are checked separately below because that call tests them at other points.
      if (c.what != "null source" && c.what != "null destination" && c.what != "roi x outside" &&
          c.what != "roi y outside" && c.what != "under half a pixel" && c.what != "super under half a pixel" &&
          c.what != "super enlarging") {
        EXPECT_EQ(ResizeCentered4ch(a.src, a.sw, a.sh, 32, a.roi, a.dst, 32, a.dw, a.dh, a.xf, a.yf, 4, 4, a.interp),
                  c.status)
            << "centred " << c.what;
      }
    }
  }
  // The centred resize: a null destination before everything, a null source after the geometry.
  EXPECT_EQ(ResizeCentered4ch(src.row0(), 0, 0, 32, {}, nullptr, 32, 0, 0, 0, 0, 0, 0, 0), kResamplerNullPointer);
  EXPECT_EQ(ResizeCentered4ch(nullptr, 8, 8, 32, {0, 0, 8, 8}, dst.row0(), 32, 8, 8, 1, 1, 4, 4, kResizeLinear),
            kResamplerNullPointer);
  EXPECT_EQ(ResizeCentered4ch(nullptr, 0, 8, 32, {0, 0, 8, 8}, dst.row0(), 32, 8, 8, 1, 1, 4, 4, kResizeLinear),
            kResamplerBadSize);
  // A centre that is not a number is reported with the same status as a bad factor.
  EXPECT_EQ(ResizeCentered4ch(src.row0(), 8, 8, 32, {0, 0, 8, 8}, dst.row0(), 32, 8, 8, 1, 1, NAN, 4, kResizeLinear),
            kResamplerBadFactor);
  // The scaled region lies wholly outside the destination.
  EXPECT_EQ(ResizeCentered4ch(src.row0(), 8, 8, 32, {0, 0, 8, 8}, dst.row0(), 32, 8, 8, 1, 1, -100, 4, kResizeLinear),
            kResamplerBadSize);

  // Mirrors.
  struct MirrorCase {
    bool nullSrc, nullDst;
    int32_t w, h, axis;
    ResamplerStatus status;
  };
  // Axis 0 needs two rows, axis 1 two columns and axis 2 both, so 1 by 4 is accepted for axis 0
  // but refused for 1 and 2. The second entry shows that a null pointer is reported ahead of zero
  // sizes and an unknown axis, and 4 by 1 with axis -1 reports the axis.
  const MirrorCase mirrors[] = {
      {true, false, 4, 4, 0, kResamplerNullPointer}, {false, true, 0, 0, 9, kResamplerNullPointer},
      {false, false, 0, 4, 0, kResamplerBadSize},    {false, false, 4, -1, 1, kResamplerBadSize},
      {false, false, 4, 1, 0, kResamplerBadSize},    {false, false, 1, 4, 1, kResamplerBadSize},
      {false, false, 1, 4, 2, kResamplerBadSize},    {false, false, 4, 1, 2, kResamplerBadSize},
      {false, false, 4, 4, 3, kResamplerBadMirrorAxis}, {false, false, 4, 1, -1, kResamplerBadMirrorAxis},
      {false, false, 1, 4, 0, kResamplerOk},         {false, false, 4, 1, 1, kResamplerOk},
  };
  for (auto op : {MirrorImage3ch, MirrorImage4b}) {
    for (const MirrorCase& m : mirrors) {
      TestImage out(8, 8, 4);
      EXPECT_EQ(op(m.nullSrc ? nullptr : src.row0(), 32, m.nullDst ? nullptr : out.row0(), 32, m.w, m.h, m.axis),
                m.status)
          << m.w << "x" << m.h << " axis " << m.axis;
    }
  }
  // Every resize above was refused, so the destination they shared must still hold only the fill
  // byte.
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, kUntouched);
}

// Random sizes, regions, factors and centres: every read and write stays inside the images
// (the AddressSanitizer build checks), and a failed call writes nothing.
TEST(Front, RandomRequestsStayInsideTheImages) {
  // The fixed seed makes the generator produce the same sequence on every run.
  std::mt19937 rng(2024);
  // Both ends are included: pick(0, 3) can return 0, 1, 2 or 3.
  auto pick = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % (hi - lo + 1)); };
  const double factors[] = {0.01, 0.07, 1.0 / 93, 0.3, 0.5, 2.0 / 3, 0.99, 1.0, 1.01, 1.5, 2.0, 3.7};
  const int32_t methods[] = {kResizeNearest, kResizeLinear, kResizeCubic, kResizeSuper, kResizeLanczos};
  for (int n = 0; n < 400; ++n) {
    const int32_t channels = std::array<int32_t, 3>{1, 3, 4}[rng() % 3];
    TestImage src(pick(1, 40), pick(1, 40), channels, pick(0, 3), rng() & 1);
    src.FillRandom(n);
    // The region starts inside the source but may be up to 45 pixels wide or high, so it often
    // runs past the edge and has to be clipped.
    const ResamplerRoi roi = {pick(0, src.width - 1), pick(0, src.height - 1), pick(1, 45), pick(1, 45)};
    TestImage dst(pick(1, 50), pick(1, 50), channels, pick(0, 2), rng() & 1);
    dst.Fill(kUntouched);
    // The 12 must match the length of the factor list, as the 5 below must match the list of
    // methods.
    const double xf = factors[rng() % 12], yf = factors[rng() % 12];
    const int32_t method = methods[rng() % 5];
    ResamplerStatus s;
    if (channels == 4 && (rng() & 1)) {
      // Centres from -10 to just under 51 can lie well outside the destination, which covers
      // scaled regions that are cut off or miss it entirely.
      const double cx = pick(-10, 50) + (rng() % 100) / 100.0, cy = pick(-10, 50) + (rng() % 100) / 100.0;
      s = ResizeCentered4ch(src.row0(), src.width, src.height, src.step(), roi, dst.row0(), dst.step(), dst.width,
                            dst.height, xf, yf, cx, cy, method);
    } else {
      auto op = channels == 4 ? ResizeImage4ch : channels == 3 ? ResizeImage3ch : ResizePlane;
      s = op(src.row0(), src.width, src.height, src.step(), roi, dst.row0(), dst.step(), dst.width, dst.height, xf,
             yf, method);
    }
    // Enlarging with super sampling is the only combination drawn here that may be refused for its
    // interpolation.
    const bool enlargingSuper = method == kResizeSuper && (xf > 1 || yf > 1);
    // Small outputs, regions that miss the image and the case above are legitimate refusals; any
    // other status, such as a null pointer or a bad factor, fails. The whole destination, padding
    // included, must then be untouched.
    if (s != kResamplerOk) {
      EXPECT_TRUE(s == kResamplerDestinationTooSmall || s == kResamplerBadSize || s == kResamplerRoiOutsideImage ||
                  (enlargingSuper && s == kResamplerBadInterpolation))
          << s;
      for (uint8_t b : dst.bytes) ASSERT_EQ(b, kUntouched);
    }
  }
}

// Allocator that always fails, to reach the out-of-memory path on demand.
void* NoMemory(size_t) { return nullptr; }

TEST(Front, NoMemoryWritesNothing) {
  TestImage src(9, 9, 4), dst(9, 9, 4);
  dst.Fill(kUntouched);
  ResamplerSetMemoryFunctions(NoMemory, nullptr);
  // The factor of 0.9 is a reduction, so super sampling accepts the request too and all five
  // methods get as far as asking for memory.
  for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos, kResizeSuper}) {
    EXPECT_EQ(ResizeImage4ch(src.row0(), 9, 9, 36, {0, 0, 9, 9}, dst.row0(), 36, 9, 9, 0.9, 0.9, method),
              kResamplerNoMemory);
  }
  // Takes the failing allocator out again before other tests run.
  ResamplerSetMemoryFunctions(nullptr, nullptr);
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, kUntouched);
}

}  // namespace
