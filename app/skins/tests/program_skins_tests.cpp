// The generated skins: each loads with every object the program's forms and own controls ask
// for, and a form drawn under each looks unlike the others. The pictures of the form are kept
// in the build tree's test-output/skins folder for looking at; they are not committed.
#include <QDir>

#include <cmath>

#include <gtest/gtest.h>

#include "orb/orb_skin_data.h"
#include "orb/program_skins.h"
#include "skin_preview_form.h"
#include "vcl_testing/qt_app.h"

namespace {

QString SkinsFolder() { return qEnvironmentVariable("CLIPWAVE_BUILD_DIR") + "/bin/skins"; }

QImage Shot(skin::TspSkinData* data) {
  orb::SkinPreviewForm f = orb::MakeSkinPreviewForm(data);
  f.form->show();
  vcl_testing::PumpUntil([&] { return f.form->isVisible(); });
  return f.form->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of pixels that differ between two pictures of one size.
double Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  int64_t differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
  return double(differ) / (a.width() * a.height());
}

}  // namespace

TEST(ProgramSkins, EachSkinLoadsAndDrawsItsOwnLook) {
  vcl_testing::App();
  orb::RegisterOrbSkinControls();
  ASSERT_FALSE(qEnvironmentVariable("CLIPWAVE_BUILD_DIR").isEmpty());
  skin::TspCompressedSkinList list;
  for (const char* name : orb::kProgramSkins) ASSERT_TRUE(list.Add(QDir(SkinsFolder()).filePath(name))) << name;
  ASSERT_EQ(list.Count(), orb::kProgramSkinCount);
  const QString out = qEnvironmentVariable("CLIPWAVE_BUILD_DIR") + "/test-output/skins";
  QDir().mkpath(out);

  skin::TspSkinData data;
  data.SkinList = &list;
  std::vector<QImage> shots{Shot(&data)};  // no skin: the plain Qt look
  shots.front().save(out + "/none.png");
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    data.SetSkinIndex(i);
    ASSERT_FALSE(data.Empty()) << orb::kProgramSkins[i];
    EXPECT_EQ(list.Skin(i)->Name, orb::kProgramSkins[i]);
    for (const char* name : {"form", "button", "resizebutton", "panel", "flatpanel", "edit", "combobox", "spinedit",
                             "checkbox", "radiobox", "gauge", "stdlabel", "vscrollbar", "hscrollbar", "mainmenubar"})
      EXPECT_NE(data.Find<skin::TspDataSkinCustomControl>(name), nullptr) << orb::kProgramSkins[i] << " " << name;
    EXPECT_NE(data.Find<orb::TOrbMultyTrimSkinData>("OrbMultyTrim"), nullptr);
    EXPECT_NE(data.Find<orb::TesselSkinData>("PeCollections"), nullptr);
    for (const char* name : {"OrbBoundlessSlider", "OrbPanelListView", "OrbTreeView", "OrbExtTreeView",
                             "OrbEditTrackBar", "OrbThumbnailItems"})
      EXPECT_GE(data.GetControlIndex(name), 0) << name;
    auto* trim = data.Find<orb::TOrbMultyTrimSkinData>("OrbMultyTrim");
    ASSERT_NE(data.Picture(trim->PictureIndex), nullptr);
    EXPECT_EQ(trim->TransparentColor, vcl::clFuchsia);
    shots.push_back(Shot(&data));
    shots.back().save(QStringLiteral("%1/%2-%3.png").arg(out).arg(i, 2, 10, QChar('0')).arg(orb::kProgramSkins[i]));
  }
  for (size_t a = 0; a < shots.size(); ++a)
    for (size_t b = a + 1; b < shots.size(); ++b)
      EXPECT_GT(Difference(shots[a], shots[b]), 0.3) << "pictures " << a << " and " << b << " look alike";
}

TEST(ProgramSkins, SwitchingSkinsReachesEveryControl) {
  vcl_testing::App();
  orb::RegisterOrbSkinControls();
  skin::TspCompressedSkinList list;
  for (const char* name : orb::kProgramSkins) list.Add(QDir(SkinsFolder()).filePath(name));
  skin::TspSkinData data;
  data.SkinList = &list;
  orb::SkinPreviewForm f = orb::MakeSkinPreviewForm(&data);
  EXPECT_EQ(f.button->SkinIndex(), -1);
  data.SetSkinIndex(6);
  EXPECT_GE(f.button->SkinIndex(), 0);
  EXPECT_GE(f.check->SkinIndex(), 0);
  EXPECT_FALSE(f.edit->LineEdit()->hasFrame());
  EXPECT_EQ(vcl::FromQColor(f.form->palette().color(QPalette::Window)), data.SkinColors.cBtnFace);
  data.SetSkinIndex(99);  // outside the list: no skin
  EXPECT_TRUE(data.Empty());
  EXPECT_EQ(f.button->SkinIndex(), -1);
  EXPECT_TRUE(f.edit->LineEdit()->hasFrame());
}

