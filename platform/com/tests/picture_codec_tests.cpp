// The picture object's image codecs against ffmpeg: images ffmpeg writes decode to the pixels
// ffmpeg decodes from them, and what the codecs write ffmpeg reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "qxcom/oleauto.h"
#include "qxcom/picture.h"
#include "qxtest/tools.h"

namespace {

namespace fs = std::filesystem;

class PictureCodec : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // An image of ffmpeg's test picture, written with the given options.
  std::vector<uint8_t> Make(const std::string& name, const std::string& options,
                            const std::string& source = "testsrc2=size=32x16") {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i " + source + " -vf scale=33:17 -frames:v 1 " + options + " " + Path(name);
    return qxtest::RunQuietly(cmd) ? Read(Path(name)) : std::vector<uint8_t>();
  }
  // What ffmpeg decodes from a file, as B G R A.
  std::vector<uint8_t> FfmpegBgra(const std::string& path) {
    const std::string out = Path("decoded.raw");
    if (!qxtest::RunQuietly("ffmpeg -v error -y -i " + path + " -f rawvideo -pix_fmt bgra " + out)) return {};
    return Read(out);
  }
  qxtest::TempDir folder_{"clipwave-picture"};
  const std::string dir_ = folder_.path();
};

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1000;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size() / 4 * 3);
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool alpha) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!alpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  }
  return a.size() == b.size() ? worst : 1000;
}

TEST_F(PictureCodec, DecodesWhatFfmpegDecodes) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  // Subsampled colour is smoothed apart by the decoders: that case uses a smooth picture.
  static constexpr const char* kSharp = "testsrc2=size=32x16";
  static constexpr const char* kSoft = "'nullsrc=size=32x16,format=gbrp,geq=r=60+X*3:g=40+Y*6:b=200-X*2'";
  struct Case {
    const char* name;
    const char* options;
    const char* source;
    int tolerance;  // JPEG decoders round and smooth the colour apart: a mean difference
  };
  const Case cases[] = {
      {"rgb.png", "-pix_fmt rgb24", kSharp, 0},   {"rgba.png", "-pix_fmt rgba", kSharp, 0},
      {"gray.png", "-pix_fmt gray", kSharp, 0},   {"pal.png", "-pix_fmt pal8", kSharp, 0},
      {"bgr.bmp", "-pix_fmt bgr24", kSharp, 0},   {"bgra.bmp", "-pix_fmt bgra", kSharp, 0},
      {"pal.bmp", "-pix_fmt pal8", kSharp, 0},    {"rgb555.bmp", "-pix_fmt rgb555le", kSharp, 0},
      {"plain.jpg", "-pix_fmt yuvj420p -q:v 3", kSoft, 3}, {"full.jpg", "-pix_fmt yuvj444p -q:v 3", kSharp, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Make(c.name, c.options, c.source);
    ASSERT_FALSE(file.empty());
    qxcom::Bitmap bitmap;
    ASSERT_EQ(qxcom::DecodeImage(file.data(), file.size(), &bitmap), S_OK);
    EXPECT_EQ(bitmap.width, 33);
    EXPECT_EQ(bitmap.height, 17);
    const std::vector<uint8_t> expected = FfmpegBgra(Path(c.name));
    if (c.tolerance == 0) {
      EXPECT_EQ(MaxDifference(bitmap.pixels, expected, true), 0);
    } else {
      EXPECT_LE(MeanDifference(bitmap.pixels, expected), c.tolerance);
    }
  }
}

