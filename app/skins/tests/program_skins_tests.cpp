// The generated skins: each loads with every object the program's forms and own controls ask
// for, and a form drawn under each looks unlike the others. The pictures of the form are kept
// in the build tree's test-output/skins folder for looking at; they are not committed.
#include <QDir>
#include <QTest>

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "orb/orb_multytrim.h"
#include "orb/orb_skin_data.h"
#include "orb/program_skins.h"
#include "orb/text_contrast.h"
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

// Every test has the program's skins in a list, and a skin container over it with no skin
// chosen yet.
class ProgramSkins : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    orb::RegisterOrbSkinControls();
    ASSERT_FALSE(qEnvironmentVariable("CLIPWAVE_BUILD_DIR").isEmpty());
    for (const char* name : orb::kProgramSkins) ASSERT_TRUE(list.Add(QDir(SkinsFolder()).filePath(name))) << name;
    data.SkinList = &list;
  }
  skin::TspCompressedSkinList list;
  skin::TspSkinData data;  // after the list, so that it goes first
};

}  // namespace

TEST_F(ProgramSkins, EachSkinLoadsAndDrawsItsOwnLook) {
  ASSERT_EQ(list.Count(), orb::kProgramSkinCount);
  const QString out = qEnvironmentVariable("CLIPWAVE_BUILD_DIR") + "/test-output/skins";
  QDir().mkpath(out);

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

TEST_F(ProgramSkins, SwitchingSkinsReachesEveryControl) {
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

// Lists and menus take the skin's window and highlight colours: under every skin the text
// reads on both (at least the 4.5 : 1 of ordinary text).
TEST_F(ProgramSkins, PopupColoursRead) {
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    SCOPED_TRACE(orb::kProgramSkins[i]);
    data.SetSkinIndex(i);
    const skin::TspSkinColors& k = data.SkinColors;
    EXPECT_GE(skin::ContrastRatio(k.cHighLight, k.cHighLightText), 4.5);
    EXPECT_GE(skin::ContrastRatio(k.cWindow, k.cWindowText), 4.5);
    const QPalette p = skin::SkinPopupPalette(&data);
    EXPECT_EQ(vcl::FromQColor(p.color(QPalette::Highlight)), k.cHighLight);
    EXPECT_EQ(vcl::FromQColor(p.color(QPalette::HighlightedText)), k.cHighLightText);
  }
}

namespace {

// A text of the preview form that a test shows and takes away, to measure it against its face.
struct Text {
  const char* what;
  QWidget* control;
  std::function<void(bool shown)> show;
};
std::function<void(bool)> Caption(vcl::TCustomControl* c) {
  return [c, text = c->Caption()](bool shown) { c->SetCaption(shown ? text : QString()); };
}
// The text's ink against the face it stands on, in the control's state as it is.
orb::TextOnGround MeasureOnItsFace(const Text& t) {
  t.show(true);
  const QImage with = t.control->grab().toImage();
  t.show(false);
  const QImage face = t.control->grab().toImage();
  t.show(true);
  EXPECT_EQ(with.size(), face.size());
  return orb::MeasureTextOnGround(with, face);
}

}  // namespace

// Under every skin the text of labels, button captions, check and radio box captions, the menu
// bar and a gauge's progress text (on its empty track and on its filled part) reads on the face
// it is drawn on: the control is drawn with its text and without
// (MeasureTextOnGround), and the text's ink is held against the face under it by the 4.5 : 1
// of ordinary text.
TEST_F(ProgramSkins, LabelAndButtonTextReadsOnItsFace) {
  orb::SkinPreviewForm f = orb::MakeSkinPreviewForm(&data);
  f.form->show();
  ASSERT_TRUE(vcl_testing::PumpUntil([&] { return f.form->isVisible(); }));
  auto gaugeText = [gauge = f.gauge](int value) {
    return [gauge, value](bool shown) {
      gauge->SetValue(value);
      gauge->ProgressText = QStringLiteral("64.25 %");
      gauge->ShowProgressText = shown;
      gauge->Invalidate();
    };
  };
  // The menu bar's titles all go, so that none moves into the place of another.
  const QList<QAction*> menus = f.menu->actions();
  ASSERT_FALSE(menus.isEmpty());
  QStringList titles;
  for (QAction* a : menus) titles << a->text();
  const Text texts[] = {
      {"label", f.label, Caption(f.label)},
      {"button", f.button, Caption(f.button)},
      {"check box", f.check, Caption(f.check)},
      {"radio box", f.radio2, Caption(f.radio2)},
      {"menu bar", f.menu,
       [&](bool shown) {
         for (int i = 0; i < menus.size(); ++i) menus[i]->setText(shown ? titles[i] : QString());
       }},
      // The progress text stands on the empty track at first and on the filled part at the end.
      {"gauge, empty", f.gauge, gaugeText(0)},
      {"gauge, full", f.gauge, gaugeText(100)},
  };
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    data.SetSkinIndex(i);
    for (const Text& t : texts) {
      SCOPED_TRACE(testing::Message() << orb::kProgramSkins[i] << ", " << t.what);
      const orb::TextOnGround m = MeasureOnItsFace(t);
      ASSERT_GT(m.pixels, 20);
      EXPECT_GE(m.ratio, 4.5) << "ink " << m.ink.name().toStdString() << " on " << m.ground.name().toStdString();
    }
  }
}

