// The logo image manager: fitting and the nine places on tables, loading, scaling and
// composing through the family's image components, and the key colour as the preview draws it
// and the converter writes it.
#include "com_test_support.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>

#include "main_core/image_manager.h"
#include "qx/family.h"
#include "qx/framekit.h"
#include "qxcom/events.h"
#include "qxpixels/colour_key.h"
#include "qxtest/frames.h"

namespace {

using qxcom::ComPtr;
using qxtest::Pixel;

TEST(LogoFit, FitsOrScalesWithinHalfTheTarget) {
  struct Row {
    TLogoSize picture;
    TLogoRect target;
    logo::Fit fit;
    TLogoSize fitted;
  };
  const Row rows[] = {
      {{400, 100}, {0, 0, 640, 480}, logo::Fit::Scaled, {320, 80}},
      {{100, 400}, {0, 0, 640, 480}, logo::Fit::Scaled, {60, 240}},
      {{200, 100}, {16, 8, 656, 488}, logo::Fit::Fits, {200, 100}},
      {{320, 240}, {0, 0, 640, 480}, logo::Fit::Fits, {320, 240}},
      {{641, 481}, {0, 0, 640, 480}, logo::Fit::Scaled, {320, 240}},  // dy > dx: the width limits
      {{1000, 1000}, {0, 0, 640, 480}, logo::Fit::Scaled, {240, 240}},
      {{400, 100}, {0, 0, 1, 480}, logo::Fit::Empty, {}},
      {{3, 1000}, {0, 0, 640, 480}, logo::Fit::Empty, {}},  // 3 x 240 / 1000 rounds to 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.picture.Width << "x" << row.picture.Height);
    TLogoSize fitted;
    EXPECT_EQ(logo::FitSize(row.picture, row.target, &fitted), row.fit);
    if (row.fit != logo::Fit::Empty) {
      EXPECT_EQ(fitted, row.fitted);
    }
  }
}

TEST(LogoFit, NinePlacesInATarget) {
  const TLogoRect t{16, 8, 656, 488};  // centre (336, 248)
  const TLogoSize s{100, 50};
  const TLogoPoint expected[9] = {{16, 8},    {286, 8},    {556, 8},    {16, 223}, {286, 223},
                                  {556, 223}, {16, 438}, {286, 438}, {556, 438}};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(logo::Place(t, s, kLogoPlaces[i]), expected[i]) << i;
  EXPECT_EQ(logo::Place(t, s, 0), (TLogoPoint{0, 0}));
  EXPECT_EQ(logo::Place({0, 0, 640, 480}, {320, 80}, 12), (TLogoPoint{320, 400}));
  EXPECT_EQ(logo::Place({0, 0, 640, 480}, {60, 240}, 16), (TLogoPoint{290, 120}));
}

class ImageManager : public maincoretest::ComTest {
 protected:
  static TLogoSize SizeOf(IQXUncompressedVideoFrame* f) {
    LONG w = 0, h = 0;
    f->get_Width(&w);
    f->get_Height(&h);
    return {w, h};
  }
};

TEST_F(ImageManager, LoadsScalesAndPlacesTheLogo) {
  CImageManager images;
  EXPECT_FALSE(images.LoadPicture(""));
  EXPECT_FALSE(images.LoadPicture(dir_ / "missing.bmp"));
  ComPtr<IQXUncompressedVideoFrame> frame;
  TLogoPoint at{-1, -1};
  EXPECT_FALSE(images.PrepareLogo({0, 0, 640, 480}, &frame, &at));

  maincoretest::WriteBmp(dir_ / "logo.bmp", 400, 100, 255, 0, 255);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  ASSERT_TRUE(images.PrepareLogo({0, 0, 640, 480}, &frame, &at));
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{320, 80}));
  EXPECT_EQ(at, (TLogoPoint{320, 400}));
  const BYTE* middle = Pixel(frame.get(), 160, 40);
  EXPECT_EQ(middle[0], 255);  // B G R of magenta
  EXPECT_EQ(middle[1], 0);
  EXPECT_EQ(middle[2], 255);
  images.Placement = 3;
  EXPECT_EQ(images.GetLogoPosition({0, 0, 640, 480}), (TLogoPoint{0, 0}));
  images.Placement = 16;
  EXPECT_EQ(images.GetLogoPosition({0, 0, 640, 480}), (TLogoPoint{160, 200}));

  // A picture that fits comes as a copy of its own.
  ASSERT_TRUE(images.PrepareLogo({0, 0, 1000, 1000}, &frame, &at));
  EXPECT_NE(frame.get(), images.Picture().Frame.get());
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{400, 100}));
  EXPECT_EQ(Pixel(frame.get(), 0, 0)[0], 255);  // the top-left pixel is blue: rows top-down
  EXPECT_EQ(Pixel(frame.get(), 0, 0)[2], 0);

  // A load that fails clears the picture.
  std::ofstream(dir_ / "broken.bmp") << "BM not a picture";
  EXPECT_FALSE(images.LoadPicture(dir_ / "broken.bmp"));
  EXPECT_TRUE(images.Picture().IsEmpty());
}

