// The image transforms and the effect catalogue, through the registry: the catalogue's
// queries, the scripts refused, and the compose, resize and text operations at a few pixels.
#include "family_test_support.h"

#include <array>

#include "qx/family_components.h"
#include "vcl_testing/qt_app.h"

using qxcom::ComPtr;

namespace {

// Drives the image transforms through their registered COM classes and checks pixels of what comes
// out. A test sets frames as sources, loads an XML script, then runs it at a chosen time and reads
// single pixels of the result. The transforms object keeps its sources from one script to the
// next, so a test can load a second script without setting them again. The effect catalogue is a
// separate object and is only queried.
class ImageEffects : public familytest::FamilyTest {
 protected:
  // The base SetUp registers the libraries in the temporary hive, so it has to run before
  // CreateInstance looks up the class.
  void SetUp() override {
    vcl_testing::App();
    familytest::FamilyTest::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_ImageTransforms, &transforms), S_OK);
  }
  // A w x h BGRA frame of one colour (rows bottom-up).
  static ComPtr<IUnknown> Solid(int w, int h, BYTE b, BYTE g, BYTE r) {
    // The size and colour space must be set before the default strides, and those before the
    // buffer. The fill loop treats the plane as one run of w * h * 4 bytes, so it relies on rows
    // without padding.
    ComPtr<IQXUncompressedVideoFrame> f;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
    f->put_Width(w);
    f->put_Height(h);
    f->put_ColorSpace(LONG(0x80000040u));
    f->SetDefaultStrides();
    f->AllocateBuffer(-1);
    BYTE* p = nullptr;
    f->get_Plane(0, &p);
    for (int i = 0; i < w * h; ++i) p[i * 4] = b, p[i * 4 + 1] = g, p[i * 4 + 2] = r, p[i * 4 + 3] = 255;
    return f.As<IUnknown>();
  }
  void Source(LONG index, IUnknown* frame) {
    // The variant only borrows the caller's pointer: no reference is added, so it must not be
    // cleared here.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = frame;
    ASSERT_EQ(transforms->SetSource(index, v), S_OK);
  }
  bool Script(const char* text) {
    // Starts as true so that a refusal has to be written by the call, which returns S_OK even for
    // a bad script.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(transforms->SetXml(qxcom::Bstr::FromUtf8(text).get(), &ok), S_OK);
    return ok == VARIANT_TRUE;
  }
  ComPtr<IQXUncompressedVideoFrame> Run(double time) {
    transforms->SetTime(time);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(transforms->Transform(&ok), S_OK);
    if (!ok) return {};
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(transforms->GetResult(0, &r), S_OK);
    ComPtr<IQXUncompressedVideoFrame> f;
    // The query takes its own reference, so the frame outlives the clearing of the variant. An
    // empty pointer means the transform reported failure or gave no frame.
    if (r.vt == VT_UNKNOWN && r.punkVal) r.punkVal->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void());
    VariantClear(&r);
    return f;
  }
  // Blue, green, red of the pixel at (x, y) counted from the top.
  static std::array<int, 3> At(IQXUncompressedVideoFrame* f, int x, int y) {
    LONG h = 0, stride = 0;
    BYTE* p = nullptr;
    f->get_Height(&h);
    f->get_Stride(0, &stride);
    f->get_Plane(0, &p);
    // Rows are stored bottom-up: in a frame 8 high, y = 4 from the top is stored row 3.
    const BYTE* px = p + (h - 1 - y) * stride + x * 4;
    return {px[0], px[1], px[2]};
  }
  ComPtr<IImageTransforms> transforms;
};

TEST_F(ImageEffects, Catalogue) {
  ComPtr<IImageCompose3> c;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_ImageCompose3, &c), S_OK);
  LONG n = 0, id = 0;
  ASSERT_EQ(c->GetCategoriesCount(&n), S_OK);
  EXPECT_EQ(n, 2);
  // Category -1 counts across both categories: 3 + 2 = 5.
  struct { LONG category, count; } counts[] = {{-1, 5}, {0, 3}, {1, 2}};
  for (auto k : counts) {
    ASSERT_EQ(c->GetEffectsCount(k.category, &n), S_OK);
    EXPECT_EQ(n, k.count) << k.category;
  }
  EXPECT_EQ(c->GetEffectsCount(2, &n), E_INVALIDARG);
  ASSERT_EQ(c->GetEffectAt(-1, 3, &id), S_OK);
  EXPECT_EQ(id, 4) << "the overall index walks into the second category";
  // Category 1 holds two effects, so index 2 is the first one past its end.
  EXPECT_EQ(c->GetEffectAt(1, 2, &id), E_INVALIDARG);
  BSTR name = nullptr;
  ASSERT_EQ(c->GetEffectName(1, 0, &name), S_OK);
  EXPECT_EQ(qxcom::Bstr::Adopt(name).utf8(), "Slide left");
}

