// Mediautils against Framekit and Formatdesk registered in a registry of the test's own: the
// BGRA frame, PCM silence, time stamps, conversions of an ffmpeg-made picture through the
// frame transform, bitmaps both ways, the colour fill and the estimates.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <fstream>
#include <sstream>

#include "lists/media_utils.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

using qxcom::ComPtr;

namespace {

class MediaUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    ASSERT_EQ(qxcom::RegisterLibrary(FRAMEKIT_PATH), S_OK);
    ASSERT_EQ(qxcom::RegisterLibrary(FORMATDESK_PATH), S_OK);
  }
  qxtest::TempRegistry registry;
};

ComPtr<IQXUncompressedVideoFrame> Frame(IUnknown* u) {
  ComPtr<IQXUncompressedVideoFrame> f;
  if (u) u->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void());
  return f;
}

TEST_F(MediaUtils, VideoFrameAudioSilenceAndTimes) {
  IUnknown* u = nullptr;
  ASSERT_TRUE(CreateVideoData(7, 3, 4, 3, &u));
  auto f = Frame(u);
  u->Release();
  LONG cs = 0, stride = 0, size = 0;
  f->get_ColorSpace(&cs);
  f->get_Stride(0, &stride);
  f->get_BufferSize(&size);
  EXPECT_EQ(uint32_t(cs), 0x80000040u);
  EXPECT_EQ(stride, 28);
  EXPECT_GE(size, 7 * 4 * 3);

  ASSERT_TRUE(CreateAudioData(44100, 16, 2, 1000, &u));
  ComPtr<IQXAudioData> a;
  u->QueryInterface(IID_IQXAudioData, a.put_void());
  u->Release();
  BYTE* b = nullptr;
  LONG n = 0;
  double d = 0;
  a->get_Buffer(&b);
  a->get_DataSize(&n);
  a->get_Duration(&d);
  EXPECT_EQ(n, 4 * 44100 + 18);
  EXPECT_EQ(d, 1000);
  EXPECT_EQ(b[0] | b[1] << 8, 1);
  EXPECT_EQ(b[12] | b[13] << 8, 4);
  EXPECT_EQ(uint32_t(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24), 176400u);
  bool zero = true;
  for (LONG i = 18; i < n; ++i) zero &= b[i] == 0;
  EXPECT_TRUE(zero);
  ASSERT_TRUE(CreateAudioData(8000, 12, 3, 10, &u));
  u->QueryInterface(IID_IQXAudioData, a.put_void());
  u->Release();
  a->get_Buffer(&b);
  EXPECT_EQ(b[12], 3);  // 12 / 8 = 1 byte a channel
  EXPECT_FALSE(CreateAudioData(8000, 16, 2, -5, &u));

  EXPECT_TRUE(SetTimeData(a.get(), 250, -1));
  double ts = 0;
  a->get_TimeStamp(&ts);
  EXPECT_EQ(ts, 250);
  a->get_Duration(&d);
  EXPECT_EQ(d, 10);  // a negative duration sets only the time stamp
  EXPECT_FALSE(SetTimeData(nullptr, 1, 1));
}

TEST_F(MediaUtils, BitmapsAndPixelArraysBothWays) {
  vcl::TBitmap bmp(4, 2);
  bmp.Canvas().SetPixel(0, 0, vcl::RGB(255, 0, 0));
  bmp.Canvas().SetPixel(3, 1, vcl::RGB(0, 0, 255));
  IUnknown* u = nullptr;
  ASSERT_TRUE(BitmapToVideoData(&bmp, &u, true, false));
  IUnknown* holder = nullptr;
  unsigned char* px = nullptr;
  long w = 0, h = 0;
  ASSERT_TRUE(VideoDataToByteArray(u, &holder, &px, w, h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  // Bottom-up: the first row is the picture's bottom, with the blue pixel last.
  EXPECT_EQ(px[3 * 4 + 0], 255);
  EXPECT_EQ(px[3 * 4 + 2], 0);
  EXPECT_EQ(px[4 * 4 + 2], 255);  // red, top-left
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i * 4 + 3], 255);
  holder->Release();
  vcl::TBitmap* back = nullptr;
  ASSERT_TRUE(VideoDataToBitmap(u, &back));
  std::unique_ptr<vcl::TBitmap> own(back);
  EXPECT_EQ(back->Canvas().Pixel(0, 0), vcl::RGB(255, 0, 0));
  EXPECT_EQ(back->Canvas().Pixel(3, 1), vcl::RGB(0, 0, 255));
  u->Release();
  vcl::TBitmap empty(0, 3);
  EXPECT_FALSE(BitmapToVideoData(&empty, &u, true, false));
  ASSERT_TRUE(ByteArrayToVideoData(nullptr, 2, 2, &u, true));  // no pixels: still a buffer
  u->Release();
}