TEST_F(PictureCodec, WritesWhatFfmpegReads) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const std::vector<uint8_t> png = Make("source.png", "-pix_fmt rgba");
  qxcom::Bitmap bitmap;
  ASSERT_EQ(qxcom::DecodeImage(png.data(), png.size(), &bitmap), S_OK);
  // Opaque pictures become 24-bit BMP files, others 32-bit ones.
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque);
    qxcom::Bitmap source = bitmap;
    if (!opaque) source.pixels[3] = 7;
    std::vector<uint8_t> bmp;
    ASSERT_EQ(qxcom::EncodeBmp(source, &bmp), S_OK);
    EXPECT_EQ(bmp[28], opaque ? 24 : 32);
    std::ofstream(Path("out.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                          static_cast<std::streamsize>(bmp.size()));
    EXPECT_EQ(MaxDifference(FfmpegBgra(Path("out.bmp")), source.pixels, !opaque), 0);
    qxcom::Bitmap back;
    ASSERT_EQ(qxcom::DecodeImage(bmp.data(), bmp.size(), &back), S_OK);
    EXPECT_EQ(back.pixels, source.pixels);
  }
  // JPEG of a smooth picture: what ffmpeg decodes is close to it. The picture is computed, so
  // every run compares the same pixels.
  const std::string smooth = Path("smooth.png");
  ASSERT_TRUE(qxtest::RunQuietly(
      "ffmpeg -v error -y -f lavfi -i 'nullsrc=size=64x48,format=gbrp,geq=r=X*4:g=Y*5:b=40+X*3' "
      "-frames:v 1 -pix_fmt rgba " + smooth));
  const std::vector<uint8_t> gradient = Read(smooth);
  qxcom::Bitmap soft;
  ASSERT_EQ(qxcom::DecodeImage(gradient.data(), gradient.size(), &soft), S_OK);
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(qxcom::EncodeJpeg(soft, 95, &jpeg), S_OK);
  std::ofstream(Path("out.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                        static_cast<std::streamsize>(jpeg.size()));
  EXPECT_LT(MeanDifference(FfmpegBgra(Path("out.jpg")), soft.pixels), 2.0);
  std::vector<uint8_t> none;
  EXPECT_EQ(qxcom::EncodeJpeg(bitmap, 0, &none), E_INVALIDARG);
  EXPECT_EQ(qxcom::EncodeJpeg(qxcom::Bitmap{}, 90, &none), E_INVALIDARG);
}

TEST_F(PictureCodec, PictureKeepsABitmap) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const std::vector<uint8_t> jpeg = Make("cover.jpg", "-q:v 2");
  IPictureDisp* picture = nullptr;
  ASSERT_EQ(qxcom::CreateBitmapPicture(jpeg.data(), jpeg.size(), &picture), S_OK);
  LONG w = 0, h = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);
  SAFEARRAY* data = nullptr;
  ASSERT_EQ(picture->get_Data(&data), S_OK);
  ASSERT_GE(data->rgsabound[0].cElements, 2u);
  EXPECT_EQ(static_cast<const char*>(data->pvData)[0], 'B');
  EXPECT_EQ(static_cast<const char*>(data->pvData)[1], 'M');
  SafeArrayDestroy(data);
  qxcom::Bitmap direct, kept;
  ASSERT_EQ(qxcom::DecodeImage(jpeg.data(), jpeg.size(), &direct), S_OK);
  ASSERT_EQ(qxcom::DecodePicture(picture, &kept), S_OK);
  EXPECT_EQ(kept.pixels, direct.pixels);
  picture->Release();
}

TEST_F(PictureCodec, DamagedImagesAreRefused) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  for (const char* name : {"a.png", "a.jpg", "a.bmp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Make(name, "");
    ASSERT_GT(file.size(), 100u);
    for (const size_t keep : {size_t{8}, size_t{30}, file.size() / 2}) {
      qxcom::Bitmap bitmap;
      const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(keep));
      const HRESULT hr = qxcom::DecodeImage(cut.data(), cut.size(), &bitmap);
      EXPECT_EQ(hr, E_INVALIDARG) << keep;
      EXPECT_TRUE(bitmap.pixels.empty());
    }
  }
  // A BMP claiming a picture beyond the limits.
  std::vector<uint8_t> bmp = Make("b.bmp", "");
  bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0x01;  // width 0x1FFFF
  qxcom::Bitmap bitmap;
  EXPECT_EQ(qxcom::DecodeImage(bmp.data(), bmp.size(), &bitmap), E_INVALIDARG);
  const uint8_t text[] = "not an image at all";
  EXPECT_EQ(qxcom::DecodeImage(text, sizeof text, &bitmap), E_INVALIDARG);
  EXPECT_EQ(qxcom::DecodeImage(nullptr, 0, &bitmap), E_INVALIDARG);
  IPictureDisp* picture = nullptr;
  EXPECT_EQ(qxcom::CreateBitmapPicture(text, sizeof text, &picture), E_INVALIDARG);
  EXPECT_EQ(picture, nullptr);
}