TEST_F(ImageEffects, ScriptsRefused) {
  const char* refused[] = {"", "<x/>", "<transforms><Unknown/></transforms>", "<transforms><ImageCompose-Render",
                           "not xml"};
  for (const char* s : refused) EXPECT_FALSE(Script(s)) << s;
  EXPECT_TRUE(Script("<transforms></transforms>"));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(transforms->Transform(&ok), S_OK);
  EXPECT_FALSE(ok) << "no source";
}

TEST_F(ImageEffects, ComposeWipeAndFade) {
  auto red = Solid(16, 8, 0, 0, 255), blue = Solid(16, 8, 255, 0, 0);
  Source(0, red.get());
  Source(1, red.get());
  Source(2, blue.get());
  ASSERT_TRUE(Script("<transforms><ImageCompose-Render effectid=\"2\" tileswidth=\"8\" tilesheight=\"6\"> <timeline "
                     "type=\"1\" begin=\"0\" end=\"80\" fadein=\"60\" fadeout=\"0\" completeness=\"1.0\" />"
                     "</ImageCompose-Render></transforms>"));
  // Time 30 of a 60 fade-in puts the edge at column 8 of 16; columns 2 and 13 lie well to either
  // side.
  auto half = Run(30);  // half way through the fade-in: the left half is the second picture
  ASSERT_TRUE(half);
  EXPECT_EQ(At(half.get(), 2, 4), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(At(half.get(), 13, 4), (std::array<int, 3>{0, 0, 255}));
  ASSERT_TRUE(Script("<transforms><ImageCompose-Render effectid=\"1\"> <timeline begin=\"0\" fadein=\"60\" />"
                     "</ImageCompose-Render></transforms>"));
  auto done = Run(60);
  ASSERT_TRUE(done);
  EXPECT_EQ(At(done.get(), 8, 4), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(ImageEffects, ResizeAndText) {
  auto black = Solid(64, 32, 0, 0, 0);
  Source(0, black.get());
  ASSERT_TRUE(Script("<transforms><ImageTransform-TransformResize width=\"32\" height=\"16\" type=\"1\"/></transforms>"));
  auto small = Run(0);
  ASSERT_TRUE(small);
  LONG w = 0;
  small->get_Width(&w);
  EXPECT_EQ(w, 32);
  const std::string text =
      "<transforms><ImagePaint-DrawAnimatedText rect-left=\"0.01\" rect-top=\"0.01\" rect-right=\"0.99\" "
      "rect-bottom=\"0.99\" text=\"HH\" font-name=\"DejaVu Sans\" font-size=\"0.8\" font-bold=\"1\" "
      "brush-color1=\"16777215\" brush-alpha1=\"255\" shadow-visible=\"0\" edge-visible=\"0\"> <timeline type=\"1\" "
      "begin=\"0\" end=\"100\" fadein=\"30\" fadeout=\"30\" completeness=\"1.0\" /> </ImagePaint-DrawAnimatedText>"
      "</transforms>";
  ASSERT_TRUE(Script(text.c_str()));
  // Counts pixels whose red exceeds 128: white text counts, the black source does not.
  auto lit = [&](IQXUncompressedVideoFrame* f) {
    int n = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) n += At(f, x, y)[2] > 128;
    return n;
  };
  // Time 50 lies between the end of the fade-in at 30 and the start of the fade-out at 100 - 30 =
  // 70, so the text is fully shown.
  auto shown = Run(50), hidden = Run(0);
  ASSERT_TRUE(shown && hidden);
  EXPECT_GT(lit(shown.get()), 40);
  EXPECT_EQ(lit(hidden.get()), 0) << "nothing at the start of the fade-in";
}

}  // namespace
