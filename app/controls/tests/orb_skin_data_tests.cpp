// The skin data of the own controls: every class written and read back through its key table,
// its INI text checked by Debian's crudini, the key orders and the edge cases of each class.
#include <cstdio>
#include <string>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qxtest/timing.h"
#include "qxtest/tools.h"

#include "orb/orb_skin_data.h"
#include "vcl_testing/ini.h"
#include "vcl_testing/qt_app.h"

using namespace orb;
using skin::Form;
using vcl::TMemIniFile;
using vcl_testing::Ini;
using vcl::TRect;

namespace {


// Gives every field of a table a value of its own (negative coordinates included), so that a
// field read from another key shows.
template <class C>
void FillDistinct(C& obj, const std::vector<skin::KeyRow<C>>& rows, int& seed) {
  // The seed is taken by reference and runs on through successive calls, so the tables of a base
  // class and of the class itself get different numbers and a mix-up between two levels shows as
  // well.
  for (const auto& row : rows) {
    // Counting up first makes the first field use seed 1: a rect becomes -1,1,2,3, a point 1,-1
    // and a number 1007. No number is therefore left at 0 or -1, values an absent key can read as.
    ++seed;
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(obj.*member)>;
          // A bool has no value of its own to take, so two swapped bool keys would not show. Font
          // styles run from 1 to 15, never the empty set, and repeat after 15 seeds. The last
          // branch takes every remaining type as a number, so a new field type that is no number
          // needs a branch before it.
          if constexpr (std::is_same_v<T, bool>) obj.*member = true;
          else if constexpr (std::is_same_v<T, TRect>) obj.*member = TRect{-seed, seed, seed + 1, seed + 2};
          else if constexpr (std::is_same_v<T, skin::TPoint>) obj.*member = skin::TPoint{seed, -seed};
          else if constexpr (std::is_same_v<T, vcl::TFontStyles>) obj.*member = static_cast<vcl::TFontStyles>(1 + seed % 15);
          else if constexpr (std::is_same_v<T, QString>) obj.*member = QStringLiteral("name%1").arg(seed);
          else obj.*member = seed * 1000 + 7;
        },
        row.field);
  }
}

// Compares two objects through the same key table that filled them. It stops at the first
// difference and leaves that row's key in `which`; when all fields agree, `which` is not touched.
template <class C>
bool SameFields(const C& a, const C& b, const std::vector<skin::KeyRow<C>>& rows, std::string* which) {
  for (const auto& row : rows) {
    // The row holds a pointer to member inside a variant; visiting it once applies the same
    // pointer to both objects, so the comparison uses the field's own operator==.
    const bool same = std::visit([&](auto member) { return a.*member == b.*member; }, row.field);
    if (!same) {
      *which = row.key;
      return false;
    }
  }
  return true;
}