// While a conversion runs the main window's controls are disabled: under every skin the text of a disabled label, button, check and radio box, edit and combo box still
// reads on its face, by the 3 : 1 that text must keep; a disabled check box shows its own box
// picture, not the enabled one.
TEST_F(ProgramSkins, DisabledTextReadsOnItsFace) {
  orb::SkinPreviewForm f = orb::MakeSkinPreviewForm(&data);
  f.form->show();
  ASSERT_TRUE(vcl_testing::PumpUntil([&] { return f.form->isVisible(); }));
  f.edit->SetText(QStringLiteral("C:/Videos/holiday.avi"));
  f.combo->Combo()->addItem(QStringLiteral("Flash video 320x240"));
  f.combo->Combo()->setCurrentIndex(f.combo->Combo()->count() - 1);
  const Text texts[] = {
      {"label", f.label, Caption(f.label)},
      {"button", f.button, Caption(f.button)},
      {"check box", f.check, Caption(f.check)},
      {"radio box", f.radio2, Caption(f.radio2)},
      {"edit", f.edit, [e = f.edit](bool shown) { e->SetText(shown ? QStringLiteral("C:/Videos/holiday.avi") : QString()); }},
      {"combo box", f.combo,
       [c = f.combo](bool shown) { c->Combo()->setItemText(c->Combo()->currentIndex(), shown ? "Flash video 320x240" : ""); }},
  };
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    data.SetSkinIndex(i);
    for (const Text& t : texts) {
      SCOPED_TRACE(testing::Message() << orb::kProgramSkins[i] << ", " << t.what);
      t.control->setEnabled(false);
      const orb::TextOnGround m = MeasureOnItsFace(t);
      t.control->setEnabled(true);
      ASSERT_GT(m.pixels, 20);
      EXPECT_GE(m.ratio, 3.0) << "ink " << m.ink.name().toStdString() << " on " << m.ground.name().toStdString();
    }
    // The check box's picture changes with its state.
    const QImage on = f.check->grab().toImage();
    f.check->setEnabled(false);
    const QImage off = f.check->grab().toImage();
    f.check->setEnabled(true);
    auto* box = data.Find<skin::TspDataSkinCheckRadioControl>("checkbox");
    ASSERT_NE(box, nullptr);
    const vcl::TRect r = box->UnCheckImageRect;
    const QRect place(0, (f.check->height() - r.Height()) / 2, r.Width(), r.Height());
    EXPECT_NE(on.copy(place), off.copy(place)) << orb::kProgramSkins[i];
  }
  data.SetSkinIndex(99);
}

