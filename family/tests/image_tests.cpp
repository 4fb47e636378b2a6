// The image file and the image painter, through the registry.
#include <algorithm>

#include "family_test_support.h"
#include "qxtest/frames.h"
#include "qxtest/jpeg.h"

using qxtest::Pixel;
using qxtest::ShellQuote;
using qxcom::ComPtr;

namespace {

// Loads generated picture files and paints solid frames through COM objects created by CLSID, then
// checks the results pixel by pixel. Load and Solid both hand back a frame whose bytes the tests
// read through Pixel, in the order B, G, R, A. The loading tests write their files into dir_
// first; the painter test works on frames in memory and depends on the order StartMedia, draw,
// EndMedia.
class Image : public familytest::FamilyTest {
 protected:
  // A refused file still returns S_OK from LoadImage2: the verdict is in *ok and in whether the
  // returned pointer is null. The checks are EXPECT because gtest's ASSERT macros cannot be used
  // in a function that returns a value.
  static ComPtr<IQXUncompressedVideoFrame> Load(const std::string& path, VARIANT_BOOL* ok) {
    ComPtr<IImageFile3> file;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CImageFile3, &file), S_OK);
    ComPtr<IUnknown> picture;
    EXPECT_EQ(file->LoadImage2(qxcom::Bstr::FromUtf8(path).get(), picture.put(), ok), S_OK);
    return picture.As<IQXUncompressedVideoFrame>();
  }
  static ComPtr<IQXUncompressedVideoFrame> Solid(int w, int h, BYTE b, BYTE g, BYTE r) {
    ComPtr<IQXUncompressedVideoFrame> f;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
    f->put_Width(w);
    f->put_Height(h);
    // The same value the loading test expects of a decoded frame, so both kinds have four bytes a
    // pixel.
    f->put_ColorSpace(64);
    f->SetDefaultStrides();
    f->AllocateBuffer(-1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BYTE* px = Pixel(f.get(), x, y);
        px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
      }
    return f;
  }
  qxtest::TempDir dir_;
};

TEST_F(Image, LoadsBmpJpegAndPngIntoFourBytePixels) {
  QXTEST_REQUIRE(familytest::HaveFfmpeg(), "ffmpeg/ffprobe");
  struct Row {
    const char* extension;
    int tolerance;
  };
  // BMP and PNG are lossless and must match exactly; JPEG decoders may round differently, so each
  // channel may be off by up to 3.
  for (const Row& row : {Row{"bmp", 0}, Row{"png", 0}, Row{"jpg", 3}}) {
    SCOPED_TRACE(row.extension);
    // Red left half, blue right half, 40 x 30.
    const std::string path = dir_ / (std::string("picture.") + row.extension);
    ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i "
                                   "'color=c=red:s=40x30:d=1,drawbox=x=20:y=0:w=20:h=30:color=blue:t=fill' "
                                   "-frames:v 1 " + ShellQuote(path)));
    VARIANT_BOOL ok = VARIANT_FALSE;
    auto frame = Load(path, &ok);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_TRUE(frame);
    LONG w = 0, h = 0, cs = 0;
    frame->get_Width(&w);
    frame->get_Height(&h);
    frame->get_ColorSpace(&cs);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(cs, 64);
    // Every pixel as ffmpeg itself decodes the file into B G R A.
    const std::string raw = path + ".bgra";
    ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -i " + ShellQuote(path) + " -f rawvideo -pix_fmt bgra " + ShellQuote(raw)));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), {});
    // 40 x 30 x 4 = 4800 bytes, rows without padding. The loop below indexes on this: pixel (35,
    // 15) starts at (15 * 40 + 35) * 4 = 2540.
    ASSERT_EQ(expected.size(), 40u * 30 * 4);
    int worst = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        for (int k = 0; k < 4; ++k)
          worst = std::max(worst, std::abs(Pixel(frame.get(), x, y)[k] - expected[(y * 40 + x) * 4 + k]));
    EXPECT_LE(worst, row.tolerance);
    // Both samples lie well away from the colour edge at x = 20, where JPEG may blur.
    const BYTE* left = Pixel(frame.get(), 5, 15);  // red
    const BYTE* right = Pixel(frame.get(), 35, 15);  // blue
    EXPECT_GT(left[2], 200);
    EXPECT_LT(left[0], 60);
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[2], 60);
    EXPECT_EQ(left[3], 255);
  }
}