// crudini's view of a section: its keys in file order, and one key's value.
QString Crudini(const QStringList& args) {
  // Neither a failed start nor a timeout is reported here: the output is then empty or cut short,
  // and the caller's comparison of the line count with the key count has to catch it.
  QProcess p;
  p.start("crudini", args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Fills one object, saves it to an INI in memory, loads a second object from that and compares the
// two table by table; then the same text goes to disk for crudini to list. The class has to be
// constructible from a section name and to offer a static Keys().
template <class C>
void RoundTrip() {
  C written("Obj");
  int seed = 0;
  // The class must be spelled out here: the object is a C while the rows belong to its base, so
  // deduction would find two different types. The call with C::Keys() needs no such help.
  FillDistinct<skin::TspDataSkinControl>(written, skin::TspDataSkinControl::Keys(), seed);
  // Not every listed class has to descend from the custom control, hence the compile-time test;
  // without it a class that does not would fail to compile.
  if constexpr (std::is_base_of_v<TspDataSkinCustomControl, C>)
    FillDistinct<TspDataSkinCustomControl>(written, TspDataSkinCustomControl::Keys(), seed);
  FillDistinct(written, C::Keys(), seed);
  TMemIniFile ini;
  written.SaveToFile(ini);
  // The name must equal that of the written object, since it is the section both of them use.
  C read("Obj");
  read.LoadFromFile(ini);
  std::string which;
  EXPECT_TRUE(SameFields(written, read, C::Keys(), &which)) << written.SkinTypeName().toStdString() << " " << which;
  EXPECT_TRUE(SameFields<skin::TspDataSkinControl>(written, read, skin::TspDataSkinControl::Keys(), &which));
  if constexpr (std::is_base_of_v<TspDataSkinCustomControl, C>) {
    EXPECT_TRUE(SameFields<TspDataSkinCustomControl>(written, read, TspDataSkinCustomControl::Keys(), &which)) << which;
  }
  // Every own key was written, each once.
  vcl::TStringList keys;
  ini.ReadSection("Obj", keys);
  for (const auto& row : C::Keys()) EXPECT_GE(keys.IndexOf(row.key), 0) << row.key;
  // The checks that need no outside program stand above this line, so they run whether or not
  // crudini is installed.
  QXTEST_REQUIRE_TOOL("crudini");
  QTemporaryDir dir;
  const QString path = dir.filePath("skin.ini");
  TMemIniFile file(path);
  // The text is copied into a second INI bound to a path, and UpdateFile has to put it on disk
  // before crudini, a separate process, can read it.
  file.SetText(ini.Text());
  ASSERT_TRUE(file.UpdateFile());
  // One line per key in file order: "[ Obj ] key = value".
  const QStringList listed = Crudini({"--get", "--format=lines", path, "Obj"}).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(listed.size(), keys.Count()) << written.SkinTypeName().toStdString();
  for (int i = 0; i < keys.Count(); ++i) {
    // For "[ Obj ] cursorindex = 3007" the first "] " is at 6, so the text from 8 on is kept; " =
    // " is then at 11, which gives the key "cursorindex" and, from 14 on, the value "3007".
    const QString line = listed[i].mid(listed[i].indexOf("] ") + 2);
    const int eq = line.indexOf(" = ");
    // A line without " = " is taken as a key with an empty value, so a key written with nothing
    // after it still compares equal.
    EXPECT_EQ(eq < 0 ? line : line.left(eq), keys.Strings(i));
    EXPECT_EQ(eq < 0 ? QString() : line.mid(eq + 3), ini.ReadString("Obj", keys.Strings(i), ""));
  }
}

// The fold over the comma runs the classes in the order given. A failed ASSERT leaves just the
// RoundTrip of its own class, so the classes after it are still tested.
template <class... C>
void RoundTripAll() {
  (RoundTrip<C>(), ...);
}

// The keys of a section in the order they were written.
QStringList WrittenKeys(skin::TspDataSkinControl& obj) {
  // The object comes in as its base class, and SaveToFile still has to write the derived keys: the
  // order tests below look for those.
  TMemIniFile ini;
  obj.SaveToFile(ini);
  vcl::TStringList keys;
  ini.ReadSection(obj.IDName, keys);
  QStringList out;
  for (int i = 0; i < keys.Count(); ++i) out << keys.Strings(i);
  return out;
}

const QStringList kControlKeys{"pictureindex", "maskpictureindex", "cursorindex", "skinrect"};
// Built from kControlKeys during static initialisation, which follows the order of definition
// within a file, so that list must stay above this one. Together they hold 15 keys, the offset at
// which the keys of a derived class begin.
const QStringList kCustomKeys = kControlKeys + QStringList{"lefttoppoint", "righttoppoint", "leftbottompoint",
                                                           "rightbottompoint", "clientrect", "leftstretch", "topstretch",
                                                           "rightstretch", "bottomstretch", "stretcheffect", "stretchtype"};

}  // namespace

TEST(OrbSkinData, EveryClassIsWrittenAndReadBack) {
  // A class is covered just by being named in this list, so a new skin data class has to be added
  // here by hand.
  RoundTripAll<TOrbMultyTrimSkinData, TOrbTimelineSkinData, TOrbEnvelopeSkinData, TOrbScaleSliderSkinData3,
               TOrbSelectionSkinData, TOrbLineSkinData, TOrbGroupLineSkinData, TOrbAudioSelectionSkinData,
               TOrbStoryBoardSkinData, TOrbScaleSliderSkinData, TOrbDiskInfoSkinData, TOrbRelationTVSkinData,
               TOrbDeviceSkinData, TOrbThumbnailBrowserData, TOrbFormShadowSkinData, TesselSkinData,
               TOrbTreeViewSkinData, TOrbExtTreeViewSkinData, TOrbTreeComboBoxSkinData, TOrbPanelListViewSkinData,
               TOrbBoundlessSliderSkinData, TOrbSliderSkinData, TOrbEditTrackBarSkinData, TOrbDiskInfoViewSkinData,
               TOrbTraffGraphicSkinData, TOrbSimpleDiagramSkinData, TOrbTabControlSkinData,
               TOrbAudioTransformDisplaySkinData, TOrbMaskSpinSkinData, TActionButtonSkinData>();
}

TEST(OrbSkinData, KeyOrdersFollowTheirClasses) {
  TOrbMultyTrimSkinData trim("t");
  const QStringList trackBar{"trackarea", "buttonrect", "activebuttonrect", "activeskinrect", "disableskinrect",
                             "disablebuttonrect", "vertical", "buttontransparent", "buttontransparentcolor"};
  const QStringList trimKeys{
      "SmallButtonRect", "ActiveSmallButtonRect", "YForThumb", "ResizeBorderRect", "SelectionRect", "ClSelRect",
      "LTSelPoint", "RTSelPoint", "LBSelPoint", "RBSelPoint", "FadeRect", "ClFadeRect", "LTFadePoint", "RTFadePoint",
      "LBFadePoint", "RBFadePoint", "LeftBoundaryRect", "RightBoundaryRect", "YForBoundaryRect",
      "InternalSelectionMouseInterval", "ExternalSelectionMouseInterval", "LeftFadeRect", "RightFadeRect",
      "YForFadeRect", "ZoomRectLeft", "ZoomRectRight", "ZoomMoveRect", "YForChangeZoomArea", "ClZMRect", "LTZMPoint",
      "RTZMPoint", "LBZMPoint", "RBZMPoint", "MarkerRect", "ActiveMarkerRect", "FixedMarkerRect", "YForMarker",
      "TriangleColor", "TriangleBorderColor", "TransparentColor", "YBetweenScale"};
  // The whole list is compared, so a key that is added, dropped, moved or written in other letter
  // case fails. The order runs from the base class to the derived one: control, custom control,
  // track bar, trim bar.
  EXPECT_EQ(WrittenKeys(trim), kCustomKeys + trackBar + trimKeys);

  TOrbLineSkinData line("l");
  const QStringList written = WrittenKeys(line);
  EXPECT_EQ(written.mid(0, kCustomKeys.size()), kCustomKeys);
  // Positions 15 to 19 follow the 15 common keys, and 20 and 21 are the two header keys. What lies
  // between those and the final DrawOffset is not checked here.
  EXPECT_EQ(written.mid(kCustomKeys.size(), 5),
            (QStringList{"ActivedRect", "DisabledRect", "FadeColor", "SelectFadeColor", "DisabledFadeColor"}));
  EXPECT_EQ(written.mid(kCustomKeys.size() + 5, 2), (QStringList{"HeaderRect", "HeaderClientRect"}));
  EXPECT_EQ(written.back(), "DrawOffset");

  TOrbScaleSliderSkinData3 ruler("r");
  // Six keys after the common 15 are skipped, so these four stand at positions 21 to 24.
  EXPECT_EQ(WrittenKeys(ruler).mid(kCustomKeys.size() + 6, 4),
            (QStringList{"CursorRect", "SmallCursorRect", "YForSmallCursor", "BigSelectAreaRect"}));

  TOrbStoryBoardSkinData story("s");
  const QStringList storyKeys = WrittenKeys(story);
  // indexOf gives -1 for a missing key. If both were missing, the test would compare 0 with -1 and
  // fail, so it proves that the keys are there as well as next to each other.
  EXPECT_EQ(storyKeys.indexOf("TextFontHeight") + 1, storyKeys.indexOf("TextFontStyle"));
  EXPECT_EQ(storyKeys.indexOf("CaptionFontHeight") + 1, storyKeys.indexOf("CaptionFontStyle"));

  for (skin::TspDataSkinControl* obj : std::initializer_list<skin::TspDataSkinControl*>{
           new TOrbExtTreeViewSkinData("e"), new TOrbTreeComboBoxSkinData("c"), new TOrbEditTrackBarSkinData("b"),
           new TOrbSimpleDiagramSkinData("d"), new TOrbTabControlSkinData("t"), new TesselSkinData("p")}) {
    const QStringList keys = WrittenKeys(*obj);
    // This has to stay an EXPECT: a failed ASSERT would leave the function before the delete
    // below.
    EXPECT_EQ(keys.indexOf("FontHeight") + 1, keys.indexOf("FontStyle")) << obj->SkinTypeName().toStdString();
    delete obj;
  }
  TOrbPanelListViewSkinData panelList("p");
  // The style stands before the height here, the reverse of the order other classes write, to show
  // that reading goes by key name and not by position. The style name is matched although its
  // letter case differs from fsItalic.
  TMemIniFile ini = Ini("[p]\nFontStyle=fsitalic\nFontHeight=20\n");
  panelList.LoadFromFile(ini);
  EXPECT_EQ(panelList.FontHeight, 20);
  EXPECT_EQ(panelList.FontStyle, vcl::fsItalic);
}

TEST(OrbSkinData, TrimBarSectionAsTheStoredSkinsHaveIt) {
  // Several keys, such as RTSelPoint and pictureindex, are left out on purpose, so the test also
  // covers what a partly filled section gives.
  TMemIniFile ini = Ini(
      "[OrbMultyTrim]\nSmallButtonRect=259,74,270,86\nActiveSmallButtonRect=259,74,270,86\nYForThumb=9\n"
      "SelectionRect=245,53,313,62\nClSelRect=1,1,67,8\nLTSelPoint=1,1\nRBSelPoint=66,7\nFadeRect=245,33,313,42\n"
      "LeftBoundaryRect=195,93,203,106\nYForBoundaryRect=17\nZoomMoveRect=273,74,299,83\nYForChangeZoomArea=13\n"
      "MarkerRect=256,99,267,111\nYForMarker=24\nTriangleColor=15065053\nTriangleBorderColor=8421504\n"
      "TransparentColor=16711935\nYBetweenScale=20\n");
  TOrbMultyTrimSkinData t("OrbMultyTrim");
  t.LoadFromFile(ini);
  EXPECT_EQ(t.SmallButtonRect, (TRect{259, 74, 270, 86}));
  EXPECT_EQ(t.YForThumb, 9);
  EXPECT_EQ(t.ClSelRect, (TRect{1, 1, 67, 8}));
  EXPECT_EQ(t.RBSelPoint, (skin::TPoint{66, 7}));
  // An absent point reads as 0,0, whereas the absent picture index below reads as -1, which keeps
  // it apart from picture 0.
  EXPECT_EQ(t.RTSelPoint, (skin::TPoint{0, 0}));
  // 16711935 is 0xFF00FF, full red and full blue.
  EXPECT_EQ(t.TransparentColor, vcl::clFuchsia);
  EXPECT_EQ(t.TriangleColor, 15065053);
  EXPECT_EQ(t.YBetweenScale, 20);
  EXPECT_EQ(t.PictureIndex, -1);
  TMemIniFile none = Ini("[OrbMultyTrim]\nYForThumb=3\n");
  TOrbMultyTrimSkinData n("OrbMultyTrim");
  n.LoadFromFile(none);
  // Without its key the transparent colour is black, not the fuchsia that the section above names.
  EXPECT_EQ(n.TransparentColor, vcl::clBlack);
}

TEST(OrbSkinData, DefaultsOfConstructionAndOfAbsentKeys) {
  // The section exists but holds no key, so each field read from it takes the value meant for an
  // absent key.
  TMemIniFile empty = Ini("[x]\n");
  TOrbDiskInfoSkinData disk("x");
  EXPECT_EQ(disk.fontheight, 12);
  disk.LoadFromFile(empty);
  // Loading does not keep the constructed value when the key is absent: 12 becomes 14. The two
  // defaults are separate, and a change to one must not be copied to the other.
  EXPECT_EQ(disk.fontheight, 14);

  TOrbExtTreeViewSkinData tree("x");
  // 0xFF000010 does not fit a signed 32-bit number as a literal, so the cast turns it into the
  // negative value the field holds, -16777200.
  EXPECT_EQ(tree.DisabledFontColor, static_cast<int32_t>(0xFF000010));
  tree.LoadFromFile(empty);
  EXPECT_EQ(tree.DisabledFontColor, 0);
  // Of the two colours checked after loading from the empty section, this one has a default with
  // the high byte set while DisabledFontColor falls to 0, so the default belongs to the field and
  // not to its type.
  EXPECT_EQ(tree.ItemActiveColor, static_cast<int32_t>(0xFF000013));

  TOrbAudioTransformDisplaySkinData audio("x");
  EXPECT_EQ(audio.WaveForm, 0x008000);
  audio.LoadFromFile(empty);
  for (int32_t c : {audio.BezierLineColor, audio.WaveFormBorder, audio.WaveForm, audio.ResultWaveFormBorder,
                    audio.ResultWaveForm, audio.EnvelopePointColor, audio.EnvelopeLineColor,
                    audio.EnvelopeActivePointColor, audio.PostAmplifyColor})
    EXPECT_EQ(c, 0);
  EXPECT_EQ(audio.EnvelopePointSize, 4);
  // Two different values are used so that if both colours shared a key, one would come back with
  // the other's number.
  audio.GainColor = 11;
  audio.PostAmplifyColor = 22;
  TMemIniFile saved;
  audio.SaveToFile(saved);
  TOrbAudioTransformDisplaySkinData back("x");
  back.LoadFromFile(saved);
  EXPECT_EQ(back.GainColor, 11);
  EXPECT_EQ(back.PostAmplifyColor, 22);

  TOrbThumbnailBrowserData browser("x");
  browser.LoadFromFile(empty);
  EXPECT_EQ(browser.LeftButtonSkinDataName, "button");
  EXPECT_EQ(browser.RightButtonSkinDataName, "button");

  TMemIniFile zr = Ini("[x]\nMaskButtonPicture=3\n");
  TOrbSliderSkinData slider("x");
  slider.LoadFromFile(zr);
  EXPECT_EQ(slider.MaskButtonPicture, 3);
  EXPECT_EQ(slider.OrientationType, -1);
  EXPECT_EQ(slider.ButtonRect, TRect{});

  TOrbTabControlSkinData tabs("x");
  tabs.LoadFromFile(empty);
  EXPECT_EQ(tabs.ScrollButtonSkinName, "");
  EXPECT_EQ(tabs.ButtonOffsetX, 2);

  TOrbEnvelopeSkinData env("x");
  env.LoadFromFile(empty);
  // The OR is 0 only if all three colours are 0.
  EXPECT_EQ(env.LineColor | env.SelectedPointColor | env.PointColor, 0);

  TMemIniFile lineOnly = Ini("[x]\nHeaderRect=1,2,3,4\nFadeColor=9\n");
  TOrbLineSkinData line("x");
  line.LoadFromFile(lineOnly);
  EXPECT_EQ(line.HeaderRect, (TRect{1, 2, 3, 4}));
  // HeaderRect and FadeColor are present and the other keys are not, so one load shows that given
  // values are taken while HeaderClientRect and DrawOffset fall back to their defaults.
  EXPECT_EQ(line.FadeColor, 9);
  EXPECT_EQ(line.HeaderClientRect, TRect{});
  EXPECT_EQ(line.DrawOffset, 0);

  TOrbFormShadowSkinData shadow("x");
  shadow.LoadFromFile(empty);
  EXPECT_EQ(shadow.FormImageIndex, -1);
  TOrbSimpleDiagramSkinData diagram("x");
  // Nothing was loaded into this object, so this is the constructor's default.
  EXPECT_EQ(diagram.ActiveSectionColor, vcl::RGB(50, 50, 50));
}

TEST(OrbSkinData, ControlListAcceptsTheOwnTypes) {
  // Registration has to come before LoadFromIni, which drops entries whose type it does not know.
  // Several tests call it, so calling it again within one process must be harmless.
  RegisterOrbSkinControls();
  TMemIniFile ini = Ini(
      "[SKINCONTROLS]\ncount=5\n0=Nope:unknown\n1=Browser:thumbnailbrowser\n2=Lower:relationtv\n3=T:line\n"
      "4=E:edittrackbar\n[Browser]\nPTFontHeight=22\n");
  skin::TspSkinData data;
  data.LoadFromIni(ini, {});
  // Five entries are listed and three remain: the unknown type is dropped, and so is relationtv,
  // although a class for it is tested above.
  ASSERT_EQ(data.ControlCount(), 3);
  auto* browser = data.Find<TOrbThumbnailBrowserData>("Browser");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->PTFontHeight, 22);
  EXPECT_EQ(data.GetControlIndex("Lower"), -1);
  EXPECT_NE(data.Find<TOrbSelectionSkinData>("T"), nullptr);  // a track is a clip
  EXPECT_NE(data.Find<skin::TspDataSkinTrackBarControl>("E"), nullptr);
  TMemIniFile out;
  data.WriteCtrls(out);
  // Writing numbers the kept controls afresh without gaps: T was read as entry 3 and is written as
  // entry 1, after Browser at 0.
  EXPECT_EQ(out.ReadString("SKINCONTROLS", "1", ""), "T:line");
  EXPECT_EQ(out.ReadString("SKINCONTROLS", "2", ""), "E:edittrackbar");
}

