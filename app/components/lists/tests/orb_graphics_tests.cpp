// Orbgraphics: colour arithmetic, pixel arrays and image arrays pixel by pixel, JPEG and PNG
// bytes (ffprobe judges the JPEG), and the refusals.
#include <gtest/gtest.h>

#include <climits>

#include <fstream>
#include <memory>

#include "lists/orb_graphics.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

using namespace OrbUTILS;
using vcl::RGB;

namespace {

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey.
std::unique_ptr<vcl::TBitmap> Picture() {
  auto b = std::make_unique<vcl::TBitmap>(3, 2);
  // All six colours differ, so a flipped row, a mirrored column or swapped red and blue shows up
  // as a mismatch in the tests that use it.
  const vcl::TColor px[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b->Canvas().SetPixel(x, y, px[y][x]);
  return b;
}

// Each channel moves on its own and stops at 0 and 255: with +20, 250 becomes 255 while 10 becomes
// 30; with -20, 10 becomes 0.
TEST(OrbGraphics, ColourArithmetic) {
  EXPECT_EQ(ColorChannelsChange(RGB(250, 10, 128), 20), RGB(255, 30, 148));
  EXPECT_EQ(ColorChannelsChange(RGB(250, 10, 128), -20), RGB(230, 0, 108));
  EXPECT_EQ(ColorChannelsChange(RGB(250, 10, 128), 0), RGB(250, 10, 128));
  EXPECT_EQ(ColorChannelsChange(RGB(250, 5, 60), 10, -10, 0), RGB(255, 0, 60));
  // The type's limits clamp like any other delta.
  EXPECT_EQ(ColorChannelsChange(RGB(200, 100, 50), LONG_MAX), RGB(255, 255, 255));
  EXPECT_EQ(ColorChannelsChange(RGB(200, 100, 50), LONG_MIN), RGB(0, 0, 0));
  // The three deltas go to red, green and blue in that order: 200 goes up to 255, 100 down to 0,
  // and 50 + 1 gives 51.
  EXPECT_EQ(ColorChannelsChange(RGB(200, 100, 50), LONG_MAX, LONG_MIN, 1), RGB(255, 0, 51));
  // Combining averages channel by channel and drops the fraction: 255 and 0 give 127, 1 and 0 give
  // 0.
  EXPECT_EQ(ColorChannelsCombine(RGB(255, 0, 1), RGB(0, 0, 0)), RGB(127, 0, 0));
  // A system colour is resolved to its RGB value before the arithmetic, so even a change of 0
  // returns the resolved colour and not the constant.
  vcl::TColor window = vcl::ColorToRGB(vcl::clWindow);
  EXPECT_EQ(ColorChannelsChange(vcl::clWindow, 0), window);
}

TEST(OrbGraphics, PixelArrayRunsBottomUpInBlueGreenRed) {
  vcl_testing::App();
  auto b = Picture();
  std::unique_ptr<unsigned char[]> a(BitmapToByteArray(b.get()));
  // Four bytes a pixel, the last always 255, make 3 x 2 x 4 = 24. The bottom row comes first, and
  // red, the first pixel of the top row, is stored as 0, 0, 255, 255 from index 12.
  const unsigned char expected[24] = {255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255,
                                      0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(a[i], expected[i]) << i;
  // A bitmap without pixels still yields an array, so a null result can't be used to detect an
  // empty picture.
  vcl::TBitmap empty(0, 4);
  std::unique_ptr<unsigned char[]> none(BitmapToByteArray(&empty));
  EXPECT_NE(none.get(), nullptr);
}

TEST(OrbGraphics, ImageArrayRoundTripAndSize) {
  vcl_testing::App();
  auto b = Picture();
  SAFEARRAY* sa = BitmapToSafeArray(b.get());
  ASSERT_NE(sa, nullptr);
  long w = 0, h = 0;
  ASSERT_TRUE(GetImageSize(sa, w, h));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  std::unique_ptr<unsigned char[]> a(BitmapToByteArray(b.get()));
  EXPECT_EQ(std::memcmp(sa->pvData, a.get(), 24), 0);
  std::unique_ptr<vcl::TBitmap> back(SafeArrayToBitmap(sa));
  ASSERT_NE(back, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back->Canvas().Pixel(x, y), b->Canvas().Pixel(x, y)) << x << "," << y;
  SafeArrayDestroy(sa);
  // One pixel wide: the width stays as the caller set it, and the bitmap is 0 wide.
  SAFEARRAY* thin = CreateImageSafeArray(1, 5);
  // 7 differs from the real width of 1, so a write to w would be noticed.
  w = 7;
  ASSERT_TRUE(GetImageSize(thin, w, h));
  EXPECT_EQ(w, 7);
  std::unique_ptr<vcl::TBitmap> zero(SafeArrayToBitmap(thin));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->Width(), 0);
  SafeArrayDestroy(thin);
  EXPECT_FALSE(GetImageSize(nullptr, w, h));
  EXPECT_EQ(SafeArrayToBitmap(nullptr), nullptr);
  // The element type is right here, but the array has one dimension where an image has three.
  SAFEARRAY* flat = SafeArrayCreateVector(VT_UI1, 0, 16);
  EXPECT_EQ(SafeArrayToBitmap(flat), nullptr);
  SafeArrayDestroy(flat);
  SAFEARRAYBOUND wrong[3] = {{2, 0}, {4, 0}, {4, 0}};  // pixels of 2 bytes
  SAFEARRAY* two = SafeArrayCreate(VT_UI1, 3, wrong);
  EXPECT_EQ(SafeArrayToBitmap(two), nullptr);
  SafeArrayDestroy(two);
}

TEST(OrbGraphics, PngIsExactAndJpegReadsBack) {
  vcl_testing::App();
  auto b = Picture();
  long size = 0;
  std::unique_ptr<unsigned char[]> png(BitmapToPNG(b.get(), size));
  ASSERT_GT(size, 8);
  EXPECT_EQ(std::memcmp(png.get(), "\x89PNG", 4), 0);
  std::unique_ptr<vcl::TBitmap> back(PNGToBitmap(png.get(), size));
  ASSERT_NE(back, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back->Canvas().Pixel(x, y), b->Canvas().Pixel(x, y));

  // JPEG is lossy, so a single flat colour is used and its channels are compared within 4 instead
  // of exactly.
  vcl::TBitmap grey(32, 16);
  grey.Canvas().Brush.Color = RGB(100, 150, 200);
  grey.Canvas().FillRect(vcl::Rect(0, 0, 32, 16));
  std::unique_ptr<unsigned char[]> jpg(BitmapToJpeg(&grey, size));
  ASSERT_GT(size, 2);
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  std::unique_ptr<vcl::TBitmap> decoded(JpegToBitmap(jpg.get(), size));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->Width(), 32);
  vcl::TColor c = decoded->Canvas().Pixel(16, 8);
  EXPECT_NEAR(vcl::GetRValue(c), 100, 4);
  EXPECT_NEAR(vcl::GetBValue(c), 200, 4);
  EXPECT_EQ(JpegToBitmap(png.get(), 10), nullptr);
  // size now holds the JPEG's length, because BitmapToJpeg overwrote the PNG's.
  EXPECT_EQ(PNGToBitmap(jpg.get(), size), nullptr);

  QXTEST_REQUIRE_TOOL("ffprobe");
  qxtest::TempDir dir;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // ffprobe opens the file.
  std::ofstream(dir / "p.jpg", std::ios::binary).write(reinterpret_cast<char*>(jpg.get()), size);
  std::string out = qxtest::OutputOf("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                     qxtest::ShellQuote(dir / "p.jpg"));
  // Trailing newlines are cut first. With empty output the search gives npos, and npos + 1 wraps
  // to 0, so an empty string is compared and the check fails without throwing.
  EXPECT_EQ(out.substr(0, out.find_last_not_of("\n") + 1), "mjpeg,32,16");
}

}  // namespace
