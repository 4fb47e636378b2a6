// The picture object's image codecs against ffmpeg: images ffmpeg writes decode to the pixels
// ffmpeg decodes from them, and what the codecs write ffmpeg reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

#include "qxcom/comptr.h"
#include "qxcom/oleauto.h"
#include "qxcom/picture.h"
#include "qxtest/jpeg.h"
#include "qxtest/timing.h"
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

// The bytes of a picture.
std::vector<uint8_t> DataOf(IPictureDisp* picture) {
  SAFEARRAY* data = nullptr;
  if (picture->get_Data(&data) != S_OK || !data) return {};
  const auto* bytes = static_cast<const uint8_t*>(data->pvData);
  std::vector<uint8_t> out(bytes, bytes + data->rgsabound[0].cElements);
  SafeArrayDestroy(data);
  return out;
}

// A 32-bit BMP of width x 3 pixels whose alpha bytes all hold `alpha`, but the first pixel's,
// which holds `first`.
std::vector<uint8_t> Bmp32(LONG width, uint8_t alpha, uint8_t first) {
  qxcom::Bitmap b;
  b.width = width;
  b.height = 3;
  for (LONG i = 0; i < width * 3; ++i)
    b.pixels.insert(b.pixels.end(), {uint8_t(i * 40), uint8_t(i * 7 + 1), uint8_t(200 - i), uint8_t(i ? alpha : first)});
  b.pixels[3] = 7;  // not opaque: EncodeBmp writes 32 bits a pixel
  std::vector<uint8_t> bmp;
  EXPECT_EQ(qxcom::EncodeBmp(b, &bmp), S_OK);
  EXPECT_EQ(bmp[28], 32);
  const size_t rows = 54, firstPixel = rows + size_t(width) * 4 * 2;  // the top row is the file's last
  bmp[firstPixel + 3] = first;
  return bmp;
}