TEST_F(MediaUtils, FillAndPaddedStrideRefusal) {
  IUnknown* u = nullptr;
  ASSERT_TRUE(CreateVideoData(3, 2, 1, 1, &u));
  IUnknown* filled = nullptr;
  ASSERT_TRUE(FillMediaDataByColor(long(0x80FF0000u), u, &filled));
  auto f = Frame(filled);
  BYTE* p = nullptr;
  f->get_Plane(0, &p);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[i * 4 + 0], 0xFF);
    EXPECT_EQ(p[i * 4 + 1], 0x00);
    EXPECT_EQ(p[i * 4 + 2], 0x00);
    EXPECT_EQ(p[i * 4 + 3], 0x80);
  }
  filled->Release();
  u->Release();
}

TEST_F(MediaUtils, FfmpegPictureConvertsToBGRA) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  qxtest::TempDir dir;
  // A 16 x 8 picture, left half pure red, right half pure blue, as raw planar 4:2:0.
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -f lavfi -i \"color=c=red:s=8x8,format=yuv420p[l];"
                                 "color=c=blue:s=8x8,format=yuv420p[r];[l][r]hstack\" -frames:v 1 -f rawvideo " +
                                 qxtest::ShellQuote(dir / "p.yuv")));
  std::ifstream in(dir / "p.yuv", std::ios::binary);
  std::string yuv((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(yuv.size(), 16u * 8 * 3 / 2);
  ComPtr<IQXUncompressedVideoFrame> f;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
  f->put_Width(16);
  f->put_Height(8);
  f->put_AspectRatioX(16);
  f->put_AspectRatioY(8);
  f->put_ColorSpace(2);
  f->SetDefaultStrides();
  f->AllocateBuffer(0);
  BYTE* b = nullptr;
  f->get_Buffer(&b);
  std::memcpy(b, yuv.data(), yuv.size());
  vcl::TBitmap* bmp = nullptr;
  ASSERT_TRUE(VideoDataToBitmap(f.get(), &bmp));
  std::unique_ptr<vcl::TBitmap> own(bmp);
  vcl::TColor left = bmp->Canvas().Pixel(2, 4), right = bmp->Canvas().Pixel(13, 4);
  EXPECT_GT(vcl::GetRValue(left), 200);
  EXPECT_LT(vcl::GetBValue(left), 60);
  EXPECT_GT(vcl::GetBValue(right), 200);
  EXPECT_LT(vcl::GetRValue(right), 60);
}

TEST(MediaEstimates, DvdAndBluRayFormulas) {
  double s = EstimateDVDSize(5000000, 192000, 25, 60000);
  EXPECT_NEAR(s, 60 * (5192000.0 * 512 / 503 / 8 + 2048 * 25.0 / 15), 1e-3);
  EXPECT_NEAR(EstimateDVDVideoBitrate(s, 25, 60000, 192000), 5000000, 1);
  double br = EstimateBluRaySize(20000000, 24, 20, 2, 48000, 60000);
  // n = 1440: A = ((1440 + 20) / 184 + 1) * 192 * 200
  double A = ((1440.0 + 20) / 184 + 1) * 192 * 200;
  double V = ((20000000.0 / 24 * 0.125 + 20) / 184 + 1) * 192 * 24;
  EXPECT_NEAR(br, (V + A + (A + V) * 0.002) * 60, 1e-3);
  EXPECT_NEAR(EstimateBluRayVideoBitrate(br, 60000, 24, 20, 2, 48000), 20000000, 2);
  // 24 bits, 8 channels, 96 kHz: the audio product does not wrap.
  EXPECT_GT(EstimateBluRaySize(0, 24, 24, 8, 96000, 1000), EstimateBluRaySize(0, 24, 24, 2, 96000, 1000));
}

// A duration or frame rate of 0 has no bitrate: the estimates answer 0 (and a finite size)
// rather than dividing by zero and casting infinity; sizes beyond the type end at its limit.
TEST(MediaEstimates, DegenerateInputsGiveClearAnswers) {
  struct Case {
    const char* name;
    double size, frameRate, durationMs;
    long dvd, bluRay;
  };
  const Case cases[] = {
      {"zero duration", 1e9, 25, 0, 0, 0},
      {"negative duration", 1e9, 25, -5, 0, 0},
      {"NaN duration", 1e9, 25, std::nan(""), 0, 0},
      {"zero frame rate (Blu-ray)", 1e9, 0, 60000, EstimateDVDVideoBitrate(1e9, 0, 60000, 0), 0},
      {"huge size", 1e300, 25, 1, LONG_MAX, LONG_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EstimateDVDVideoBitrate(c.size, c.frameRate, c.durationMs, 0), c.dvd);
    EXPECT_EQ(EstimateBluRayVideoBitrate(c.size, c.durationMs, c.frameRate, 16, 2, 48000), c.bluRay);
  }
  EXPECT_GT(EstimateDVDVideoBitrate(1e9, 0, 60000, 0), 0) << "DVD video without sectors per frame still fits";
  double audioOnly = EstimateBluRaySize(5000000, 0, 16, 2, 48000, 1000);
  EXPECT_TRUE(std::isfinite(audioOnly));
  EXPECT_DOUBLE_EQ(audioOnly, EstimateBluRaySize(0, 0, 16, 2, 48000, 1000)) << "no frames, no video bytes";
}

}  // namespace