TEST_F(ImageManager, ComposeGivesAFrameOnlyWhenEnabled) {
  CImageManager images;
  maincoretest::WriteBmp(dir_ / "logo.bmp", 100, 400, 10, 20, 30);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  images.Placement = 16;
  sImageInfo out;
  EXPECT_FALSE(images.ComposeLogo({0, 0, 640, 480}, &out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(out.X, 0);
  EXPECT_EQ(out.Y, 0);

  images.Enabled = true;
  ASSERT_TRUE(images.ComposeLogo({0, 0, 640, 480}, &out));
  EXPECT_EQ(SizeOf(out.Frame.get()), (TLogoSize{60, 240}));
  EXPECT_EQ(out.X, 290);
  EXPECT_EQ(out.Y, 120);
  EXPECT_EQ(images.TargetRect().Right, 640);

  const sImageInfo copy(out);  // its own buffer, at (0, 0)
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_NE(copy.Frame.get(), out.Frame.get());
  EXPECT_NE(Pixel(copy.Frame.get(), 0, 0), Pixel(out.Frame.get(), 0, 0));
  EXPECT_EQ(copy.X, 0);
  EXPECT_EQ(copy.Width(), 60);
}

}  // namespace

// Where the output picture lies over the source: the part fitted into the output, centred, with
// the source's pixel aspect; the logo the preview shows is the output's logo brought back.
TEST(LogoFit, OutputOverTheSource) {
  const struct {
    const char* what;
    TLogoRect shown;
    double aspect;
    TLogoSize output;
    double x0, y0, xs, ys;
  } cases[] = {
      {"4:3 onto 4:3", {0, 0, 640, 480}, 1, {320, 240}, 0, 0, 2, 2},
      {"16:9 letter-boxed into 4:3", {0, 0, 1280, 720}, 1, {320, 240}, 0, -120, 4, 4},
      {"4:3 pillar-boxed into 16:9", {0, 0, 640, 480}, 1, {640, 360}, -320.0 / 3, 0, 4.0 / 3, 4.0 / 3},
      {"a crop at its own size", {64, 36, 576, 324}, 1, {512, 288}, 64, 36, 1, 1},
      {"wide pixels", {0, 0, 720, 576}, 64.0 / 45, {1024, 576}, 0, 0, 720.0 / 1024, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logo::OutputOverSource m;
    ASSERT_TRUE(logo::MapOutputToSource(c.shown, c.aspect, c.output, &m));
    EXPECT_NEAR(m.X0, c.x0, 1e-9);
    EXPECT_NEAR(m.Y0, c.y0, 1e-9);
    EXPECT_NEAR(m.XScale, c.xs, 1e-9);
    EXPECT_NEAR(m.YScale, c.ys, 1e-9);
  }
  logo::OutputOverSource m;
  EXPECT_FALSE(logo::MapOutputToSource({10, 10, 10, 20}, 1, {320, 240}, &m));
  EXPECT_FALSE(logo::MapOutputToSource({0, 0, 640, 480}, 1, {0, 240}, &m));
}

TEST_F(ImageManager, PreviewLogoIsTheOutputsBroughtOverTheSource) {
  CImageManager images;
  maincoretest::WriteBmp(dir_ / "logo.bmp", 160, 80, 0, 0, 255);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  ComPtr<IQXUncompressedVideoFrame> frame;
  TLogoPoint at;
  // 1280 x 720 made 320 x 240: the output holds the logo unscaled at (160, 160), in the bar
  // below a picture that starts 30 rows down; over the source that is 4 times as large.
  ASSERT_TRUE(images.PrepareLogoOver({0, 0, 1280, 720}, 1, {320, 240}, &frame, &at));
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{640, 320}));
  EXPECT_EQ(at, (TLogoPoint{640, 520}));
  EXPECT_EQ(images.GetLogoPositionOver({0, 0, 1280, 720}, 1, {320, 240}), (TLogoPoint{640, 520}));
  // At the source's own size the preview's logo is the converter's.
  ASSERT_TRUE(images.PrepareLogoOver({0, 0, 640, 480}, 1, {640, 480}, &frame, &at));
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{160, 80}));
  EXPECT_EQ(at, (TLogoPoint{480, 400}));
  images.Enabled = true;
  sImageInfo composed;
  ASSERT_TRUE(images.ComposeLogo({0, 0, 640, 480}, &composed));
  EXPECT_EQ((TLogoPoint{composed.X, composed.Y}), at);
}