// Under every skin, each kind of skinned control the main window shows (buttons, edits, combo
// boxes, check boxes, panels, the gauge, the menu bar and the trim bar) draws its picture over
// the form: at the picture's corners the control as drawn is the picture's pixel blended over
// the form as drawn with the control hidden, so a transparent corner shows the form's skinned
// background and a half-transparent one the picture over it, never white or black.
TEST_F(ProgramSkins, SkinnedControlCornersShowTheFormBehindThem) {
  // A control of each kind on the form, at a size the main window gives it.
  auto sized = [](auto* control, int w, int h) {
    control->resize(w, h);
    return static_cast<QWidget*>(control);
  };
  const std::pair<const char*, std::function<QWidget*(vcl::TForm*)>> kinds[] = {
      {"button", [&](vcl::TForm* f) { return sized(new skin::TspSkinButton(f), 88, 25); }},
      {"resizebutton",
       [&](vcl::TForm* f) {
         auto* b = new skin::TspSkinButton(f);
         b->SetSkinDataName("resizebutton");
         return sized(b, 90, 25);
       }},
      {"edit", [&](vcl::TForm* f) { return sized(new skin::TspSkinEdit(f), 290, 21); }},
      {"combobox", [&](vcl::TForm* f) { return sized(new skin::TspSkinComboBox(f), 384, 22); }},
      {"checkbox", [&](vcl::TForm* f) { return sized(new skin::TspSkinCheckRadioBox(f), 384, 20); }},
      {"panel", [&](vcl::TForm* f) { return sized(new skin::TspSkinPanel(f), 81, 78); }},
      {"gauge", [&](vcl::TForm* f) { return sized(new skin::TspSkinGauge(f), 200, 16); }},
      {"mainmenubar", [&](vcl::TForm* f) { return sized(new skin::TspSkinMainMenuBar(f), 300, 22); }},
      {"OrbMultyTrim",
       [&](vcl::TForm* f) {
         auto* t = new orb::TOrbMultyTrim(f);
         t->SetMaxValue(1000);
         t->SetValue(500);  // the thumb away from the ends
         return sized(t, 225, 22);
       }},
  };
  // The part of the object's picture that the control draws unstretched at its corners, and its
  // place in the control: a check box's box picture, an edit's active frame while it has the
  // focus, else the skin rect over the whole control.
  auto drawn = [](QWidget* control, skin::TspDataSkinCustomControl* object) -> std::pair<vcl::TRect, vcl::TRect> {
    if (auto* check = dynamic_cast<skin::TspDataSkinCheckRadioControl*>(object)) {
      const vcl::TRect box = check->UnCheckImageRect;
      return {box, vcl::Bounds(0, (control->height() - box.Height()) / 2, box.Width(), box.Height())};
    }
    vcl::TRect part = object->SkinRect;
    auto* edit = dynamic_cast<skin::TspDataSkinEditControl*>(object);
    auto* input = dynamic_cast<skin::TspSkinEditBase*>(control);
    if (edit && input && input->Input()->hasFocus() && !edit->ActiveSkinRect.IsEmpty()) part = edit->ActiveSkinRect;
    return {part, vcl::Bounds(0, 0, control->width(), control->height())};
  };
  int seeThrough = 0, halfTransparent = 0, trimBarSeeThrough = 0;
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    data.SetSkinIndex(i);
    for (const auto& [name, make] : kinds) {
      SCOPED_TRACE(testing::Message() << orb::kProgramSkins[i] << " " << name);
      auto* object = data.Find<skin::TspDataSkinCustomControl>(name);
      ASSERT_NE(object, nullptr);
      const QImage* picture = data.Picture(object->PictureIndex);
      ASSERT_NE(picture, nullptr);
      vcl::TForm form;
      auto* skinForm = new skin::TspDynamicSkinForm(&form);
      QWidget* control = make(&form);
      control->move(30, 20);
      form.resize(control->width() + 60, control->height() + 40);
      skinForm->SetSkinData(&data);
      form.show();
      vcl_testing::PumpUntil([&] { return form.isVisible(); });
      const QImage shot = form.grab().toImage();
      const auto [r, place] = drawn(control, object);
      control->hide();
      const QImage behind = form.grab().toImage();
      const int x0 = 30 + place.Left, y0 = 20 + place.Top, x1 = 30 + place.Right - 1, y1 = 20 + place.Bottom - 1;
      const std::pair<QPoint, QPoint> corners[] = {{{r.Left, r.Top}, {x0, y0}},
                                                   {{r.Right - 1, r.Top}, {x1, y0}},
                                                   {{r.Left, r.Bottom - 1}, {x0, y1}},
                                                   {{r.Right - 1, r.Bottom - 1}, {x1, y1}}};
      for (const auto& [source, drawn] : corners) {
        const QColor p = picture->pixelColor(source), b = behind.pixelColor(drawn), got = shot.pixelColor(drawn);
        if (p.alpha() == 255) continue;
        ++seeThrough;
        halfTransparent += p.alpha() != 0;
        trimBarSeeThrough += std::string_view(name) == "OrbMultyTrim";
        // Source over: the picture's share by its alpha, the form's by the rest.
        const double a = p.alphaF();
        auto over = [&](int s, int f) { return a * s + (1 - a) * f; };
        EXPECT_NEAR(got.red(), over(p.red(), b.red()), 2) << drawn.x() << "," << drawn.y();
        EXPECT_NEAR(got.green(), over(p.green(), b.green()), 2) << drawn.x() << "," << drawn.y();
        EXPECT_NEAR(got.blue(), over(p.blue(), b.blue()), 2) << drawn.x() << "," << drawn.y();
      }
    }
  }
  // The shipped skins have such corners, some half transparent, the trim bar's among them.
  EXPECT_GT(seeThrough, 0);
  EXPECT_GT(halfTransparent, 0);
  EXPECT_GT(trimBarSeeThrough, 0);
}