TEST(TesselSkinData, NamesAreSortedAndLookedUpWithoutCase) {
  TMemIniFile ini = Ini(
      "[P]\nRectNames=  b  a c   b \nRectNames1=\na=1,1,2,2\na.Client=0,0,1,1\nb=3,3,4,4\nc=5,5,6,6\n"
      ".Client=7,7,8,8\n");
  TesselSkinData t("P");
  t.LoadFromFile(ini);
  // The names b, a, c, b give four entries, since a name listed twice is kept twice; sorted they
  // are a, b, b, c. The runs of blanks and the empty second piece add none.
  ASSERT_EQ(t.RectCount(), 4);
  EXPECT_EQ(t.RectAt(0).Name, "a");
  EXPECT_EQ(t.RectAt(3).Name, "c");
  EXPECT_EQ(t.GetRect("A"), (TRect{1, 1, 2, 2}));
  EXPECT_EQ(t.GetRect("a.Client"), (TRect{0, 0, 1, 1}));
  // The name is matched without regard to case, but the ".Client" ending has to be spelled
  // exactly; otherwise the lookup finds nothing and returns an empty rect.
  EXPECT_EQ(t.GetRect("a.CLIENT"), TRect{});
  EXPECT_EQ(t.GetRect("B"), (TRect{3, 3, 4, 4}));
  EXPECT_EQ(t.GetRect("zz"), TRect{});
  t.LoadFromFile(ini);
  // Loading adds to the list instead of replacing it, so the four names become eight. A caller
  // that wants a fresh list has to clear it first.
  EXPECT_EQ(t.RectCount(), 8);
  TesselSkinData empty("P");
  EXPECT_EQ(empty.GetRect("a"), TRect{});
  // Only the blank separates; other white space after it is skipped, before it stays in the name.
  TMemIniFile tabs = Ini("[Q]\nRectNames=x\t y \t\tz\n");
  TesselSkinData q("Q");
  q.LoadFromFile(tabs);
  ASSERT_EQ(q.RectCount(), 3);
  EXPECT_EQ(q.RectAt(0).Name, "x\t");
  EXPECT_EQ(q.RectAt(1).Name, "y");
  EXPECT_EQ(q.RectAt(2).Name, "z");
}

