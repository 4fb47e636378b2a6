// The text presets file: round trip of every field, the view styles, the refusals of the
// saver, missing names and groups, odd numbers; xmllint judges what is written.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "lists/text_presets.h"
#include "qxtest/tools.h"

using namespace TextListView;

namespace {

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The first preset carries distinctive values and a name full of XML's special characters, the
// second only defaults, and the second category has no presets. The fractions other than 10.7 are
// sums of powers of two, so they can be compared exactly after the round trip.
TextPresets Sample() {
  TextPresets lib;
  Category c;
  c.name = u"Mine \u00e9";
  c.type = 1;
  TextPreset p;
  p.name = u"Big <&> \"title\"";
  Text::Settings& s = p.settings;
  s.font = {u"DejaVu Sans", 10.7, 5.0, 2, 0, true, false, true, false};
  s.brush = {7, 0x123456, 99, 10, 20, 30, 2, u"/tmp/t.png"};
  s.shadow = {false, 0.125, -0.5, 0xABCDEF, 77, 0.25};
  s.edge = {false, 0.0625, 42, 200};
  s.animation = {3, 9, 1.5, 2.75};
  c.presets.push_back(p);
  c.presets.push_back(TextPreset{u"plain", {}});
  lib.categories.push_back(c);
  lib.categories.push_back(Category{});
  return lib;
}

TEST(TextPresets, RoundTripKeepsEveryFieldButTruncatesTheSize) {
  qxtest::TempDir dir;
  TextPresets lib = Sample();
  // Neither folder exists yet; the saver has to make both.
  lib.SavePresetPath = dir / "new/deeper/textpresets.xml";
  ASSERT_TRUE(lib.savePreset());
  EXPECT_EQ(qxtest::XmllintAccepts(ReadAll(lib.SavePresetPath)) != 0, true);
  TextPresets back;
  back.LoadPresetPath = lib.SavePresetPath;
  ASSERT_TRUE(back.loadPresets());
  ASSERT_EQ(back.categories.size(), 2u);
  const Category& c = back.categories[0];
  EXPECT_EQ(c.name, u"Mine \u00e9");
  EXPECT_TRUE(c.IsCustomCategory());
  ASSERT_EQ(c.presets.size(), 2u);
  const Text::Settings& s = c.presets[0].settings;
  EXPECT_EQ(c.presets[0].name, u"Big <&> \"title\"");
  EXPECT_EQ(s.font.name, u"DejaVu Sans");
  // The file gets 10 for 10.7. The loss is in the saver, as the reader takes a size of 12.5 from a
  // file unchanged.
  EXPECT_EQ(s.font.size, 10.0);
  EXPECT_EQ(s.font.reserved, 0.0);  // never written
  EXPECT_EQ(s.font.alignedVertical, 2);
  EXPECT_EQ(s.font.alignedHorizontal, 0);
  EXPECT_TRUE(s.font.bold && s.font.underline && !s.font.italic && !s.font.strikeout);
  EXPECT_EQ(s.brush.type, 7);
  EXPECT_EQ(s.brush.color1, 0x123456);
  EXPECT_EQ(s.brush.color2, 99);
  EXPECT_EQ(s.brush.alpha1, 10);
  EXPECT_EQ(s.brush.alpha2, 20);
  EXPECT_EQ(s.brush.textureAlpha, 30);
  EXPECT_EQ(s.brush.textureMode, 2);
  EXPECT_EQ(s.brush.texturePath, u"/tmp/t.png");
  EXPECT_FALSE(s.shadow.visible);
  EXPECT_EQ(s.shadow.distanceX, 0.125);
  EXPECT_EQ(s.shadow.distanceY, -0.5);
  EXPECT_EQ(s.shadow.color, 0xABCDEF);
  EXPECT_EQ(s.shadow.alpha, 77);
  EXPECT_EQ(s.shadow.blurSize, 0.25);
  EXPECT_FALSE(s.edge.visible);
  EXPECT_EQ(s.edge.distance, 0.0625);
  EXPECT_EQ(s.edge.color, 42);
  EXPECT_EQ(s.edge.alpha, 200);
  EXPECT_EQ(s.animation.startId, 3);
  EXPECT_EQ(s.animation.endId, 9);
  EXPECT_EQ(s.animation.fadeIn, 1.5);
  EXPECT_EQ(s.animation.fadeOut, 2.75);
  // A category with no name in the file reads as an empty name, so "Untitled" was written by the
  // saver.
  EXPECT_EQ(back.categories[1].name, u"Untitled");
}

// The style limits saver and reader alike: a draw-only save leaves out the animation, an
// animation-only save leaves out the font, and a draw-only reader ignores the animation. Apart
// from the font name, the fields checked here keep their defaults when they are not read.
TEST(TextPresets, ViewStylesWriteAndReadTheirGroupsOnly) {
  qxtest::TempDir dir;
  TextPresets lib = Sample();
  lib.TextViewStyle = viewDrawOnly;
  lib.SavePresetPath = dir / "draw.xml";
  ASSERT_TRUE(lib.savePreset());
  std::string draw = ReadAll(lib.SavePresetPath);
  EXPECT_EQ(draw.find("<animation"), std::string::npos);
  EXPECT_NE(draw.find("<font"), std::string::npos);
  TextPresets back;
  back.LoadPresetPath = lib.SavePresetPath;
  ASSERT_TRUE(back.loadPresets());
  const Text::Animation& a = back.categories[0].presets[0].settings.animation;
  // The sample had 3, 1.5 and 2.75; these are the defaults, since the file has no animation group.
  EXPECT_EQ(a.startId, 0);
  EXPECT_EQ(a.fadeIn, 0.3);
  EXPECT_EQ(a.fadeOut, 0.7);

  lib.TextViewStyle = viewAnimationOnly;
  lib.SavePresetPath = dir / "anim.xml";
  ASSERT_TRUE(lib.savePreset());
  std::string anim = ReadAll(lib.SavePresetPath);
  EXPECT_EQ(anim.find("<font"), std::string::npos);
  EXPECT_NE(anim.find("<animation"), std::string::npos);
  // A file with the animation but no drawing groups meets a reader that skips the animation, so
  // none of the sample's settings checked below can arrive.
  back.TextViewStyle = viewDrawOnly;
  back.LoadPresetPath = lib.SavePresetPath;
  ASSERT_TRUE(back.loadPresets());
  const Text::Settings& s = back.categories[0].presets[0].settings;
  // The font name is always assigned: a missing element gives an empty name.
  EXPECT_EQ(s.font.name, u"");
  // The size alone proves little, as the sample's 10.7 would also come back as 10. The brush type
  // does: the sample had 7, so 1000 is the default.
  EXPECT_EQ(s.font.size, 10.0);
  EXPECT_EQ(s.brush.type, 1000);
  EXPECT_EQ(s.animation.startId, 0);  // not read in draw-only style
}

TEST(TextPresets, SaverRefusesPathsWithoutAFolder) {
  qxtest::TempDir dir;
  TextPresets lib = Sample();
  struct Case { std::string path; bool ok; } cases[] = {
      {"", false},
      {"textpresets.xml", false},                      // bare file name, no folder part
      {dir / "file/under/a/file.xml", false},          // "file" below is a plain file
      {dir / "made/textpresets.xml", true},
  };
  // Made before the loop, so that the third path runs into a plain file where a folder would be
  // needed.
  std::ofstream(dir / "file") << "x";
  for (const Case& c : cases) {
    lib.SavePresetPath = c.path;
    EXPECT_EQ(lib.savePreset(), c.ok) << c.path;
  }
}

TEST(TextPresets, ReaderTakesWhatIsThereAndRefusesBrokenFiles) {
  TextPresets lib;
  // A category is put in first to show that a failed parse still empties the library.
  lib.categories.push_back(Category{});
  EXPECT_FALSE(lib.loadPresetsXML("<textpresets><category"));
  EXPECT_TRUE(lib.categories.empty());
  lib.LoadPresetPath = "/nonexistent/textpresets.xml";
  EXPECT_FALSE(lib.loadPresets());
  // Element names below the root do not decide here: group and entry are taken for a category and
  // a preset by their place. Even the XML comment counts as a category.
  ASSERT_TRUE(lib.loadPresetsXML(
      "<textpresets><!-- c --><group type='2'><entry><font size='12.5' bold='256'/>"
      "<animation startid='99999999999' fadein='x'/></entry></group></textpresets>"));
  ASSERT_EQ(lib.categories.size(), 2u);
  EXPECT_EQ(lib.categories[0].name, u"");  // the comment: no name, no presets
  EXPECT_TRUE(lib.categories[0].presets.empty());
  const Category& c = lib.categories[1];
  EXPECT_EQ(c.name, u"");
  EXPECT_EQ(c.type, 2);
  ASSERT_EQ(c.presets.size(), 1u);
  EXPECT_EQ(c.presets[0].name, u"");
  const Text::Settings& s = c.presets[0].settings;
  EXPECT_EQ(s.font.size, 12.5);
  // 256 is 0x100, whose lowest byte is 0, so the flag reads as false.
  EXPECT_FALSE(s.font.bold);                    // the lowest byte of 256
  EXPECT_EQ(s.animation.startId, 2147483647);   // held at the largest int
  EXPECT_EQ(s.animation.fadeIn, 0.3);           // nothing scanned: unchanged
}

}  // namespace