namespace {
// The contrast ratio of two colours (WCAG 2: relative luminances, 1 to 21).
double Contrast(vcl::TColor a, vcl::TColor b) {
  auto luminance = [](vcl::TColor c) {
    const QColor q = vcl::ToQColor(c);
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(q.red()) + 0.7152 * channel(q.green()) + 0.0722 * channel(q.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

// Lists and menus take the skin's window and highlight colours: under every skin the text
// reads on both (at least the 4.5 : 1 of ordinary text).
TEST(ProgramSkins, PopupColoursRead) {
  vcl_testing::App();
  orb::RegisterOrbSkinControls();
  skin::TspCompressedSkinList list;
  for (const char* name : orb::kProgramSkins) ASSERT_TRUE(list.Add(QDir(SkinsFolder()).filePath(name))) << name;
  skin::TspSkinData data;
  data.SkinList = &list;
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    SCOPED_TRACE(orb::kProgramSkins[i]);
    data.SetSkinIndex(i);
    const skin::TspSkinColors& k = data.SkinColors;
    EXPECT_GE(Contrast(k.cHighLight, k.cHighLightText), 4.5);
    EXPECT_GE(Contrast(k.cWindow, k.cWindowText), 4.5);
    const QPalette p = skin::SkinPopupPalette(&data);
    EXPECT_EQ(vcl::FromQColor(p.color(QPalette::Highlight)), k.cHighLight);
    EXPECT_EQ(vcl::FromQColor(p.color(QPalette::HighlightedText)), k.cHighLightText);
  }
}

// Under every skin whose button pictures have transparent corner pixels, a button's corners
// show the form's skinned background behind it (as drawn with the button hidden), never black.
TEST(ProgramSkins, ButtonCornersShowTheFormBehindThem) {
  vcl_testing::App();
  orb::RegisterOrbSkinControls();
  skin::TspCompressedSkinList list;
  for (const char* name : orb::kProgramSkins) ASSERT_TRUE(list.Add(QDir(SkinsFolder()).filePath(name))) << name;
  skin::TspSkinData data;
  data.SkinList = &list;
  int seeThrough = 0;
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    data.SetSkinIndex(i);
    for (const char* name : {"button", "resizebutton"}) {
      SCOPED_TRACE(testing::Message() << orb::kProgramSkins[i] << " " << name);
      auto* object = data.Find<skin::TspDataSkinCustomControl>(name);
      ASSERT_NE(object, nullptr);
      const QImage* picture = data.Picture(object->PictureIndex);
      ASSERT_NE(picture, nullptr);
      vcl::TForm form;
      form.resize(160, 80);
      auto* skinForm = new skin::TspDynamicSkinForm(&form);
      auto* button = new skin::TspSkinButton(&form);
      button->SetSkinDataName(name);
      button->SetBounds(30, 20, 90, 25);
      skinForm->SetSkinData(&data);
      form.show();
      vcl_testing::PumpUntil([&] { return form.isVisible(); });
      const QImage shot = form.grab().toImage();
      button->hide();
      const QImage behind = form.grab().toImage();
      const vcl::TRect r = object->SkinRect;
      // The corner pixels of the picture and of the button as drawn (corners are not stretched).
      const std::pair<QPoint, QPoint> corners[] = {{{r.Left, r.Top}, {30, 20}},
                                                   {{r.Right - 1, r.Top}, {119, 20}},
                                                   {{r.Left, r.Bottom - 1}, {30, 44}},
                                                   {{r.Right - 1, r.Bottom - 1}, {119, 44}}};
      for (const auto& [source, drawn] : corners) {
        if (qAlpha(picture->pixel(source)) != 0) continue;
        ++seeThrough;
        EXPECT_EQ(shot.pixelColor(drawn), behind.pixelColor(drawn)) << drawn.x() << "," << drawn.y();
      }
    }
  }
  EXPECT_GT(seeThrough, 0);  // the shipped skins have such corners
}