TEST_F(Image, RefusesWhatIsNoPicture) {
  const std::string text = dir_ / "note.png";
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // reads it.
  std::ofstream(text) << "not a picture";
  for (const std::string& path : {text, dir_ / "missing.png", std::string()}) {
    SCOPED_TRACE(path);
    // Starts as true so that a loader which leaves the flag untouched fails the test.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_FALSE(Load(path, &ok));
    EXPECT_EQ(ok, VARIANT_FALSE);
  }
}

// Each scan of a progressive JPEG costs a pass over the whole picture: a logo of more scans than
// the picture codecs take is refused before it is decoded.
TEST_F(Image, RefusesAJpegOfTooManyScans) {
  // The two sides of the limit: one AC scan fewer than kMaxJpegScans loads, exactly kMaxJpegScans
  // is refused.
  for (const int acScans : {qxcom::kMaxJpegScans - 1, qxcom::kMaxJpegScans}) {
    SCOPED_TRACE(acScans);
    const std::string path = dir_ / ("scans" + std::to_string(acScans) + ".jpg");
    const std::vector<uint8_t> jpeg = qxtest::HandJpeg(64, 32, true, acScans, true);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    VARIANT_BOOL ok = VARIANT_FALSE;
    const bool loaded = static_cast<bool>(Load(path, &ok));
    EXPECT_EQ(loaded, acScans < qxcom::kMaxJpegScans);
    EXPECT_EQ(ok == VARIANT_TRUE, loaded);
  }
}

TEST_F(Image, PainterDrawsAPictureScaledIntoARectangle) {
  ComPtr<IImagePaint3> painter;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CImagePaint3, &painter), S_OK);
  auto picture = Solid(20, 15, 0, 0, 255);  // red
  // No target has been set by StartMedia yet, so even valid arguments are refused.
  EXPECT_EQ(painter->DrawMediaImageScale(0, 0, 10, 10, picture.get()), E_UNEXPECTED);

  auto target = Solid(100, 80, 0, 0, 0);
  ComPtr<IUnknown> media;
  ASSERT_EQ(painter->StartMedia(target.get(), media.put()), S_OK);
  EXPECT_EQ(media.As<IQXUncompressedVideoFrame>().get(), target.get());
  ASSERT_EQ(painter->DrawMediaImageScale(10, 20, 50, 50, picture.get()), S_OK);
  // The arguments are left, top, right, bottom, with right and bottom exclusive: 10, 20, 50, 50
  // covers x 10 to 49 and y 20 to 49.
  for (auto [x, y] : {std::pair{10, 20}, {49, 49}, {30, 35}}) EXPECT_EQ(Pixel(target.get(), x, y)[2], 255) << x << "," << y;
  // One pixel beyond each side keeps the target's black, so its red byte is still 0.
  for (auto [x, y] : {std::pair{9, 20}, {50, 35}, {30, 19}, {30, 50}}) EXPECT_EQ(Pixel(target.get(), x, y)[2], 0) << x << "," << y;
  // Clipped at the target's edges.
  EXPECT_EQ(painter->DrawMediaImageScale(90, 70, 130, 100, picture.get()), S_OK);
  EXPECT_EQ(Pixel(target.get(), 99, 79)[2], 255);
  // Left equals right, so the rectangle has no width.
  EXPECT_EQ(painter->DrawMediaImageScale(10, 10, 10, 40, picture.get()), E_INVALIDARG);
  EXPECT_EQ(painter->DrawMediaImageScale(10, 10, 40, 40, nullptr), E_INVALIDARG);
  EXPECT_EQ(painter->EndMedia(), S_OK);
  EXPECT_EQ(painter->DrawMediaImageScale(0, 0, 10, 10, picture.get()), E_UNEXPECTED);
  EXPECT_EQ(painter->StartMedia(nullptr, media.put()), E_INVALIDARG);
}

}  // namespace