// A list of 5000 names in pieces of 2047 characters, which end inside names, reads every name
// with its rect.
TEST(TesselSkinData, LongNameListsReadWhole) {
  constexpr int kNames = 5000;
  TMemIniFile ini;
  QString joined;
  for (int i = 0; i < kNames; ++i) {
    joined += QStringLiteral("r%1 ").arg(i);
    // The left edge carries the index, so a lookup that landed on a neighbouring name would show.
    skin::WriteSkinRect(ini, "P", QStringLiteral("r%1").arg(i), {i, 1, 2, 3});
  }
  ini.WriteString("P", "RectNames", joined.left(2047));
  // The first piece has no number and the next is RectNames1, so n starts at 1. The 28890
  // characters make 15 pieces, the last being RectNames14.
  for (qsizetype at = 2047, n = 1; at < joined.size(); at += 2047, ++n)
    ini.WriteString("P", QStringLiteral("RectNames%1").arg(n), joined.mid(at, 2047));
  TesselSkinData t("P");
  t.LoadFromFile(ini);
  ASSERT_EQ(t.RectCount(), kNames);
  // The names were written with a small r and are asked for with a capital one, so the lookup
  // without case is tried on every entry of the long list.
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(t.GetRect(QStringLiteral("R%1").arg(i)), (TRect{i, 1, 2, 3})) << i;
}