// Under every skin a gauge's progress text that the filled part ends under reads on both sides:
// the part over the fill and the part over the empty track are each held against their ground.
// The fill's end is where the gauge drawn without text differs from the empty one.
TEST_F(ProgramSkins, GaugeTextReadsOnBothSidesOfTheFillsEnd) {
  orb::SkinPreviewForm f = orb::MakeSkinPreviewForm(&data);
  f.form->show();
  vcl_testing::PumpUntil([&] { return f.form->isVisible(); });
  skin::TspSkinGauge* gauge = f.gauge;
  gauge->ProgressText = QStringLiteral("48.75 %");
  auto shot = [gauge](int value, bool text) {
    gauge->SetValue(value);
    gauge->ShowProgressText = text;
    gauge->Invalidate();
    return gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  for (int i = 0; i < orb::kProgramSkinCount; ++i) {
    SCOPED_TRACE(orb::kProgramSkins[i]);
    data.SetSkinIndex(i);
    const QImage empty = shot(0, false), face = shot(50, false), with = shot(50, true);
    int end = 0;
    for (int x = 0; x < face.width(); ++x)
      for (int y = 0; y < face.height(); ++y)
        if (face.pixel(x, y) != empty.pixel(x, y)) end = x + 1;
    ASSERT_GT(end, face.width() / 3);
    ASSERT_LT(end, face.width() * 2 / 3);
    // A column either side of the end is left out: the fill's edge lies there.
    const QRect sides[] = {QRect(0, 0, end - 1, face.height()), QRect(end + 1, 0, face.width() - end - 1, face.height())};
    for (const QRect& side : sides) {
      const orb::TextOnGround m = orb::MeasureTextOnGround(with.copy(side), face.copy(side));
      ASSERT_GT(m.pixels, 20) << side.x();
      EXPECT_GE(m.ratio, 4.5) << "at " << side.x() << " ink " << m.ink.name().toStdString() << " on "
                              << m.ground.name().toStdString();
    }
  }
}

// The trim bar as the preview has it (225 x 22, boundary handles on, one selection, the thumb
// standing on its start as after a drag of that handle): with no skin and under every skin
// both handles are drawn where the bar places them (the bar drawn with and without them
// differs over most of each handle's rectangle, over a quarter of it for the plain look's
// outlined flag), a press anywhere on a drawn handle picks the
// handle, not the thumb, and a drag from there moves that end.
TEST_F(ProgramSkins, TrimHandlesAreDrawnAndPickedWhereTheyStand) {
  auto make = [](vcl::TForm* form, bool handles) {
    auto* t = new orb::TOrbMultyTrim(form);
    t->SetBounds(20, 20, 225, 22);
    t->SetMaxValue(1000);
    t->MouseSupport = true;
    t->JumpWhenClick = false;
    t->SetShowBoundaryThumb(handles);
    t->Selections.Insert(0)->SetPos(300, 700);
    t->SetValue(300);
    return t;
  };
  for (int i = -1; i < orb::kProgramSkinCount; ++i) {
    SCOPED_TRACE(i < 0 ? "no skin" : orb::kProgramSkins[i]);
    data.SetSkinIndex(i < 0 ? 99 : i);
    vcl::TForm form;
    auto* skinForm = new skin::TspDynamicSkinForm(&form);
    orb::TOrbMultyTrim* plain = make(&form, false);
    orb::TOrbMultyTrim* trim = make(&form, true);
    skinForm->SetSkinData(&data);
    form.resize(270, 70);
    form.show();
    ASSERT_TRUE(vcl_testing::PumpUntil([&] { return form.isVisible(); }));
    trim->hide();
    const QImage without = plain->grab().toImage().convertToFormat(QImage::Format_RGB32);
    trim->show();
    plain->hide();
    const QImage with = trim->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (bool end : {false, true}) {
      SCOPED_TRACE(end ? "end handle" : "start handle");
      const vcl::TRect r = trim->BoundaryHandleRect(0, end, true);
      ASSERT_FALSE(r.IsEmpty());
      ASSERT_GE(r.Width(), 4);
      ASSERT_GE(r.Height(), 8);
      int inside = 0, differ = 0;
      for (int y = std::max(0, r.Top); y < std::min(with.height(), r.Bottom); ++y)
        for (int x = std::max(0, r.Left); x < std::min(with.width(), r.Right); ++x) {
          ++inside;
          differ += with.pixel(x, y) != without.pixel(x, y);
        }
      ASSERT_GT(inside, 0);
      // A skin's handle is a picture of its own; the plain look outlines a face-coloured flag.
      EXPECT_GE(differ * (i < 0 ? 4 : 2), inside) << differ << " of " << inside << " pixels show the handle";
      // Picked at each of its corners and its middle.
      const QPoint points[] = {{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Left, r.Bottom - 1},
                               {r.Right - 1, r.Bottom - 1}, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}};
      for (const QPoint& p : points)
        if (p.y() < trim->height()) {
          EXPECT_EQ(trim->HitTest(p.x(), p.y()), end ? orb::htEnd : orb::htStart) << p.x() << "," << p.y();
        }
      // Dragged from its middle: that end moves, the thumb does not take the drag.
      const QPoint grab((r.Left + r.Right) / 2, std::min((r.Top + r.Bottom) / 2, trim->height() - 1));
      const orb::TOrbMTSelection& s = *trim->Selections.GetSelection(0);
      const int32_t before = end ? s.End : s.Start;
      QTest::mousePress(trim, Qt::LeftButton, {}, grab);
      QTest::mouseMove(trim, grab + QPoint(end ? -20 : 20, 0));
      QTest::mouseRelease(trim, Qt::LeftButton, {}, grab + QPoint(end ? -20 : 20, 0));
      const int32_t after = end ? s.End : s.Start;
      EXPECT_NE(after, before);
      trim->Selections.GetSelection(0)->SetPos(300, 700);
      trim->SetValue(300);
    }
  }
  data.SetSkinIndex(99);
}