// A bitmap picture holds exactly the BMP file that EncodeBmp writes of what DecodeImage decodes:
// 24 bits a pixel for an opaque image (a 32-bit source whose alpha is all opaque or all zero
// included, at every padding of a row), 32 for one that is not.
TEST_F(PictureCodec, BitmapPictureIsTheBmpOfTheDecodedImage) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  static constexpr const char* kSharp = "testsrc2=size=32x16";
  static constexpr const char* kHalf = "color=c=red@0.5:size=32x16,format=rgba";
  struct Case {
    const char* name;
    const char* options;
    const char* source;
    int bits;
  };
  const Case cases[] = {
      {"rgb.png", "-pix_fmt rgb24", kSharp, 24},      {"rgba.png", "-pix_fmt rgba", kSharp, 24},
      {"half.png", "-pix_fmt rgba", kHalf, 32},       {"gray.png", "-pix_fmt gray", kSharp, 24},
      {"ya.png", "-pix_fmt ya8", kHalf, 32},          {"pal.png", "-pix_fmt pal8", kSharp, 24},
      {"deep.png", "-pix_fmt rgb48be", kSharp, 24},   {"bgr.bmp", "-pix_fmt bgr24", kSharp, 24},
      {"bgra.bmp", "-pix_fmt bgra", kSharp, 24},      {"halfa.bmp", "-pix_fmt bgra", kHalf, 32},
      {"pal.bmp", "-pix_fmt pal8", kSharp, 24},       {"rgb555.bmp", "-pix_fmt rgb555le", kSharp, 24},
      {"plain.jpg", "-pix_fmt yuvj420p -q:v 3", kSharp, 24}, {"full.jpg", "-pix_fmt yuvj444p", kSharp, 24},
      {"gray.jpg", "-pix_fmt gray", kSharp, 24},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const Case& c : cases) files.emplace_back(c.name, Make(c.name, c.options, c.source));
  for (const LONG width : {1, 2, 3, 5}) {
    files.emplace_back("opaque 32-bit of width " + std::to_string(width), Bmp32(width, 255, 255));
    files.emplace_back("no alpha 32-bit of width " + std::to_string(width), Bmp32(width, 0, 0));
    files.emplace_back("translucent 32-bit of width " + std::to_string(width), Bmp32(width, 255, 9));
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    qxcom::Bitmap bitmap;
    ASSERT_EQ(qxcom::DecodeImage(file.data(), file.size(), &bitmap), S_OK);
    std::vector<uint8_t> expected;
    ASSERT_EQ(qxcom::EncodeBmp(bitmap, &expected), S_OK);
    qxcom::ComPtr<IPictureDisp> picture;
    ASSERT_EQ(qxcom::CreateBitmapPicture(file.data(), file.size(), picture.put()), S_OK);
    LONG w = 0, h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    EXPECT_EQ(w, bitmap.width);
    EXPECT_EQ(h, bitmap.height);
    const std::vector<uint8_t> kept = DataOf(picture.get());
    ASSERT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(kept == expected);
  }
  for (const Case& c : cases) {
    const std::vector<uint8_t>& file = files[size_t(&c - cases)].second;
    qxcom::ComPtr<IPictureDisp> picture;
    ASSERT_EQ(qxcom::CreateBitmapPicture(file.data(), file.size(), picture.put()), S_OK);
    EXPECT_EQ(DataOf(picture.get())[28], c.bits) << c.name;
  }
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
      {"101 scans over 16384x4096", 16384, 4096, true, 100, true, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> jpeg = qxtest::HandJpeg(c.width, c.height, c.progressive, c.acScans, c.withData);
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

// A progressive JPEG of libjpeg's own encoder with a scan script of `scans` scans (a DC scan of
// the three components, then AC bands of one component each), a restart marker after every MCU
// and an APP segment that holds the bytes of an SOS marker: noise, so that coded FF bytes occur.
std::vector<uint8_t> LibjpegProgressive(int scans) {
  constexpr int kWidth = 48, kHeight = 32;
  std::vector<JSAMPLE> rgb(kWidth * kHeight * 3);
  uint32_t state = 12345;
  for (JSAMPLE& v : rgb) v = static_cast<JSAMPLE>((state = state * 1103515245u + 12345u) >> 24);
  // AC bands per component: Y 63 single coefficients, the rest split between Cb and Cr.
  const int bands[3] = {63, (scans - 64) / 2, scans - 64 - (scans - 64) / 2};
  std::vector<jpeg_scan_info> script(1);
  script[0].comps_in_scan = 3;
  for (int c = 0; c < 3; ++c) script[0].component_index[c] = c;
  for (int c = 0; c < 3; ++c) {
    for (int b = 0; b < bands[c]; ++b) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      scan.Ss = 1 + 63 * b / bands[c];
      scan.Se = 63 * (b + 1) / bands[c];
      script.push_back(scan);
    }
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  info.scan_info = script.data();
  info.num_scans = static_cast<int>(script.size());
  info.restart_interval = 1;
  jpeg_start_compress(&info, TRUE);
  const JOCTET app[] = {0xFF, 0xDA, 0x00, 0x08, 0xFF, 0xDA};
  jpeg_write_marker(&info, JPEG_APP0 + 5, app, sizeof app);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + info.next_scanline * kWidth * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

// The scans are counted as libjpeg reads them: 100 decode, 101 are refused.
TEST_F(PictureCodec, ScansOfLibjpegsProgressiveFilesAreCountedAsItReadsThem) {
  for (const int scans : {1 + 63 + 2, 100, 101, 150}) {
    SCOPED_TRACE(scans);
    const std::vector<uint8_t> jpeg = LibjpegProgressive(scans);
    ASSERT_FALSE(jpeg.empty());
    size_t stuffed = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) stuffed += jpeg[i] == 0xFF && jpeg[i + 1] == 0x00;
    EXPECT_GT(stuffed, 0u);
    qxcom::Bitmap bitmap;
    ASSERT_EQ(qxcom::DecodeImage(jpeg.data(), jpeg.size(), &bitmap), scans <= 100 ? S_OK : E_INVALIDARG);
    EXPECT_EQ(bitmap.width, scans <= 100 ? 48 : 0);
  }
}

// A JPEG of more scans than the bound is refused before its scans are decoded: refusing one of
// 101 scans costs a small part of decoding one of 100.
TEST_F(PictureCodec, TooManyScansAreRefusedBeforeTheyAreDecoded) {
  const std::vector<uint8_t> allowed = qxtest::HandJpeg(4096, 2048, true, 99, true);
  const std::vector<uint8_t> refused = qxtest::HandJpeg(4096, 2048, true, 100, true);
  const double decode = qxtest::LeastCpuSeconds([&] {
    qxcom::Bitmap bitmap;
    EXPECT_EQ(qxcom::DecodeImage(allowed.data(), allowed.size(), &bitmap), S_OK);
  }, 2);
  const double refuse = qxtest::LeastCpuSeconds([&] {
    qxcom::Bitmap bitmap;
    EXPECT_EQ(qxcom::DecodeImage(refused.data(), refused.size(), &bitmap), E_INVALIDARG);
  }, 2);
  EXPECT_LT(refuse, decode / 10) << "decoding " << decode << " s, refusing " << refuse << " s";
}

}  // namespace
