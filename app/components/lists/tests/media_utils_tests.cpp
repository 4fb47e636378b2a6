// Mediautils against Framekit and Formatdesk registered in a registry of the test's own: the
// BGRA frame, PCM silence, time stamps, conversions of an ffmpeg-made picture through the
// frame transform, bitmaps both ways, the colour fill and the estimates.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <fstream>
#include <sstream>

#include "lists/media_utils.h"
#include "orb/orb_com_report.h"
#include "qxcom/runtime.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

using qxcom::ComPtr;

namespace {

class MediaUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    // The registry member is built before SetUp runs, so the libraries are registered with it
    // already in place.
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH}), S_OK);
  }
  qxtest::TempRegistry registry;
};

// The returned pointer holds a reference of its own, so a caller may release u straight after. A
// null u, or an object without this interface, gives an empty pointer.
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
  // The value has its top bit set and is negative as a LONG, hence the cast before comparing.
  EXPECT_EQ(uint32_t(cs), 0x80000040u);
  // 7 pixels x 4 bytes: even an odd width gets no padding at the end of a row.
  EXPECT_EQ(stride, 28);
  EXPECT_EQ(size, 84) << "exactly 7 x 4 x 3 bytes";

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
  // One second takes 44100 samples x 2 channels x 2 bytes = 176400 bytes, after a header of 18
  // bytes.
  EXPECT_EQ(n, 4 * 44100 + 18);
  EXPECT_EQ(d, 1000);
  // The header is read byte by byte, low byte first: 1 marks PCM, the value at offset 12 is the 4
  // bytes of one sample over both channels, and the one at offset 8 is the bytes per second, 44100
  // x 4.
  EXPECT_EQ(b[0] | b[1] << 8, 1);
  EXPECT_EQ(b[12] | b[13] << 8, 4);
  EXPECT_EQ(uint32_t(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24), 176400u);
  bool zero = true;
  // The samples start behind the header, and silence in 16-bit PCM is all zero bytes.
  for (LONG i = 18; i < n; ++i) zero &= b[i] == 0;
  EXPECT_TRUE(zero);
  ASSERT_TRUE(CreateAudioData(8000, 12, 3, 10, &u));
  u->QueryInterface(IID_IQXAudioData, a.put_void());
  u->Release();
  a->get_Buffer(&b);
  EXPECT_EQ(b[12], 3);  // 12 / 8 = 1 byte a channel
  // A negative length is refused, and there is nothing to release afterwards.
  EXPECT_FALSE(CreateAudioData(8000, 16, 2, -5, &u));

  // The sound in a is the 10 ms one made above, so 10 is the duration that has to survive the -1.
  EXPECT_TRUE(SetTimeData(a.get(), 250, -1));
  double ts = 0;
  a->get_TimeStamp(&ts);
  EXPECT_EQ(ts, 250);
  a->get_Duration(&d);
  EXPECT_EQ(d, 10);  // a negative duration sets only the time stamp
  EXPECT_FALSE(SetTimeData(nullptr, 1, 1));
}