// ---- The key colour in the preview and in the output ------------------------------------------

namespace {

// The luma of a colour (BT.601, video range).
int Luma(int r, int g, int b) {
  return static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
}

// The luma of a 4:2:0 frame or of a frame of B G R pixels, row by row.
std::vector<int> LumaOf(IUnknown* sample) {
  ComPtr<IQXUncompressedVideoFrame> f;
  if (!sample || FAILED(sample->QueryInterface(f.put()))) return {};
  LONG cs = 0, w = 0, h = 0;
  f->get_ColorSpace(&cs);
  f->get_Width(&w);
  f->get_Height(&h);
  const std::vector<uint8_t> bytes = qxtest::PictureBytes(sample);
  const LONG code = QxColorSpaceCode(cs);
  std::vector<int> luma;
  if (code == QX_CS_PLANAR420) {
    if (bytes.size() >= static_cast<size_t>(w) * h) luma.assign(bytes.begin(), bytes.begin() + w * h);
  } else if (code == QX_CS_BGRX32 || code == QX_CS_BGR24) {
    const int bpp = code == QX_CS_BGRX32 ? 4 : 3;
    for (size_t i = 0; i + bpp <= bytes.size(); i += bpp)
      luma.push_back(Luma(bytes[i + 2], bytes[i + 1], bytes[i]));
  }
  return luma;
}

// The Y plane of the first picture of a file (or of a filter graph's output), as ffmpeg gives it.
std::vector<int> FfmpegLuma(const std::string& arguments, int width, int height) {
  const std::string raw =
      qxtest::OutputOf("ffmpeg -v error -nostdin " + arguments + " -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  if (raw.size() < static_cast<size_t>(width) * height) return {};
  std::vector<int> luma(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(raw[i]);
  return luma;
}

// The converter's output with the logo composed for it as the program composes it.
std::vector<int> ConvertedLuma(const std::string& source, const std::string& destination, int width, int height,
                               const sImageInfo& logo) {
  ComPtr<IQXSimpleConverter> c;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &c)) || !c) return {};
  ComPtr<IQXVideoFormat> video;
  ComPtr<IQXAudioFormat> audio;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &video)) ||
      FAILED(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &audio)))
    return {};
  video->put_Width(width);
  video->put_Height(height);
  video->put_FrameRate(25);
  video->put_Bitrate(8000000);  // a few bits a pixel: the picture comes through all but unchanged
  video->put_AspectRatioX(width);
  video->put_AspectRatioY(height);
  audio->put_SampleRate(44100);
  audio->put_Channels(2);
  audio->put_Bitrate(96000);
  c->put_DestinationFileType(10);
  c->put_SourceFile(qxcom::Bstr::FromUtf8(source).get());
  c->put_DestinationFile(qxcom::Bstr::FromUtf8(destination).get());
  c->put_VideoFormat(video.As<IUnknown>().get());
  c->put_AudioFormat(audio.As<IUnknown>().get());
  VARIANT picture;
  VariantInit(&picture);
  picture.vt = VT_UNKNOWN;
  picture.punkVal = logo.Frame.As<IUnknown>().Detach();
  c->SetAddParam(qxcom::Bstr(u"TestLeft").get(), qxcom::Variant(logo.X));
  c->SetAddParam(qxcom::Bstr(u"TestTop").get(), qxcom::Variant(logo.Y));
  c->SetAddParam(qxcom::Bstr(u"TestPicture").get(), picture);
  VariantClear(&picture);
  c->SetAddParam(qxcom::Bstr(u"TestColorKey").get(), qxcom::Variant(static_cast<LONG>(logo::kLogoColourKey)));
  VARIANT always;
  VariantInit(&always);
  always.vt = VT_I2;
  always.iVal = -1;
  c->SetAddParam(qxcom::Bstr(u"TestAlways").get(), always);
  std::vector<LONG> stops;
  auto* sink = new qxcom::EventSink(DIID__IQXSimpleConverterEvents, [&](DISPID id, const std::vector<VARIANT*>& args) {
    if (id == kConverterOnStop) stops.push_back(args.empty() ? 0 : args[0]->lVal);
  });
  EXPECT_EQ(sink->Connect(c.get()), S_OK);
  VARIANT_BOOL started = VARIANT_FALSE;
  EXPECT_EQ(c->Start(&started), S_OK);
  auto dispatcher = qxcom::Dispatcher::ForCurrentThread();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);  // detects a hang only
  for (int idle = 0; started == VARIANT_TRUE && stops.empty() && idle < 20;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the converter did not come to rest";
      break;
    }
    dispatcher->WaitAndDrain(50);
    LONG status = 0;
    c->get_Status(&status);
    idle = status == QX_CONVERTER_IDLE ? idle + 1 : 0;
  }
  sink->Disconnect();
  sink->Release();
  EXPECT_EQ(stops, std::vector<LONG>{0});
  return FfmpegLuma("-i " + qxtest::ShellQuote(destination), width, height);
}

}  // namespace