TEST(TesselSkinData, RectNamesAreSplitIntoPiecesOf2047) {
  for (int extra : {0, 1}) {
    TesselSkinData t("P");
    // 42 names joined by single spaces: 41 spaces and names of 48 letters, one longer.
    QString total;
    for (int i = 0; i < 42; ++i) {
      // The first name has 38 letters and the other 41 have 48: 38 + 41 * 48 + 41 blanks = 2047,
      // which fills one piece exactly. With extra 1 the total is 2048 and a single character is
      // left over.
      QString name = QStringLiteral("n%1").arg(i, 2, 10, QChar('0')).leftJustified(i == 0 ? 38 + extra : 48, 'x');
      t.AddRect(name, {i, 0, 0, 0}, {});
      total += (i ? " " : "") + name;
    }
    // Guards the arithmetic above: the checks that follow mean nothing if the total is not right
    // at the limit.
    ASSERT_EQ(total.size(), 2047 + extra);
    TMemIniFile ini;
    t.SaveToFile(ini);
    EXPECT_EQ(ini.ReadString("P", "RectNames", "").size(), 2047);
    // A list that fills the first piece exactly must not be followed by an empty second one.
    EXPECT_EQ(ini.ValueExists("P", "RectNames1"), extra == 1);
    if (extra) {
      EXPECT_EQ(ini.ReadString("P", "RectNames1", "").size(), 1);
    }
    TesselSkinData back("P");
    back.LoadFromFile(ini);
    EXPECT_EQ(back.RectNames, total);
    EXPECT_EQ(back.RectCount(), 42);
  }
}