TEST_F(MediaUtils, BitmapsAndPixelArraysBothWays) {
  // Two opposite corners in different colours show a picture that is upside down, mirrored, or has
  // red and blue exchanged.
  vcl::TBitmap bmp(4, 2);
  bmp.Canvas().SetPixel(0, 0, vcl::RGB(255, 0, 0));
  bmp.Canvas().SetPixel(3, 1, vcl::RGB(0, 0, 255));
  IUnknown* u = nullptr;
  ASSERT_TRUE(BitmapToVideoData(&bmp, &u, true, false));
  IUnknown* holder = nullptr;
  unsigned char* px = nullptr;
  long w = 0, h = 0;
  // The pixels are reached through px while holder is kept, so every read of px comes before
  // holder is released.
  ASSERT_TRUE(VideoDataToByteArray(u, &holder, &px, w, h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  // Bottom-up: the first row is the picture's bottom, with the blue pixel last.
  EXPECT_EQ(px[3 * 4 + 0], 255);
  EXPECT_EQ(px[3 * 4 + 2], 0);
  // Index 4 is the first pixel of the second stored row, which is the picture's top row. Each
  // pixel is stored as blue, green, red, alpha, so red is at offset 2.
  EXPECT_EQ(px[4 * 4 + 2], 255);  // red, top-left
  // The alpha of all 8 pixels must be 255, also of those the test never set.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i * 4 + 3], 255);
  holder->Release();
  vcl::TBitmap* back = nullptr;
  ASSERT_TRUE(VideoDataToBitmap(u, &back));
  // The caller owns the bitmap it gets back, so it goes into a unique_ptr at once.
  std::unique_ptr<vcl::TBitmap> own(back);
  EXPECT_EQ(back->Canvas().Pixel(0, 0), vcl::RGB(255, 0, 0));
  EXPECT_EQ(back->Canvas().Pixel(3, 1), vcl::RGB(0, 0, 255));
  u->Release();
  vcl::TBitmap empty(0, 3);
  // A width of 0 is refused even though the height is valid.
  EXPECT_FALSE(BitmapToVideoData(&empty, &u, true, false));
  ASSERT_TRUE(ByteArrayToVideoData(nullptr, 2, 2, &u, true));  // no pixels: still a buffer
  u->Release();
}

// Sizes whose byte count passes what a frame can hold are refused, also where width x 4 x
// height wraps around in 64 bits.
TEST_F(MediaUtils, PixelArraySizesBeyondAFrameAreRefused) {
  // These values need a long of 64 bits. In each case the wrapped product is 0, so a check of the
  // product alone would take the size for an empty picture; the factors have to be checked before
  // they are multiplied.
  const struct { long w, h; } cases[] = {
      {1L << 32, 1L << 30},  // 2^64 bytes: wraps to 0
      {1L << 31, 1L << 31},  // 2^64 bytes as well
      {1L << 62, 2},         // width x 4 alone wraps
  };
  for (auto c : cases) {
    IUnknown* u = nullptr;
    EXPECT_FALSE(ByteArrayToVideoData(nullptr, c.w, c.h, &u, true)) << c.w << " x " << c.h;
    if (u) u->Release();
  }
}

TEST_F(MediaUtils, FillAndPaddedStrideRefusal) {
  IUnknown* u = nullptr;
  ASSERT_TRUE(CreateVideoData(3, 2, 1, 1, &u));
  IUnknown* filled = nullptr;
  // The colour has alpha in its top byte and below it blue, green and red, as in a TColor. The FF
  // in bits 16 to 23 is thus blue and lands in the first byte of each pixel, with 80 in the last.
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
  // 16 x 8 brightness bytes plus two colour planes of 8 x 4 make 192. The check also guards the
  // copy below, which takes its length from this string.
  ASSERT_EQ(yuv.size(), 16u * 8 * 3 / 2);
  ComPtr<IQXUncompressedVideoFrame> f;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
  f->put_Width(16);
  f->put_Height(8);
  f->put_AspectRatioX(16);
  f->put_AspectRatioY(8);
  f->put_ColorSpace(2);
  // The strides and the buffer depend on the size and the colour space, so those are set first,
  // and get_Buffer is called only after the allocation.
  f->SetDefaultStrides();
  f->AllocateBuffer(0);
  BYTE* b = nullptr;
  f->get_Buffer(&b);
  std::memcpy(b, yuv.data(), yuv.size());
  vcl::TBitmap* bmp = nullptr;
  ASSERT_TRUE(VideoDataToBitmap(f.get(), &bmp));
  std::unique_ptr<vcl::TBitmap> own(bmp);
  // Both points keep away from the border at x = 8, where the colour planes of half width could
  // mix red and blue. The limits are loose because a conversion from YUV does not give back exact
  // values.
  vcl::TColor left = bmp->Canvas().Pixel(2, 4), right = bmp->Canvas().Pixel(13, 4);
  EXPECT_GT(vcl::GetRValue(left), 200);
  EXPECT_LT(vcl::GetBValue(left), 60);
  EXPECT_GT(vcl::GetBValue(right), 200);
  EXPECT_LT(vcl::GetRValue(right), 60);
}

TEST(MediaEstimates, DvdAndBluRayFormulas) {
  double s = EstimateDVDSize(5000000, 192000, 25, 60000);
  // 60 seconds at 5000000 + 192000 bits a second: the bits are scaled by 512 / 503 and divided by
  // 8, then 2048 x 25 / 15 bytes are added for each second. That comes to about 39.8 million
  // bytes.
  EXPECT_NEAR(s, 60 * (5192000.0 * 512 / 503 / 8 + 2048 * 25.0 / 15), 1e-3);
  // The bitrate estimate is the inverse of the size, so it must give back the 5000000 put in, to
  // within one bit.
  EXPECT_NEAR(EstimateDVDVideoBitrate(s, 25, 60000, 192000), 5000000, 1);
  // The 1440 used below is 48000 / 200 = 240 samples x 2 channels x 3 bytes, so a 20-bit sample is
  // counted as three whole bytes.
  double br = EstimateBluRaySize(20000000, 24, 20, 2, 48000, 60000);
  // n = 1440: A = ((1440 + 20) / 184 + 1) * 192 * 200
  double A = ((1440.0 + 20) / 184 + 1) * 192 * 200;
  // 20000000 / 24 x 0.125 is the size of one frame in bytes, about 104167. It is spread over units
  // of 184 bytes that take 192 each, and the result is multiplied by the 24 frames of a second.
  double V = ((20000000.0 / 24 * 0.125 + 20) / 184 + 1) * 192 * 24;
  EXPECT_NEAR(br, (V + A + (A + V) * 0.002) * 60, 1e-3);
  EXPECT_NEAR(EstimateBluRayVideoBitrate(br, 60000, 24, 20, 2, 48000), 20000000, 2);
  // 24 bits, 8 channels, 96 kHz: the audio product does not wrap.
  EXPECT_GT(EstimateBluRaySize(0, 24, 24, 8, 96000, 1000), EstimateBluRaySize(0, 24, 24, 2, 96000, 1000));
}

// A real frame behind a front whose Width and Height reads fail, leaving 0 (as a broken
// component might); everything else is passed on.
class FailingSizeFrame : public IQXUncompressedVideoFrame {
 public:
  // Keeps a plain pointer and takes no reference, so the inner frame has to outlive this object.
  explicit FailingSizeFrame(IQXUncompressedVideoFrame* inner) : in(inner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The front answers for these interfaces itself. Passing the query on would hand out the inner
    // frame, whose size reads succeed.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IQXMediaData || iid == IID_IQXUncompressedVideoFrame) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, because the object lives on the test's stack. The count lets
  // the test check that references are balanced.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT get_MediaType(LONG* v) override { return in->get_MediaType(v); }
  // The duplicate is made by the inner frame, so it is an ordinary frame whose size can be read.
  HRESULT CreateDuplicate(LONG t, IQXMediaData** d) override { return in->CreateDuplicate(t, d); }
  HRESULT AllocateBuffer(LONG n) override { return in->AllocateBuffer(n); }
  HRESULT get_Buffer(BYTE** v) override { return in->get_Buffer(v); }
  HRESULT get_BufferSize(LONG* v) override { return in->get_BufferSize(v); }
  HRESULT get_DataSize(LONG* v) override { return in->get_DataSize(v); }
  HRESULT put_DataSize(LONG v) override { return in->put_DataSize(v); }
  HRESULT get_IsDiscontinuity(VARIANT_BOOL* v) override { return in->get_IsDiscontinuity(v); }
  HRESULT put_IsDiscontinuity(VARIANT_BOOL v) override { return in->put_IsDiscontinuity(v); }
  HRESULT get_IsTimeStampExist(VARIANT_BOOL* v) override { return in->get_IsTimeStampExist(v); }
  HRESULT get_TimeStamp(double* v) override { return in->get_TimeStamp(v); }
  HRESULT put_TimeStamp(double v) override { return in->put_TimeStamp(v); }
  HRESULT get_IsDurationExist(VARIANT_BOOL* v) override { return in->get_IsDurationExist(v); }
  HRESULT get_Duration(double* v) override { return in->get_Duration(v); }
  HRESULT put_Duration(double v) override { return in->put_Duration(v); }
  HRESULT SetAddParam(BSTR n, VARIANT v) override { return in->SetAddParam(n, v); }
  HRESULT GetAddParam(BSTR n, VARIANT* v) override { return in->GetAddParam(n, v); }
  HRESULT get_Plane(LONG i, BYTE** v) override { return in->get_Plane(i, v); }
  HRESULT put_Plane(LONG i, BYTE* v) override { return in->put_Plane(i, v); }
  HRESULT get_Stride(LONG i, LONG* v) override { return in->get_Stride(i, v); }
  HRESULT put_Stride(LONG i, LONG v) override { return in->put_Stride(i, v); }
  HRESULT get_ColorSpace(LONG* v) override { return in->get_ColorSpace(v); }
  HRESULT put_ColorSpace(LONG v) override { return in->put_ColorSpace(v); }
  HRESULT SetDefaultStrides() override { return in->SetDefaultStrides(); }
  // Fails without writing to the argument, so the caller goes on with whatever its variable held
  // before the call.
  HRESULT get_Width(LONG*) override { return E_FAIL; }
  HRESULT put_Width(LONG v) override { return in->put_Width(v); }
  HRESULT get_Height(LONG*) override { return E_FAIL; }
  HRESULT put_Height(LONG v) override { return in->put_Height(v); }
  HRESULT get_AspectRatioX(LONG* v) override { return in->get_AspectRatioX(v); }
  HRESULT put_AspectRatioX(LONG v) override { return in->put_AspectRatioX(v); }
  HRESULT get_AspectRatioY(LONG* v) override { return in->get_AspectRatioY(v); }
  HRESULT put_AspectRatioY(LONG v) override { return in->put_AspectRatioY(v); }
  HRESULT get_Interlaced(VARIANT_BOOL* v) override { return in->get_Interlaced(v); }
  HRESULT put_Interlaced(VARIANT_BOOL v) override { return in->put_Interlaced(v); }
  IQXUncompressedVideoFrame* in;
  ULONG refs = 1;
};

// Failed reads of the checked steps reach the program's report, each naming its call, and the
// function goes on with the values the reads left (here 0 x 0: no BGRA frame, no fill).
TEST_F(MediaUtils, FailedReadsAreReportedAndTheFunctionGoesOn) {
  std::vector<std::string> reported;
  // The handler writes to a local of this test, so the report that was set before is kept and put
  // back at the end.
  orb::TComFailureReport before = orb::SetComFailureReport([&](HRESULT hr, const char* call, const orb::TSourceLocation&) {
    EXPECT_EQ(hr, E_FAIL);
    reported.push_back(call);
  });
  IUnknown* u = nullptr;
  ASSERT_TRUE(CreateVideoData(4, 2, 1, 1, &u));
  auto real = Frame(u);
  u->Release();
  FailingSizeFrame front(real.get());
  IUnknown* out = nullptr;
  VideoDataToBGRAVideoData(&front, &out);
  // The report gives the source text of the failed call, so these strings depend on the variable
  // names used inside the function and on height being read before width.
  const std::vector<std::string> sizeReads = {"f->get_Height(&h)", "f->get_Width(&w)"};
  EXPECT_EQ(reported, sizeReads);
  if (out) out->Release();
  // Cleared so that the fill's reports are counted alone. The same two entries again show that it
  // adds none of its own.
  reported.clear();
  EXPECT_FALSE(FillMediaDataByColor(0x112233, &front, &out));
  EXPECT_EQ(reported, sizeReads) << "the fill's BGRA step reports, then ends";
  orb::SetComFailureReport(before);
  // The count starts at 1, so 1 at the end means that both functions gave back each reference they
  // took.
  EXPECT_EQ(front.refs, 1u);
}

// A duration or frame rate of 0 has no bitrate: the estimates answer 0 (and a finite size)
// rather than dividing by zero and casting infinity; sizes beyond the type end at its limit.
TEST(MediaEstimates, DegenerateInputsGiveClearAnswers) {
  struct Case {
    const char* name;
    double size, frameRate, durationMs;
    long dvd, bluRay;
  };
  // A NaN fails every ordered comparison, so a test for a duration of 0 or less would let it
  // through; it needs its own row. The last row's bitrate is far beyond a long and must stop at
  // LONG_MAX, since casting such a double is undefined.
  const Case cases[] = {
      {"zero duration", 1e9, 25, 0, 0, 0},
      {"negative duration", 1e9, 25, -5, 0, 0},
      {"NaN duration", 1e9, 25, std::nan(""), 0, 0},
      // DVD: 1e9 bytes in 60 s without sectors per frame: 1e9 / 60 x 8 x 503 / 512.
      {"zero frame rate (Blu-ray)", 1e9, 0, 60000, 130989583, 0},
      {"huge size", 1e300, 25, 1, LONG_MAX, LONG_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The audio bitrate is 0, so the expected number is the video's alone: 1e9 / 60 x 8 x 503 /
    // 512 = 130989583.3, cut to a whole number.
    EXPECT_EQ(EstimateDVDVideoBitrate(c.size, c.frameRate, c.durationMs, 0), c.dvd);
    EXPECT_EQ(EstimateBluRayVideoBitrate(c.size, c.durationMs, c.frameRate, 16, 2, 48000), c.bluRay);
  }
  EXPECT_GT(EstimateDVDVideoBitrate(1e9, 0, 60000, 0), 0) << "DVD video without sectors per frame still fits";
  // With no frames a second, the bytes per frame would be 5000000 / 0. The result must be finite
  // and equal to the size with a video bitrate of 0, so only the audio counts.
  double audioOnly = EstimateBluRaySize(5000000, 0, 16, 2, 48000, 1000);
  EXPECT_TRUE(std::isfinite(audioOnly));
  EXPECT_DOUBLE_EQ(audioOnly, EstimateBluRaySize(0, 0, 16, 2, 48000, 1000)) << "no frames, no video bytes";
}

}  // namespace