// Logos of every kind of pixel, drawn by the preview over the source and written by the
// converter: in both, exactly the pixels of the key colour show the video, every other pixel
// the logo (alpha plays no part); where no pixel lies within a few levels of the key, ffmpeg's
// own colour key and overlay give the same picture.
TEST_F(ImageManager, PreviewKeysTheLogoAsTheConverterWritesIt) {
  if (!familytest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
  constexpr int kWidth = 48, kHeight = 32;
  const std::string source = dir_ / "black.mp4";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i color=c=black:s=48x32:r=25:d=0.2 " +
                               familytest::Sine(0.2) + " -pix_fmt yuv420p -c:v libx264 -qp 0 -c:a aac -shortest " +
                               qxtest::ShellQuote(source)));
  // Pixels by letter: K the key (0xFF00FF), k the key with alpha 0, h with alpha 128; 1, 2
  // and 3 one level off the key in blue, green and red; W white, w white with alpha 0, G green.
  auto rgba = [](char c) -> std::array<uint8_t, 4> {
    switch (c) {
      case 'K': return {255, 0, 255, 255};
      case 'k': return {255, 0, 255, 0};
      case 'h': return {255, 0, 255, 128};
      case '1': return {255, 0, 254, 255};
      case '2': return {255, 1, 255, 255};
      case '3': return {254, 0, 255, 255};
      case 'W': return {255, 255, 255, 255};
      case 'w': return {255, 255, 255, 0};
      default: return {0, 255, 0, 255};
    }
  };
  struct Row {
    const char* name;
    std::vector<std::string> rows;
    uint8_t placement;
    bool nearKey;  // ffmpeg's smallest similarity also takes these colours as the key
  };
  const Row rows[] = {
      {"key beside other colours", {"KKWWGG", "KKWWGG", "WKKGGW", "GWKKWK"}, kLogoLeft | kLogoTop, false},
      {"near the key", {"K123", "3K21", "12KK"}, kLogoRight | kLogoBottom, true},
      {"alpha", {"kwhW", "WKkw", "hhWW", "wkGh"}, kLogoCentre, false},
      {"1 x 1 key", {"K"}, kLogoCentre, false},
      {"1 x 1 other", {"W"}, kLogoCentre, false},
      {"2 x 2 near the key", {"2K", "13"}, kLogoLeft | kLogoBottom, true},
      {"odd sizes", {"KWKWK", "WKWKW", "KKGGK"}, kLogoCentre, false},
      {"odd sizes, all key", {"KKK", "KKK", "KKK"}, kLogoRight | kLogoTop, false},
      {"no key pixel", {"WG", "G3"}, kLogoCentre, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int w = static_cast<int>(row.rows[0].size()), h = static_cast<int>(row.rows.size());
    std::string bytes;
    for (const std::string& line : row.rows)
      for (char c : line)
        for (uint8_t b : rgba(c)) bytes.push_back(static_cast<char>(b));
    const std::string raw = dir_ / ("logo" + std::to_string(n) + ".rgba");
    const std::string png = dir_ / ("logo" + std::to_string(n) + ".png");
    const std::string flv = dir_ / ("out" + std::to_string(n) + ".flv");
    ++n;
    std::ofstream(raw, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(w) + "x" +
                                 std::to_string(h) + " -i " + qxtest::ShellQuote(raw) + " " + qxtest::ShellQuote(png)));

    CImageManager images;
    ASSERT_TRUE(images.LoadPicture(png));
    images.Placement = row.placement;
    images.Enabled = true;
    // The converter's logo, as the program composes it for the output.
    sImageInfo composed;
    ASSERT_TRUE(images.ComposeLogo({0, 0, kWidth, kHeight}, &composed));
    // The preview's picture, as the preview draws it: the source's picture with the logo laid
    // over it through its key mask.
    ComPtr<IQXUncompressedVideoFrame> logoFrame;
    TLogoPoint at;
    ASSERT_TRUE(images.PrepareLogoOver({0, 0, kWidth, kHeight}, 1, {kWidth, kHeight}, &logoFrame, &at));
    ASSERT_EQ(at, (TLogoPoint{composed.X, composed.Y}));
    const ComPtr<IQXUncompressedVideoFrame> mask = logo::KeyMask(logoFrame.get(), logo::kLogoColourKey);
    ComPtr<IVideoFile3> reader;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFile3, &reader), S_OK);
    ASSERT_EQ(reader->OpenFile(qxcom::Bstr::FromUtf8(source).get()), S_OK);
    ComPtr<IUnknown> picture;
    ASSERT_EQ(reader->ReadVideo(picture.put()), S_OK);
    ComPtr<IQXMediaData> copy;
    ASSERT_EQ(picture.As<IQXMediaData>()->CreateDuplicate(2, copy.put()), S_OK);
    const ComPtr<IQXUncompressedVideoFrame> shown = copy.As<IQXUncompressedVideoFrame>();
    ComPtr<IQXVideoFramePainter> painter;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFramePainter, &painter), S_OK);
    ASSERT_EQ(painter->DrawMasked(shown.get(), at.X, at.Y, logoFrame.get(), mask.get()), S_OK);
    const std::vector<int> preview = LumaOf(shown.As<IUnknown>().get());
    const std::vector<int> output = ConvertedLuma(source, flv, kWidth, kHeight, composed);
    ASSERT_EQ(preview.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(output.size(), preview.size());
    std::vector<int> oracle;
    if (!row.nearKey) {
      oracle = FfmpegLuma("-f lavfi -i color=c=black:s=48x32 -i " + qxtest::ShellQuote(png) +
                              " -filter_complex '[1]format=rgba,colorkey=0xFF00FF:0.01:0[l];[0][l]overlay=" +
                              std::to_string(at.X) + ":" + std::to_string(at.Y) + "'",
                          kWidth, kHeight);
      ASSERT_EQ(oracle.size(), preview.size());
    }
    // Each pixel: the video's black (luma 16) where the logo's pixel is the key or where no
    // logo lies, else the logo pixel's own luma; the same in the preview, the output and ffmpeg.
    // On a 4:2:0 picture the painter draws from the position rounded down to even and an even
    // number of rows and columns (a last odd row or column, and so a 1 x 1 logo, is left
    // out); ffmpeg's overlay rounds the position alike but draws the odd ones, which are left
    // out of that comparison.
    const int left = at.X & ~1, top = at.Y & ~1;
    const int drawnW = std::min(w, kWidth - left) & ~1, drawnH = std::min(h, kHeight - top) & ~1;
    std::string wrong[3];
    auto check = [&](std::string* out, int value, int expected, int tolerance, int x, int y) {
      if (std::abs(value - expected) > tolerance && out->size() < 200)
        *out += "(" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(value) + " not " +
                std::to_string(expected) + "; ";
    };
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int lx = x - left, ly = y - top;
        const bool inLogo = lx >= 0 && ly >= 0 && lx < w && ly < h;
        const bool drawn = inLogo && lx < drawnW && ly < drawnH;
        const char c = drawn ? row.rows[ly][lx] : 'K';
        const auto p = rgba(c);
        const int expected = c == 'K' || c == 'k' || c == 'h' ? 16 : Luma(p[0], p[1], p[2]);
        const size_t i = static_cast<size_t>(y) * kWidth + x;
        check(&wrong[0], preview[i], expected, 8, x, y);
        check(&wrong[1], output[i], expected, 12, x, y);
        if (!oracle.empty() && drawn == inLogo) check(&wrong[2], oracle[i], expected, 8, x, y);
      }
    EXPECT_EQ(wrong[0], "") << "the preview";
    EXPECT_EQ(wrong[1], "") << "the output";
    EXPECT_EQ(wrong[2], "") << "ffmpeg's colour key";
  }
}

