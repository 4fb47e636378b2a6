// The text list view: the library's queries with the overall index, filling, adding, deleting
// and renaming presets, the transform script, and the previews through a recording stand-in of
// the image transforms.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <fstream>

#include "lists/media_utils.h"
#include "qxcom/runtime.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "lists/text_list_view.h"
#include "vcl_testing/qt_app.h"

using namespace orb;
using TextListView::TextPreset;

namespace {

// Records the times and scripts it is given and answers a 4 x 2 frame as result.
class RecordingTransforms : public IImageTransforms {
 public:
  ULONG AddRef() override { return ++refs; }
  // Release counts down but never deletes: the object is a member of the fixture and is destroyed
  // with it.
  ULONG Release() override { return --refs; }
  HRESULT QueryInterface(const IID&, void** out) override { *out = this; AddRef(); return S_OK; }
  HRESULT SetTime(double time) override { times.push_back(time); return S_OK; }
  HRESULT SetXml(BSTR script, VARIANT_BOOL* ok) override {
    scripts.push_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(script), SysStringLen(script)).toStdString());
    *ok = VARIANT_TRUE;
    return S_OK;
  }
  // Counts only calls that set source 0 to a non-null interface pointer, so three previews with a
  // proper source give 3; other calls are answered with S_OK too.
  HRESULT SetSource(LONG index, VARIANT source) override { sources += index == 0 && source.vt == VT_UNKNOWN && source.punkVal; return S_OK; }
  HRESULT Transform(VARIANT_BOOL* ok) override { *ok = VARIANT_TRUE; return S_OK; }
  HRESULT GetResult(LONG, VARIANT* result) override {
    IUnknown* frame = nullptr;
    if (!CreateVideoData(4, 2, 1, 1, &frame)) return E_FAIL;
    result->vt = VT_UNKNOWN;
    // The frame's reference is not released here, so it passes to the receiver with the variant.
    result->punkVal = frame;
    return S_OK;
  }
  ULONG refs = 1;
  std::vector<double> times;
  std::vector<std::string> scripts;
  int sources = 0;
};

// Each test starts with a library of two categories, of three and two presets, saved to a
// temporary folder and read back by the view, which is not filled yet. The transforms are already
// set but the large images are not, so previews begin only once a test hands the images over.
class TextList : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH}), S_OK);
    TextListView::TextPresets lib;
    for (int c = 0; c < 2; ++c) {
      TextListView::Category cat;
      cat.name = c ? u"second" : u"first";
      for (int p = 0; p < (c ? 2 : 3); ++p) cat.presets.push_back(TextPreset{QString("c%1p%2").arg(c).arg(p).toStdU16String(), {}});
      lib.categories.push_back(cat);
    }
    lib.SavePresetPath = dir / "textpresets.xml";
    ASSERT_TRUE(lib.savePreset());
    view = std::make_unique<TTextListView>();
    view->resize(300, 300);
    view->LoadPresetPath = lib.SavePresetPath;
    ASSERT_TRUE(view->Load());
    view->SetImageTransforms(&fake);
    images.Add(QImage(320, 240, QImage::Format_ARGB32));
  }
  void TearDown() override { view.reset(); }
  QStringList Captions() {
    QStringList out;
    for (int i = 0; i < view->GetCount(); ++i) out << view->GetItem(i)->Caption;
    return out;
  }
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
  RecordingTransforms fake;
  vcl::TImageList images{320, 240};
  std::unique_ptr<TTextListView> view;
};

