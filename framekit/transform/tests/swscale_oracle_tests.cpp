// The BT.601 conversions against FFmpeg's libswscale, which must agree within one step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "base_transform.h"

#if defined(FRAMEKIT_HAVE_SWSCALE)
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace framekit {
namespace {

#if defined(FRAMEKIT_HAVE_SWSCALE)

// Both are even, so every 2 x 2 block is whole and the chroma planes measure exactly 32 x 16.
constexpr int kW = 64, kH = 32;

// Converts with libswscale, same size, BT.601 studio range, its accurate full-chroma path.
void Swscale(AVPixelFormat from, const uint8_t* const src[3], const int srcStride[3], AVPixelFormat to,
             uint8_t* const dst[3], const int dstStride[3]) {
  // Source and destination sizes are equal, so scaling plays no part and only the colour
  // conversion is compared.
  SwsContext* ctx = sws_getContext(kW, kH, from, kW, kH, to, SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                   nullptr, nullptr);
  // A failed ASSERT returns from this helper only, which is why it returns void; the calling test
  // carries on and compares an output buffer that was not converted.
  ASSERT_NE(ctx, nullptr);
  const int* coef = sws_getCoefficients(SWS_CS_ITU601);
  // The two zero range arguments select studio range rather than full range; brightness 0 with
  // contrast and saturation 1 << 16 (1.0 in 16.16 fixed point) leaves the values unadjusted.
  ASSERT_GE(sws_setColorspaceDetails(ctx, coef, 0, coef, 0, 0, 1 << 16, 1 << 16), 0);
  sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
  sws_freeContext(ctx);
}

// Returns the largest absolute byte difference. A nonzero skipEvery ignores the last byte of each
// group: with 4, indices 3, 7, 11 and so on. The length of a drives the loop, so b must be at
// least as long.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int skipEvery = 0) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (skipEvery && i % skipEvery == static_cast<size_t>(skipEvery - 1)) continue;
    worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  return worst;
}

// Random studio-range Y under one chroma pair: libswscale interpolates chroma between
// neighbouring samples on this path, so uniform chroma keeps the comparison to the colour
// formulas themselves.
struct Yuv420 {
  std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), u = std::vector<uint8_t>(kW * kH / 4),
                       v = std::vector<uint8_t>(kW * kH / 4);
  Yuv420(uint8_t cu = 128, uint8_t cv = 128, uint32_t seed = 42) {
    std::mt19937 rng(seed);
    // The remainder is 0..219, so Y covers 16..235; the fixed seed makes every run use the same
    // picture.
    for (uint8_t& b : y) b = static_cast<uint8_t>(16 + rng() % 220);
    std::fill(u.begin(), u.end(), cu);
    std::fill(v.begin(), v.end(), cv);
  }
};

TEST(SwscaleOracle, Planar420ToBgr24AndBgrx32) {
  struct Case {
    ConvertRowsFn routine;
    AVPixelFormat fmt;
    int bpp;
  } cases[] = {{Planar420ToBgr24_Plain, AV_PIX_FMT_BGR24, 3}, {Planar420ToBgrx32_Plain, AV_PIX_FMT_BGR0, 4}};
  // Neutral chroma first, then the four corners of the 16..240 range, where the RGB results are
  // pushed into clamping, then some mixed pairs.
  const uint8_t chroma[][2] = {{128, 128}, {16, 240}, {240, 16}, {16, 16}, {240, 240}, {90, 239}, {200, 60}, {100, 150}};
  for (const auto& uv : chroma)
    for (const Case& c : cases) {
      Yuv420 in(uv[0], uv[1]);
      const uint8_t* src[3] = {in.y.data(), in.u.data(), in.v.data()};
      const int srcStride[3] = {kW, kW / 2, kW / 2};
      std::vector<uint8_t> ours(kW * kH * c.bpp), theirs(kW * kH * c.bpp);
      c.routine(ours.data(), kW * c.bpp, in.y.data(), in.u.data(), in.v.data(), kW, kW / 2, kW, kH, 0);
      uint8_t* dst[3] = {theirs.data(), nullptr, nullptr};
      const int dstStride[3] = {kW * c.bpp, 0, 0};
      Swscale(AV_PIX_FMT_YUV420P, src, srcStride, c.fmt, dst, dstStride);
      // For 4-byte pixels the fourth byte carries no colour and is left out of the comparison.
      EXPECT_LE(MaxDiff(ours, theirs, c.bpp == 4 ? 4 : 0), 1) << c.bpp << " U " << int(uv[0]) << " V " << int(uv[1]);
    }
}

TEST(SwscaleOracle, Bgr24AndBgrx32ToPlanar420) {
  // Every 2 x 2 block one colour, so that averaging and point sampling of chroma agree.
  std::mt19937 rng(7);
  std::vector<uint8_t> bgrx(kW * kH * 4), bgr(kW * kH * 3);
  for (int r = 0; r < kH; r += 2)
    for (int x = 0; x < kW; x += 2) {
      const uint8_t c[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          for (int k = 0; k < 3; ++k) {
            // The fourth byte is not written and keeps its initial 0. Example: r = 2, dy = 1, x =
            // 4, dx = 1 gives pixel 3 * 64 + 5 = 197, so bytes 788..790 here and 591..593 in the
            // 3-byte image.
            bgrx[((r + dy) * kW + x + dx) * 4 + k] = c[k];
            bgr[((r + dy) * kW + x + dx) * 3 + k] = c[k];
          }
    }
  struct Case {
    ConvertRowsFn routine;
    const std::vector<uint8_t>* image;
    AVPixelFormat fmt;
    int bpp;
  } cases[] = {{Bgr24ToPlanar420_Plain, &bgr, AV_PIX_FMT_BGR24, 3}, {Bgrx32ToPlanar420_Plain, &bgrx, AV_PIX_FMT_BGR0, 4}};
  for (const Case& c : cases) {
    // Used here only as correctly sized output planes; the conversions overwrite their initial
    // contents.
    Yuv420 ours, theirs;
    // The shared routine signature takes the packed image first through a non-const pointer in
    // both directions, so the source needs a const_cast here.
    c.routine(const_cast<uint8_t*>(c.image->data()), kW * c.bpp, ours.y.data(), ours.u.data(), ours.v.data(), kW,
              kW / 2, kW, kH, 0);
    const uint8_t* src[3] = {c.image->data(), nullptr, nullptr};
    const int srcStride[3] = {kW * c.bpp, 0, 0};
    uint8_t* dst[3] = {theirs.y.data(), theirs.u.data(), theirs.v.data()};
    const int dstStride[3] = {kW, kW / 2, kW / 2};
    Swscale(c.fmt, src, srcStride, AV_PIX_FMT_YUV420P, dst, dstStride);
    EXPECT_LE(MaxDiff(ours.y, theirs.y), 1) << c.bpp;
    EXPECT_LE(MaxDiff(ours.u, theirs.u), 1) << c.bpp;
    EXPECT_LE(MaxDiff(ours.v, theirs.v), 1) << c.bpp;
  }
}

#else

// Without the library the suite still reports one skipped test, so the absent comparison shows up
// in the results.
TEST(SwscaleOracle, NotAvailable) { GTEST_SKIP() << "libswscale was not found at configure time"; }

#endif

}  // namespace
}  // namespace framekit