namespace {

// The file's decimal numbers have a point whatever the user's locale: the program runs with
// the environment's (Qt sets it at start), and a German one reads "0.5" as 0 with a plain
// scan.
TEST(TextPresets, DecimalNumbersReadTheSameInALocaleWithADecimalComma) {
  // A copy is needed, since the next setlocale call may overwrite the text returned.
  std::string old = setlocale(LC_NUMERIC, nullptr);
  if (!setlocale(LC_NUMERIC, "de_DE.utf8") && !setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "no German locale";
  TextPresets lib;
  // The result is kept and asserted only after the locale is restored: a failed ASSERT returns at
  // once and would leave the German locale set for later tests.
  bool loaded = lib.loadPresetsXML(
      R"(<textpresets><category><item><font size="12.5"/><shadow distancex="0.125"/>)"
      R"(<animation fadein="1.5" fadeout=" 2.25"/></item></category></textpresets>)");
  setlocale(LC_NUMERIC, old.c_str());
  ASSERT_TRUE(loaded);
  const Text::Settings& s = lib.categories.at(0).presets.at(0).settings;
  EXPECT_EQ(s.font.size, 12.5);
  EXPECT_EQ(s.shadow.distanceX, 0.125);
  EXPECT_EQ(s.animation.fadeIn, 1.5);
  // The attribute has a space before the number, which the scan skips.
  EXPECT_EQ(s.animation.fadeOut, 2.25);
}

}  // namespace