// Category -1 stands for all presets, counted through the categories in order: overall index 4
// passes the three of the first category and lands on index 1 of the second, c1p1.
TEST_F(TextList, LibraryQueries) {
  EXPECT_EQ(view->GetCount(), 0) << "the list stays empty until Fill";
  EXPECT_EQ(view->GetCategoriesCount(), 2);
  EXPECT_EQ(view->GetCategoryName(-1), "All");
  EXPECT_EQ(view->GetCategoryName(1), "second");
  EXPECT_EQ(view->GetCategoryName(2), "");
  EXPECT_TRUE(view->IsCustomCategory(-1));
  EXPECT_FALSE(view->IsCustomCategory(0));
  EXPECT_FALSE(view->IsCustomCategory(5));
  EXPECT_EQ(view->GetEffectsCount(-1), 5);
  EXPECT_EQ(view->GetEffectsCount(1), 2);
  EXPECT_EQ(view->GetEffectsCount(2), -1);
  struct { long category, effect; const char* name; } cases[] = {
      {-1, 4, "c1p1"}, {-1, 0, "c0p0"}, {-1, 3, "c1p0"}, {-1, 5, ""}, {-1, -1, ""},
      {0, 3, ""}, {0, 2, "c0p2"}, {1, 1, "c1p1"}, {2, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(view->GetEffectName(c.category, c.effect), c.name) << c.category << "," << c.effect;
  EXPECT_EQ(view->GetEffectInfo(9, 0).font.name, u"Arial");
}

TEST_F(TextList, FillAddDeleteRename) {
  view->Fill(-1);
  EXPECT_EQ(Captions(), QStringList({"c0p0", "c0p1", "c0p2", "c1p0", "c1p1"}));
  // Overall index 3 is the first item after the three of category 0. The item keeps its real
  // category, not the -1 given to Fill.
  EXPECT_EQ(static_cast<TTextListItem*>(view->GetItem(3))->CategoryIndex, 1);
  // With all categories shown, the new item goes after the last of its own category, at 3, moves
  // the items of the second category down by one and is selected.
  ASSERT_TRUE(view->AddPreset(0, TextPreset{u"new", {}}));
  EXPECT_EQ(Captions(), QStringList({"c0p0", "c0p1", "c0p2", "new", "c1p0", "c1p1"}));
  EXPECT_EQ(view->SelectedIndex(), 3);
  EXPECT_FALSE(view->AddPreset(2, TextPreset{u"x", {}}));
  // No user category yet: "Untitled" with type 1 at the end, used again by a second call.
  ASSERT_TRUE(view->AddPreset(-1, TextPreset{u"u1", {}}));
  ASSERT_TRUE(view->AddPreset(-1, TextPreset{u"u2", {}}));
  ASSERT_EQ(view->GetCategoriesCount(), 3);
  EXPECT_EQ(view->GetCategoryName(2), "Untitled");
  EXPECT_TRUE(view->IsCustomCategory(2));
  EXPECT_EQ(view->GetEffectsCount(2), 2);
  EXPECT_EQ(Captions().last(), "u2");
  // Adding "new" moved c1p0 from overall index 3 to 4.
  ASSERT_TRUE(view->DeletePreset(-1, 4));  // c1p0 by its overall index
  EXPECT_EQ(Captions(), QStringList({"c0p0", "c0p1", "c0p2", "new", "c1p1", "u1", "u2"}));
  EXPECT_FALSE(view->DeletePreset(-1, 40));
  EXPECT_FALSE(view->RenamePreset(0, 0, u""));
  ASSERT_TRUE(view->RenamePreset(-1, 1, u"renamed"));
  EXPECT_EQ(view->GetEffectName(0, 1), "renamed");
  EXPECT_EQ(view->GetItem(1)->Caption, "c0p1") << "the caption is not changed";
  // Another category shown: only the library changes.
  view->Fill(1);
  EXPECT_EQ(Captions(), QStringList({"c1p1"}));
  ASSERT_TRUE(view->DeletePreset(0, 0));
  ASSERT_TRUE(view->AddPreset(0, TextPreset{u"hidden", {}}));
  EXPECT_EQ(Captions(), QStringList({"c1p1"}));
}

TEST_F(TextList, ScriptPieces) {
  Text::Settings s;
  // A scale of 1.0005 is near enough to 1 for the script to leave out the resizing.
  std::string plain = TextTransformScript(s, "Text", 0.35, 1.0005, 320, 240);
  EXPECT_EQ(plain.find("TransformResize"), std::string::npos);
  // Searching backwards from position 0 can match only there, so this asks whether the script
  // starts with the text.
  EXPECT_EQ(plain.rfind("<transforms><ImagePaint-DrawAnimatedText metric=\"3\" rect-left=\"0.01\"", 0), 0u);
  EXPECT_NE(plain.find(" font-size=\"0.350000\""), std::string::npos);
  EXPECT_NE(plain.find("> <timeline type=\"1\" begin=\"0\" end=\"100\" fadein=\"30\" fadeout=\"30\" completeness=\"1.0\" />"
                       " </ImagePaint-DrawAnimatedText></transforms>"),
            std::string::npos);
  // At scale 0.5 the 320 x 240 picture is first reduced to 160 x 120, and a last step brings it
  // back to full size. The quote and the ampersand in the text must be escaped, or they would
  // break the attribute.
  std::string scaled = TextTransformScript(s, "a\"b&c", 0.35, 0.5, 320, 240);
  EXPECT_EQ(scaled.rfind("<transforms><ImageTransform-TransformResize width=\"160\" height=\"120\" type=\"1\"/>", 0), 0u);
  EXPECT_NE(scaled.find("<ImageTransform-TransformResize width=\"320\" height=\"240\" type=\"257\"/></transforms>"),
            std::string::npos);
  EXPECT_NE(scaled.find(" text=\"a&quot;b&amp;c\""), std::string::npos);
  EXPECT_TRUE(qxtest::XmllintAccepts(scaled));
}

TEST_F(TextList, PreviewsRenderedThroughTheTransforms) {
  view->Fill(0);
  EXPECT_TRUE(fake.times.empty()) << "no LargeImages, no preview";
  view->SetLargeImages(&images);
  view->Fill(0);
  ASSERT_EQ(fake.times.size(), 3u);
  EXPECT_NEAR(fake.times[0], 41, 1e-9);
  EXPECT_EQ(fake.sources, 3);
  auto* item = static_cast<TTextListItem*>(view->GetItem(0));
  EXPECT_NE(item->MediaData(), nullptr);
  fake.times.clear();
  // In draw-only style the time is 40 both for a progress step and for a reset, whereas the fill
  // above used 41.
  view->TextViewStyle = TextListView::viewDrawOnly;
  item->UpdateProgress();
  item->ResetProgress();
  ASSERT_EQ(fake.times.size(), 2u);
  EXPECT_DOUBLE_EQ(fake.times[0], 40);
  EXPECT_DOUBLE_EQ(fake.times[1], 40);
}

// A step from 1.195 goes past 1.2, and the progress starts again at -0.2, not at 0.
TEST_F(TextList, ProgressWrapsAboveOnePointTwo) {
  TTextListItem item(view.get());
  item.SetStartProgress(1.195);
  item.BeginProgress();
  item.UpdateProgress();
  EXPECT_DOUBLE_EQ(item.Progress(), -0.2);
}

}  // namespace

namespace {

// The script's numbers have a decimal point whatever the user's locale, which the program
// takes from the environment.
TEST_F(TextList, ScriptNumbersHaveAPointInALocaleWithADecimalComma) {
  // Copied into a string, because a later setlocale call may overwrite the text returned.
  std::string old = setlocale(LC_NUMERIC, nullptr);
  // Systems spell the locale's name differently, so two forms are tried. A failed call leaves the
  // locale as it was, so the skip has nothing to restore.
  if (!setlocale(LC_NUMERIC, "de_DE.utf8") && !setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  Text::Settings s;
  s.shadow.distanceX = 0.125;
  const std::string script = TextTransformScript(s, "Text", 0.35, 0.5, 321, 240);
  setlocale(LC_NUMERIC, old.c_str());
  EXPECT_NE(script.find(" font-size=\"0.350000\""), std::string::npos) << script;
  EXPECT_NE(script.find(" shadow-distancex=\"0.125000\""), std::string::npos);
  // The odd width gives a fraction: 321 * 0.5 = 160.5. With the locale's comma it would be written
  // 160,5.
  EXPECT_NE(script.find(" width=\"160.5\""), std::string::npos);
}

// Items added to the list alone, presets added to the library, the library saved and read back
// by another list; categories asked for at the limits of a long show what CurrentCategory says.
TEST_F(TextList, SavedLibraryAndCategoriesAtTheLimits) {
  view->Fill(1);
  EXPECT_EQ(view->CurrentCategory(), 1);
  TListItem* item = view->AddItem(TextPreset{u"shown only", {}});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Captions(), QStringList({"c1p0", "c1p1", "shown only"}));
  EXPECT_EQ(view->GetEffectsCount(1), 2) << "an item added is not a preset";
  // The list already shows "shown only" as its third item, but the library holds two presets in
  // this category, so "kept" gets index 2 there, as the library read back confirms.
  ASSERT_TRUE(view->AddPreset(1, TextPreset{u"kept", {}}));
  view->SavePresetPath = dir / "saved.xml";
  ASSERT_TRUE(view->Save());
  TTextListView back;
  back.LoadPresetPath = view->SavePresetPath;
  ASSERT_TRUE(back.Load());
  // The counts are asserted, not just expected, so that the loops below cannot index past the end
  // of the other library.
  ASSERT_EQ(back.Categories().size(), view->Categories().size());
  for (size_t c = 0; c < back.Categories().size(); ++c) {
    EXPECT_EQ(back.Categories()[c].name, view->Categories()[c].name);
    ASSERT_EQ(back.Categories()[c].presets.size(), view->Categories()[c].presets.size());
    for (size_t p = 0; p < back.Categories()[c].presets.size(); ++p)
      EXPECT_EQ(back.Categories()[c].presets[p].name, view->Categories()[c].presets[p].name);
  }
  EXPECT_EQ(back.GetEffectName(1, 2), "kept");
  std::ofstream(dir / "a file") << "x";
  view->SavePresetPath = dir / "a file/saved.xml";
  EXPECT_FALSE(view->Save()) << "no folder can be made under a file";
  // The values next to the int range catch a plain narrowing: with a 64-bit long, INT_MIN - 1
  // would become INT_MAX and LONG_MAX would become -1, both with the wrong sign.
  for (long c : {LONG_MIN, long(INT_MIN) - 1, -2L, -1L, 0L, 2L, long(INT_MAX), long(INT_MAX) + 1, LONG_MAX}) {
    SCOPED_TRACE(c);
    view->Fill(c);
    const int current = view->CurrentCategory();
    EXPECT_EQ(current < 0, c < 0);
    // All categories together hold 6 presets, the five of the fixture and "kept". An unknown
    // category has a count of -1, which max turns into the 0 items expected.
    EXPECT_EQ(view->GetCount(), current < 0 ? 6 : std::max(0, view->GetEffectsCount(current)));
  }
}

}  // namespace