// Saved to a file and read again, every name comes back, wherever the pieces' cuts fall: a cut
// beside a blank would lose the blank to the reader and join two names.
TEST(TesselSkinData, RectNamesSurviveTheFileWhereverTheCutsFall) {
  QTemporaryDir dir;
  const QString path = dir.filePath("skin.ini");
  // From the second name on, each takes 7 characters with its blank, so the shifts 0 to 7 move a
  // cut through every position within a name and its blank.
  for (int shift = 0; shift < 8; ++shift) {
    TesselSkinData t("P");
    QString joined;
    for (int i = 0; i < 600; ++i) {
      const QString name = (i ? QString() : QString(shift, 'z')) + QStringLiteral("n%1").arg(i, 5, 10, QChar('0'));
      t.AddRect(name, {i, 0, 0, 0}, {});
      joined += (i ? " " : "") + name;
    }
    TMemIniFile saved(path);
    t.SaveToFile(saved);
    ASSERT_TRUE(saved.UpdateFile());
    // The joined list has 4199 characters plus the shift, more than twice 2047, so it needs a
    // third piece.
    for (const QString& piece : {"RectNames", "RectNames1", "RectNames2"}) {
      const QString text = saved.ReadString("P", piece, "x");
      EXPECT_LE(text.size(), 2047);
      EXPECT_EQ(text, text.trimmed()) << shift << " " << piece.toStdString();
    }
    // Read through a new object from the path, so that what is tested is the text on disk and not
    // the values still held in memory by the first one.
    TMemIniFile file(path);
    TesselSkinData back("P");
    back.LoadFromFile(file);
    EXPECT_EQ(back.RectNames, joined) << shift;
    ASSERT_EQ(back.RectCount(), 600) << shift;
    EXPECT_EQ(back.GetRect(QStringLiteral("n00599")), (TRect{599, 0, 0, 0}));
  }
}

TEST(TesselSkinData, RgbaPictureIsPremultipliedByTheMask) {
  vcl_testing::App();
  QImage colour(2, 1, QImage::Format_ARGB32), mask(2, 1, QImage::Format_ARGB32), other(3, 1, QImage::Format_ARGB32);
  colour.setPixel(0, 0, qRgb(200, 100, 50));
  colour.setPixel(1, 0, qRgb(255, 255, 255));
  // The mask's weight is in its blue channel; red and green are 0 here, so taking either of those
  // instead would give a fully transparent picture.
  mask.setPixel(0, 0, qRgb(0, 0, 128));
  mask.setPixel(1, 0, qRgb(0, 0, 255));
  TMemIniFile ini = Ini(
      "[SKINCONTROLS]\ncount=2\n0=P:tesselskindata\n1=Q:tesselskindata\n"
      "[P]\npictureindex=0\nmaskpictureindex=1\nRgbaSupport=1\n[Q]\npictureindex=0\nmaskpictureindex=2\nRgbaSupport=1\n");
  RegisterOrbSkinControls();
  skin::TspSkinData data;
  data.LoadFromIni(ini, {colour, mask, other});
  auto* p = data.Find<TesselSkinData>("P");
  ASSERT_NE(p, nullptr);
  vcl::TCanvas* c = p->GetRgbaHdc(&data);
  ASSERT_NE(c, nullptr);
  c->Release();
  const uint8_t* px = c->Image()->constScanLine(0);
  // The bytes lie in the order blue, green, red, alpha. Each colour is multiplied by the mask and
  // shifted right by 8: 50 * 128 >> 8 = 25, then 50 for green and 100 for red, while alpha is the
  // mask value itself.
  EXPECT_EQ(px[0], (50 * 128) >> 8);
  EXPECT_EQ(px[1], (100 * 128) >> 8);
  EXPECT_EQ(px[2], (200 * 128) >> 8);
  EXPECT_EQ(px[3], 128);
  // The shift divides by 256 and not by 255, so even full colour under a full mask gives 254.
  EXPECT_EQ(px[4 + 2], (255 * 255) >> 8);
  // With no skin passed there are no pictures to build from, so the same pointer can only come
  // from what the first call kept.
  EXPECT_EQ(p->GetRgbaHdc(nullptr), c);  // made once
  EXPECT_EQ(data.Find<TesselSkinData>("Q")->GetRgbaHdc(&data), nullptr);  // sizes differ
}