// A grey JPEG made by hand: one 8-bit component, Huffman tables of a single one-bit code
// (DC difference 0, end of block), so every block costs one bit per scan. Baseline: one scan
// of whole blocks. Progressive: a DC scan and then `acScans` AC scans, each ending every block
// at once (a repeated scan of the same band is a legal progression). Without data the scans
// hold no entropy-coded bytes at all.
std::vector<uint8_t> HandJpeg(int width, int height, bool progressive, int acScans, bool withData) {
  std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  f.insert(f.end(), 64, 1);  // quantisation by 1
  const uint8_t sof[] = {0xFF, static_cast<uint8_t>(progressive ? 0xC2 : 0xC0), 0x00, 0x0B, 8,
                         static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                         static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0};
  f.insert(f.end(), std::begin(sof), std::end(sof));
  for (const uint8_t table : {0x00, 0x10}) {
    const uint8_t dht[] = {0xFF, 0xC4, 0x00, 0x14, table, 1};
    f.insert(f.end(), std::begin(dht), std::end(dht));
    f.insert(f.end(), 15, 0);
    f.push_back(0x00);  // the one symbol: difference 0 / end of block
  }
  const size_t blocks = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>((height + 7) / 8);
  auto scan = [&](uint8_t ss, uint8_t se, size_t bitsPerBlock) {
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, ss, se, 0};
    f.insert(f.end(), std::begin(sos), std::end(sos));
    if (!withData) return;
    const size_t bits = blocks * bitsPerBlock;
    f.insert(f.end(), bits / 8, 0x00);
    if (bits % 8) f.push_back(static_cast<uint8_t>(0xFF >> (bits % 8)));  // padded with ones
  };
  if (progressive) {
    scan(0, 0, 1);
    for (int i = 0; i < acScans; ++i) scan(1, 63, 1);
  } else {
    scan(0, 63, 2);
  }
  f.push_back(0xFF);
  f.push_back(0xD9);
  return f;
}

TEST_F(PictureCodec, JpegDamageScansAndSizesAreBounded) {
  struct Case {
    const char* what;
    int width, height;
    bool progressive;
    int acScans;
    bool withData;
    HRESULT expected;
  } cases[] = {
      {"baseline", 64, 32, false, 0, true, S_OK},
      {"baseline without scan data", 64, 32, false, 0, false, E_INVALIDARG},
      {"header of 16384x4096 without scan data", 16384, 4096, false, 0, false, E_INVALIDARG},
      {"progressive of 100 scans", 16, 16, true, 99, true, S_OK},
      {"progressive of 101 scans", 16, 16, true, 100, true, E_INVALIDARG},
      {"5000 scans", 8, 8, true, 4999, true, E_INVALIDARG},
      {"5000 empty scans over 16384x4096", 16384, 4096, true, 4999, false, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> jpeg = HandJpeg(c.width, c.height, c.progressive, c.acScans, c.withData);
    qxcom::Bitmap bitmap;
    ASSERT_EQ(qxcom::DecodeImage(jpeg.data(), jpeg.size(), &bitmap), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(bitmap.width, c.width);
      EXPECT_EQ(bitmap.pixels[0], 128);  // every coefficient 0: mid grey
    } else {
      EXPECT_TRUE(bitmap.pixels.empty());
    }
  }
}

}  // namespace