// What the one mask rule says about pictures it cannot key.
TEST_F(ImageManager, KeyMaskOutcomes) {
  auto frame = [](LONG colourSpace, LONG w, LONG h) {
    ComPtr<IQXUncompressedVideoFrame> f;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
    f->put_Width(w);
    f->put_Height(h);
    f->put_ColorSpace(colourSpace);
    f->SetDefaultStrides();
    if (w > 0 && h > 0) {
      EXPECT_EQ(f->AllocateBuffer(-1), S_OK);
    }
    return f;
  };
  auto maker = [&] { return frame(0, 0, 0); };
  auto none = [] { return ComPtr<IQXUncompressedVideoFrame>(); };
  ComPtr<IQXUncompressedVideoFrame> mask;
  EXPECT_EQ(qxpixels::MakeKeyMask(nullptr, logo::kLogoColourKey, maker, &mask), qxpixels::KeyMask::Failed);
  EXPECT_EQ(qxpixels::MakeKeyMask(frame(QX_CS_PLANAR420, 4, 4).get(), 0, maker, &mask), qxpixels::KeyMask::NotRgb);
  EXPECT_EQ(qxpixels::MakeKeyMask(frame(QX_CS_BGRX32, 0, 0).get(), 0, maker, &mask), qxpixels::KeyMask::Failed);
  // A bottom-up 3 x 1 picture, all black: key 0 in the high byte is ignored.
  const auto black = frame(QX_CS_BGR24 | QX_CS_BOTTOM_UP, 3, 1);
  BYTE* pixels = nullptr;
  ASSERT_EQ(black->get_Plane(0, &pixels), S_OK);
  std::fill(pixels, pixels + 9, BYTE{0});
  EXPECT_EQ(qxpixels::MakeKeyMask(black.get(), logo::kLogoColourKey, maker, &mask), qxpixels::KeyMask::NoKeyPixel);
  EXPECT_FALSE(mask);
  EXPECT_EQ(qxpixels::MakeKeyMask(black.get(), 0xFF000000u, none, &mask), qxpixels::KeyMask::Failed);
  ASSERT_EQ(qxpixels::MakeKeyMask(black.get(), 0xFF000000u, maker, &mask), qxpixels::KeyMask::Made);
  const std::vector<uint8_t> bytes = qxtest::PictureBytes(mask.As<IUnknown>().get());
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), (std::vector<uint8_t>{0, 0, 0}));
}