// Many controls of a skin naming one section of thousands of rect names (in any case) share one
// parsed list: each answers as a control loaded alone would, and changing one leaves the others.
TEST(TesselSkinData, ControlsOfOneSectionShareTheirRects) {
  constexpr int kControls = 1500, kNames = 4000;
  // The controls take these spellings in turn, so controls 0, 1 and 2 each name the one section
  // differently.
  const QStringList ids = {"Items", "ITEMS", "items"};
  QString text = QStringLiteral("[SKINCONTROLS]\ncount=%1\n").arg(kControls + 1);
  for (int i = 0; i < kControls; ++i) text += QStringLiteral("%1=%2:tesselskindata\n").arg(i).arg(ids[i % 3]);
  text += QStringLiteral("%1=Other:tesselskindata\n").arg(kControls);
  // Names in no order, some equal without case, with rects and client rects (some missing or bad).
  QString names;
  QString keys;
  for (int i = 0; i < kNames; ++i) {
    // 7919 shares no factor with 4000, so n takes each value from 0 to 3999 once, in mixed order.
    // The remainder by 3000 below then makes 1000 of the names occur twice.
    const int n = (i * 7919) % kNames;
    const QString name = (i % 10 == 3 ? QStringLiteral("R%1") : QStringLiteral("r%1")).arg(n % 3000);
    names += name + (i % 5 ? " " : " \t ");
    keys += QStringLiteral("%1=%2,%3,%4,%5\n").arg(name).arg(i).arg(-i).arg(n).arg(i % 13);
    if (i % 4) keys += QStringLiteral("%1.Client=%2,1,2,3\n").arg(name).arg(n);
  }
  keys += "r7.Client=bad\n";
  text += "[Items]\nFontHeight=17\n";
  for (qsizetype at = 0, n = 0; at < names.size(); at += 2047, ++n)
    text += (n ? QStringLiteral("RectNames%1=").arg(n) : QStringLiteral("RectNames=")) + names.mid(at, 2047) + "\n";
  text += keys;
  text += "[Other]\nRectNames=r1 zz\nr1=9,9,9,9\n";
  TMemIniFile ini;
  ini.SetText(text);

  // Loaded directly and not as part of a skin, this object is the reference that every sharing
  // control is compared with.
  TesselSkinData alone("Items");
  alone.LoadFromFile(ini);
  ASSERT_GT(alone.RectCount(), kNames - 10);  // blanks at a piece's ends are dropped, joining names
  TMemIniFile aloneSaved;
  alone.SaveToFile(aloneSaved);

  RegisterOrbSkinControls();
  skin::TspSkinData data;
  data.LoadFromIni(ini, {});
  ASSERT_EQ(data.ControlCount(), kControls + 1);
  std::vector<QString> probes = {"zz", "", ".Client", "r7.Client", "R7.Client", "r7.client"};
  // The largest number is 39 * 71 = 2769, below 3000, so the probes stay within the range the
  // names were made from.
  for (int i = 0; i < 40; ++i) {
    const QString name = QStringLiteral("r%1").arg(i * 71);
    probes.push_back(name);
    probes.push_back(name.toUpper());
    probes.push_back(name + ".Client");
  }
  std::vector<TesselSkinData*> controls;
  for (int i = 0; i < kControls; ++i) {
    auto* t = dynamic_cast<TesselSkinData*>(data.Control(i));
    ASSERT_NE(t, nullptr);
    controls.push_back(t);
    ASSERT_EQ(t->Rects(), controls[0]->Rects()) << i;  // one list for all
    ASSERT_EQ(t->RectCount(), alone.RectCount());
    ASSERT_EQ(t->RectNames, alone.RectNames);
    ASSERT_EQ(t->FontHeight, 17);
    for (const QString& p : probes) ASSERT_EQ(t->GetRect(p), alone.GetRect(p)) << i << " " << p.toStdString();
  }
  for (int i = 0; i < alone.RectCount(); ++i) {
    ASSERT_EQ(controls[1]->RectAt(i).Name, alone.RectAt(i).Name) << i;
    ASSERT_EQ(controls[1]->RectAt(i).Rect, alone.RectAt(i).Rect) << i;
    ASSERT_EQ(controls[1]->RectAt(i).ClientRect, alone.RectAt(i).ClientRect) << i;
  }
  TMemIniFile saved;
  controls[2]->SaveToFile(saved);
  // The two defaults differ on purpose: if the key were missing from both files, "?" against "!"
  // would still fail.
  EXPECT_EQ(saved.ReadString("items", "RectNames3", "?"), aloneSaved.ReadString("Items", "RectNames3", "!"));
  EXPECT_EQ(saved.ReadString("items", "r1.Client", "?"), aloneSaved.ReadString("Items", "r1.Client", "!"));
  TMemIniFile savedAgain;
  controls[0]->SaveToFile(savedAgain);
  // Control 0 spells its section as the reference does, so here the whole text can be compared and
  // not just single keys.
  EXPECT_EQ(savedAgain.Text(), aloneSaved.Text());
  auto* other = data.Find<TesselSkinData>("Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->RectCount(), 2);
  EXPECT_EQ(other->GetRect("r1"), (TRect{9, 9, 9, 9}));

  // Changing one control's list leaves every other as it was.
  const TRect r0 = alone.GetRect("r0");
  controls[0]->AddRect("added", {1, 2, 3, 4}, {});
  EXPECT_EQ(controls[0]->RectCount(), alone.RectCount() + 1);
  // AddRect puts the entry at the end and does not sort: by name, "added" would come before the
  // names that start with r.
  EXPECT_EQ(controls[0]->RectAt(alone.RectCount()).Name, "added");
  EXPECT_EQ(controls[1]->RectCount(), alone.RectCount());
  controls[1]->ClearRects();
  EXPECT_EQ(controls[1]->RectCount(), 0);
  EXPECT_EQ(controls[1]->GetRect("r0"), TRect{});
  controls[2]->LoadFromFile(ini);  // reading again appends and sorts the whole, as alone
  alone.LoadFromFile(ini);
  ASSERT_EQ(controls[2]->RectCount(), alone.RectCount());
  for (int i = 0; i < alone.RectCount(); ++i) ASSERT_EQ(controls[2]->RectAt(i).Rect, alone.RectAt(i).Rect) << i;
  for (int i = 3; i < kControls; ++i) {
    ASSERT_EQ(controls[i]->RectCount(), controls[3]->RectCount());
    ASSERT_EQ(controls[i]->GetRect("r0"), r0);
    ASSERT_EQ(controls[i]->GetRect("added"), TRect{});
  }

  // The sharing lasts one load: another skin of the same section names reads its own rects.
  TMemIniFile next;
  // The new skin reuses the section name and the first rect name of the old one but gives another
  // rect, so an answer left over from the earlier load would show.
  next.SetText("[SKINCONTROLS]\ncount=1\n0=Items:tesselskindata\n[Items]\nRectNames=" +
               alone.RectNames.trimmed().section(' ', 0, 0) + "\n" + alone.RectNames.trimmed().section(' ', 0, 0) +
               "=5,6,7,8\n");
  skin::TspSkinData data2;
  data2.LoadFromIni(next, {});
  ASSERT_NE(data2.Find<TesselSkinData>("Items"), nullptr);
  EXPECT_EQ(data2.Find<TesselSkinData>("Items")->RectCount(), 1);
  EXPECT_EQ(data2.Find<TesselSkinData>("Items")->RectAt(0).Rect, (TRect{5, 6, 7, 8}));
  // No load cache is found for the first INI once its load is over.
  EXPECT_EQ(skin::TspSkinLoadCache::For(ini), nullptr);
}

namespace {

// A skin of `controls` item-view controls naming one section (in two spellings) whose names are
// the RectNames pieces given, then `keys`.
QString OneSectionSkin(int controls, const QStringList& pieces, const QString& keys) {
  QString skin = QStringLiteral("[SKINCONTROLS]\ncount=%1\n").arg(controls);
  for (int i = 0; i < controls; ++i) skin += QStringLiteral("%1=%2:tesselskindata\n").arg(i).arg(i % 2 ? "Items" : "ITEMS");
  skin += "[Items]\n";
  for (int n = 0; n < pieces.size(); ++n)
    skin += (n ? QStringLiteral("RectNames%1=").arg(n) : QStringLiteral("RectNames=")) + pieces[n] + "\n";
  // The keys go last because [Items] is the section still open at that point; they have to be
  // complete lines.
  return skin + keys;
}

}  // namespace

// A skin of many item-view controls naming one section of many RectNames pieces loads in time
// about linear in its size: ten times the controls and the pieces cost about ten times as much,
// not a hundred.
TEST(TesselSkinData, ControlsTimesPiecesLoadInTimeLinearInTheSkin) {
  RegisterOrbSkinControls();
  auto load = [](int controls, int pieces) {
    // Pieces "n0 m0", "n1 m1", ... join into the names n0, m0n1, m1n2, ... m<last>.
    QStringList text;
    for (int i = 0; i < pieces; ++i) text << QStringLiteral("n%1 m%1").arg(i);
    TMemIniFile ini;
    ini.SetText(OneSectionSkin(controls, text, "n0=1,2,3,4\n"));
    // The INI is built beforehand and moved into the returned function, so the timing covers the
    // load and its checks but not the making of the text. It is mutable because the load is given
    // the captured INI itself.
    return [ini = std::move(ini), controls, pieces]() mutable {
      skin::TspSkinData data;
      data.LoadFromIni(ini, {});
      ASSERT_EQ(data.ControlCount(), controls);
      // The step visits just the first and the last control, which keeps the checks from adding
      // much to the measured time.
      for (int i = 0; i < controls; i += controls - 1) {
        auto* t = dynamic_cast<TesselSkinData*>(data.Control(i));
        ASSERT_NE(t, nullptr);
        // Each join merges the end of one piece with the start of the next: three pieces give n0,
        // m0n1, m1n2 and m2, four names.
        ASSERT_EQ(t->RectCount(), pieces + 1);
        ASSERT_EQ(t->GetRect("N0"), (TRect{1, 2, 3, 4}));
        ASSERT_EQ(t->RectAt(0).Name, "m0n1");  // sorted: the m names, then n0
        ASSERT_EQ(t->RectAt(pieces).Name, "n0");
      }
    };
  };
  const double once = qxtest::LeastCpuSeconds(load(100, 1000));
  const double tenfold = qxtest::LeastCpuSeconds(load(1000, 10000), 2);
  // Controls and pieces both grow tenfold, so linear cost gives about 10 and a cost by their
  // product about 100; 30 lies between them. The 0.05 s keeps a very short first time from making
  // the limit too tight.
  EXPECT_LT(tenfold, 30 * once + 0.05) << once << " s, then " << tenfold << " s";
}

// Saving a skin of many item-view controls naming one section of many rect names costs about
// its size too, and what it writes reads back as the skin it came from.
TEST(TesselSkinData, ControlsTimesNamesSaveInTimeLinearInTheSkin) {
  RegisterOrbSkinControls();
  auto skinOf = [](int controls, int names) {
    QString text, keys;
    for (int i = 0; i < names; ++i) {
      // 7919 shares no factor with 600 or 6000, so every name occurs once, in mixed order.
      text += QStringLiteral("r%1 ").arg((i * 7919) % names);
      keys += QStringLiteral("r%1=%1,%2,3,4\n").arg(i).arg(-i);
    }
    auto data = std::make_shared<skin::TspSkinData>();
    TMemIniFile ini;
    ini.SetText(OneSectionSkin(controls, {text.trimmed()}, keys));
    data->LoadFromIni(ini, {});
    return data;
  };
  const auto small = skinOf(100, 600), large = skinOf(1000, 6000);
  TMemIniFile written;
  auto save = [&written](const std::shared_ptr<skin::TspSkinData>& data) {
    return [&written, data] {
      // Cleared in each run, so that no run adds to the output of the one before.
      written.Clear();
      data->SaveToIni(written);
    };
  };
  const double once = qxtest::LeastCpuSeconds(save(small));
  // The large skin has to be saved last: its output stays in `written` and is read back below.
  const double tenfold = qxtest::LeastCpuSeconds(save(large), 2);
  EXPECT_LT(tenfold, 30 * once + 0.05) << once << " s, then " << tenfold << " s";

  skin::TspSkinData back;
  back.LoadFromIni(written, {});
  ASSERT_EQ(back.ControlCount(), large->ControlCount());
  // Controls 0 and 1 use the two spellings of the section name, and 999 is the last one.
  for (int i : {0, 1, 999}) {
    auto* was = dynamic_cast<TesselSkinData*>(large->Control(i));
    auto* is = dynamic_cast<TesselSkinData*>(back.Control(i));
    ASSERT_NE(is, nullptr);
    EXPECT_EQ(is->IDName, was->IDName);
    ASSERT_EQ(is->RectCount(), 6000);
    for (int r = 0; r < 6000; r += 599) {
      EXPECT_EQ(is->RectAt(r).Name, was->RectAt(r).Name);
      EXPECT_EQ(is->RectAt(r).Rect, was->RectAt(r).Rect);
    }
  }
}
