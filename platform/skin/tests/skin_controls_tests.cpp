// The skinned controls: binding by name and class, the plain look without a skin, the
// button's modal result, and the hint window.
#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "skin/skin_controls.h"
#include "skin/skin_hint_window.h"
#include "vcl_testing/qt_app.h"

using namespace skin;

namespace {
class SkinnedControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    pic = QImage(10, 10, QImage::Format_ARGB32);
    pic.fill(qRgb(0, 0, 255));
    vcl::TMemIniFile ini;
    ini.SetText(
        "[SKINCONTROLS]\ncount=2\n0=button:button\n1=panel:edit\n"
        "[button]\npictureindex=0\nskinrect=0,0,10,10\nlefttoppoint=2,2\nrighttoppoint=8,2\nleftbottompoint=2,8\n"
        "rightbottompoint=8,8\nfontcolor=255\n[panel]\npictureindex=0\nskinrect=0,0,10,10\n");
    data.LoadFromIni(ini, {pic});
  }
  QImage pic;
  TspSkinData data;
};
}  // namespace

TEST_F(SkinnedControlTest, ButtonDrawsFromItsSkinObjectOnlyWhenOfTheExpectedClass) {
  TspSkinButton button;
  button.resize(40, 20);
  const QImage plain = button.grab().toImage();
  button.SetSkinData(&data);
  EXPECT_EQ(button.SkinIndex(), 0);
  const QImage skinned = button.grab().toImage();
  EXPECT_EQ(skinned.pixelColor(20, 1), QColor(0, 0, 255));
  EXPECT_NE(plain.pixelColor(20, 1), QColor(0, 0, 255));
  // An object of another class under the name: the plain look again.
  TspSkinPanel panel;
  panel.resize(40, 20);
  panel.SetSkinDataName("panel");
  panel.SetSkinData(&data);
  EXPECT_NE(panel.grab().toImage().pixelColor(20, 10), QColor(0, 0, 255));
  data.ClearSkin();
  EXPECT_EQ(button.SkinIndex(), -1);
  EXPECT_NE(button.grab().toImage().pixelColor(20, 1), QColor(0, 0, 255));
}

TEST_F(SkinnedControlTest, ControlsForgetAContainerThatGoesAway) {
  TspSkinButton button;
  {
    TspSkinData local;
    button.SetSkinData(&local);
  }
  EXPECT_EQ(button.SkinData(), nullptr);
  button.resize(30, 20);
  button.grab();  // paints without a container
}

TEST_F(SkinnedControlTest, ButtonSetsTheFormsModalResultAndRadioBoxesExcludeEachOther) {
  vcl::TForm form;
  auto* ok = new TspSkinButton(&form);
  ok->ModalResult = vcl::mrOk;
  auto* a = new TspSkinCheckRadioBox(&form);
  auto* b = new TspSkinCheckRadioBox(&form);
  a->SetRadio(true);
  b->SetRadio(true);
  vcl::TForm::SetModalHook([&](vcl::TForm&) {
    QTest::mouseClick(a, Qt::LeftButton);
    QTest::mouseClick(b, Qt::LeftButton);
    QTest::mouseClick(ok, Qt::LeftButton);
    return vcl::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), vcl::mrOk);
  vcl::TForm::SetModalHook(nullptr);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
}

TEST_F(SkinnedControlTest, InputsKeepWorkingWithAndWithoutSkin) {
  TspSkinEdit edit;
  edit.resize(100, 22);
  EXPECT_TRUE(edit.LineEdit()->hasFrame());
  edit.SetSkinDataName("panel");
  edit.SetSkinData(&data);
  EXPECT_FALSE(edit.LineEdit()->hasFrame());
  int changes = 0;
  edit.OnChange = [&](vcl::TObject*) { ++changes; };
  edit.SetText("abc");
  EXPECT_EQ(changes, 1);
  TspSkinGauge gauge;
  gauge.SetMaxValue(10);
  gauge.SetValue(50);
  EXPECT_EQ(gauge.Value(), 10);
}

// The edit's button: shown only with ButtonMode, taking its room from the input, following the
// edit's container, and firing OnButtonClick when released over it.
TEST_F(SkinnedControlTest, EditButtonModeShowsAButtonThatFiresOnButtonClick) {
  TspSkinEdit edit;
  edit.resize(120, 22);
  edit.show();
  EXPECT_FALSE(edit.ButtonMode());
  EXPECT_FALSE(edit.Button()->isVisible());
  EXPECT_EQ(edit.LineEdit()->width(), 120);
  edit.SetButtonMode(true);
  ASSERT_TRUE(edit.Button()->isVisible());
  EXPECT_EQ(edit.LineEdit()->width() + edit.Button()->width(), 120);
  EXPECT_EQ(edit.Button()->geometry().right(), 119);
  edit.SetSkinData(&data);
  EXPECT_EQ(edit.Button()->SkinData(), &data);
  int clicks = 0;
  edit.OnButtonClick = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, &edit);
    ++clicks;
  };
  QTest::mouseClick(edit.Button(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks, 1);
  // Pressed on the button and released outside it: no click.
  QTest::mousePress(edit.Button(), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(edit.Button(), Qt::LeftButton, {}, QPoint(-30, 3));
  EXPECT_EQ(clicks, 1);
  edit.SetButtonMode(false);
  EXPECT_EQ(edit.LineEdit()->width(), 120);
}

namespace {
// A skin with colours of its own for windows and highlights.
class SkinColoursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    vcl::TMemIniFile ini;
    // Colours as the INI stores them: 0x00BBGGRR.
    // A combo box object, so the combo draws from the skin.
    QImage pic(40, 20, QImage::Format_ARGB32);
    pic.fill(qRgb(90, 90, 90));
    ini.SetText(
        "[SKINCOLORS]\ncWindow=13158600\ncWindowText=2105376\ncHighLight=3107669\ncHighLightText=13168873\n"
        "cBtnFace=11053224\ncBtnText=0\n[SKINCONTROLS]\ncount=1\n0=combobox:combobox\n"
        "[combobox]\npictureindex=0\nskinrect=0,0,40,20\nlefttoppoint=3,3\nrighttoppoint=37,3\n"
        "leftbottompoint=3,17\nrightbottompoint=37,17\nclientrect=3,3,37,17\nbuttonrect=26,2,38,18\n");
    data.LoadFromIni(ini, {pic});
  }
  static QColor Q(vcl::TColor c) { return vcl::ToQColor(c); }
  void ExpectSkinColours(const QPalette& p) const {
    const TspSkinColors& k = data.SkinColors;
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Base), Q(k.cWindow));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), Q(k.cWindow));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), Q(k.cWindowText));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), Q(k.cHighLight));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), Q(k.cHighLightText));
  }
  TspSkinData data;
};
}  // namespace

// The list of a combo box opens in the skin's colours, its current entry drawn in the skin's
// highlight; without a skin it has the application's colours.
TEST_F(SkinColoursTest, ComboListFollowsTheSkin) {
  ASSERT_FALSE(data.Empty());
  vcl::TForm form;
  auto* combo = new TspSkinComboBox(&form);
  combo->SetBounds(10, 10, 160, 22);
  for (const char* item : {"First", "Second", "Third"}) combo->AddItem(item);
  combo->SetItemIndex(1);
  combo->SetSkinData(&data);
  ASSERT_GE(combo->SkinIndex(), 0);
  EXPECT_FALSE(combo->Combo()->hasFrame());
  // The skin's button: 12 wide, 2 from the right edge; the text ends before it.
  EXPECT_EQ(combo->ButtonRect(), QRect(160 - 12 - 2, 3, 12, 16));
  EXPECT_LT(combo->TextRect().right(), combo->ButtonRect().left());
  form.resize(200, 100);
  form.show();
  combo->Combo()->showPopup();
  QAbstractItemView* view = combo->Combo()->view();
  vcl_testing::PumpUntil([&] { return view->isVisible(); });
  ExpectSkinColours(view->palette());
  ExpectSkinColours(view->parentWidget()->palette());
  // The current entry's row, drawn: the skin's highlight behind it.
  const QRect row = view->visualRect(view->model()->index(1, 0));
  const QImage shot = view->grab().toImage();
  int highlight = 0;
  for (int x = row.left(); x <= row.right(); ++x)
    highlight += shot.pixelColor(x, row.center().y()) == Q(data.SkinColors.cHighLight);
  EXPECT_GT(highlight, row.width() / 2);
  combo->Combo()->hidePopup();

  combo->SetSkinData(nullptr);
  combo->Combo()->showPopup();
  EXPECT_EQ(view->palette().color(QPalette::Highlight), QApplication::palette().color(QPalette::Highlight));
  combo->Combo()->hidePopup();
}

// The list opens from the skin's drop-down button as from the text: a press on the button's
// rectangle (routed through the window, as a real click is) shows the list; Alt+Down and F4
// open it too.
TEST_F(SkinColoursTest, ComboListOpensFromItsButtonAsFromItsText) {
  vcl::TForm form;
  auto* combo = new TspSkinComboBox(&form);
  combo->SetBounds(10, 10, 160, 22);
  for (const char* item : {"First", "Second", "Third"}) combo->AddItem(item);
  combo->SetSkinData(&data);
  form.resize(200, 150);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QAbstractItemView* view = combo->Combo()->view();
  const QRect button = combo->ButtonRect();
  ASSERT_FALSE(button.isEmpty());
  int drops = 0, closes = 0;
  combo->OnDropDown = [&](vcl::TObject*) { ++drops; };
  combo->OnCloseUp = [&](vcl::TObject*) { ++closes; };
  const QPoint points[] = {combo->mapTo(&form, button.center()), combo->mapTo(&form, button.topLeft()),
                           combo->mapTo(&form, button.bottomRight()), combo->mapTo(&form, combo->TextRect().center())};
  for (const QPoint& at : points) {
    SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, at);
    vcl_testing::PumpUntil([&] { return view->isVisible(); });
    EXPECT_TRUE(view->isVisible());
    combo->Combo()->hidePopup();
    vcl_testing::PumpUntil([&] { return !view->isVisible(); });
  }
  EXPECT_EQ(drops, 4);
  EXPECT_EQ(closes, 4);
  // The keys of a combo box.
  for (auto [key, modifiers] : {std::pair{Qt::Key_Down, Qt::AltModifier}, std::pair{Qt::Key_F4, Qt::NoModifier}}) {
    combo->Combo()->setFocus();
    QTest::keyClick(combo->Combo(), key, modifiers);
    vcl_testing::PumpUntil([&] { return view->isVisible(); });
    EXPECT_TRUE(view->isVisible()) << key;
    combo->Combo()->hidePopup();
  }
}

TEST_F(SkinColoursTest, MenusOfTheMenuBarFollowTheSkin) {
  vcl::TForm form;
  auto* bar = new TspSkinMainMenuBar(&form);
  QMenu* view = bar->addMenu("View");
  view->addAction("Zozir");
  QMenu* more = view->addMenu("More");
  more->addAction("Verdant");
  bar->SetSkinData(&data);
  form.show();
  view->popup(QPoint(10, 10));
  vcl_testing::PumpUntil([&] { return view->isVisible(); });
  ExpectSkinColours(view->palette());
  ExpectSkinColours(more->palette());
  view->hide();
}

// The edit menu: the resource texts of the container (the pack's English ones without any),
// the shortcuts kept, in the skin's colours.
TEST_F(SkinColoursTest, EditMenuShowsTheResourceTexts) {
  TspSkinEdit edit;
  edit.SetSkinData(&data);
  auto texts = [&] {
    std::unique_ptr<QMenu> menu(edit.CreateEditMenu());
    ExpectSkinColours(menu->palette());
    QStringList list;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) list << a->text().section('\t', 0, 0);
    return list;
  };
  EXPECT_EQ(texts(), (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
  {
    std::unique_ptr<QMenu> menu(edit.CreateEditMenu());
    EXPECT_TRUE(menu->actions().front()->text().contains('\t'));  // the shortcut
  }
  TspResourceStrData german;
  german.SetResStr("EDIT_COPY", "&Kopieren");
  german.SetResStr("EDIT_PASTE", "&Einf\u00fcgen");
  german.CharSet = 0;
  data.SetResourceStrData(&german);
  EXPECT_EQ(texts(), (QStringList{"&Undo", "&Redo", "Cu&t", "&Kopieren", "&Einf\u00fcgen", "&Delete", "Select &All"}));
  // The entries work on the edit; a read-only edit offers copying and selecting only.
  edit.SetText("clip.mp4");
  std::unique_ptr<QMenu> menu(edit.CreateEditMenu());
  menu->actions().back()->trigger();
  EXPECT_EQ(edit.LineEdit()->selectedText(), "clip.mp4");
  edit.SetReadOnly(true);
  EXPECT_EQ(texts(), (QStringList{"&Kopieren", "Select &All"}));
  data.SetResourceStrData(nullptr);
}

TEST(ResourceTexts, NamesAndValues) {
  TspResourceStrData texts;
  EXPECT_EQ(texts.GetResStr("MI_MINCAPTION"), "Mi&nimize");
  EXPECT_EQ(texts.GetResStr("MI_MIN"), "");  // a prefix of a name is no name
  EXPECT_EQ(texts.GetResStr("Missing"), "");
  texts.SetResStr("MI_MINCAPTION", "&Minimieren");
  texts.SetResStr("NEW_TEXT", "a=b");
  EXPECT_EQ(texts.GetResStr("MI_MINCAPTION"), "&Minimieren");
  EXPECT_EQ(texts.GetResStr("NEW_TEXT"), "a=b");
  EXPECT_EQ(texts.CharSet, 1);
}

namespace {
// A skin whose pictures have rounded faces: the corner pixel outside the face is transparent.
// The face is blue; the combo box's frame green and its button red, each with such a corner.
QImage RoundedPicture() {
  QImage pic(60, 20, QImage::Format_ARGB32);
  pic.fill(qRgb(0, 0, 255));
  for (int x = 20; x < 60; ++x)
    for (int y = 0; y < 20; ++y) pic.setPixel(x, y, qRgb(0, 160, 0));
  for (int x = 46; x < 58; ++x)
    for (int y = 2; y < 18; ++y) pic.setPixel(x, y, qRgb(255, 0, 0));
  for (QPoint corner : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 19), QPoint(19, 19), QPoint(20, 0), QPoint(45, 0),
                        QPoint(20, 19), QPoint(45, 19), QPoint(46, 2)})
    pic.setPixel(corner, qRgba(0, 0, 0, 0));
  return pic;
}
}  // namespace

// What lies behind a skinned control shows through the transparent pixels of its skin picture:
// the parent's background at a button's corner (never black), and the combo box's own frame at
// the corner of the button drawn on it.
TEST(SkinTransparency, ParentShowsThroughTheSkinsTransparentPixels) {
  vcl_testing::App();
  vcl::TMemIniFile ini;
  ini.SetText(
      "[SKINCONTROLS]\ncount=4\n0=button:button\n1=panel:panel\n2=gauge:gauge\n3=combobox:combobox\n"
      "[button]\npictureindex=0\nskinrect=0,0,20,20\nlefttoppoint=3,3\nrighttoppoint=17,3\nleftbottompoint=3,17\n"
      "rightbottompoint=17,17\n"
      "[panel]\npictureindex=0\nskinrect=0,0,20,20\nlefttoppoint=3,3\nrighttoppoint=17,3\nleftbottompoint=3,17\n"
      "rightbottompoint=17,17\n"
      "[gauge]\npictureindex=0\nskinrect=0,0,20,20\nlefttoppoint=3,3\nrighttoppoint=17,3\nleftbottompoint=3,17\n"
      "rightbottompoint=17,17\n"
      "[combobox]\npictureindex=0\nskinrect=20,0,46,20\nlefttoppoint=3,3\nrighttoppoint=23,3\n"
      "leftbottompoint=3,17\nrightbottompoint=23,17\nclientrect=3,3,23,17\nbuttonrect=46,2,58,18\n");
  TspSkinData data;
  data.LoadFromIni(ini, {RoundedPicture()});
  ASSERT_FALSE(data.Empty());

  const QColor back(250, 200, 0);
  QWidget parent;
  parent.resize(300, 200);
  parent.setAutoFillBackground(true);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, back);
  parent.setPalette(pal);
  struct Case {
    const char* name;
    TspSkinCustomControl* control;
  };
  const Case cases[] = {{"button", new TspSkinButton(&parent)},
                        {"panel", new TspSkinPanel(&parent)},
                        {"gauge", new TspSkinGauge(&parent)},
                        {"combobox", new TspSkinComboBox(&parent)}};
  int top = 10;
  for (const Case& c : cases) {
    c.control->SetBounds(20, top, 120, 22);
    c.control->SetSkinData(&data);
    ASSERT_GE(c.control->SkinIndex(), 0) << c.name;
    top += 40;
  }
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  // Painted twice: a second paint keeps nothing of the first.
  for (int round = 0; round < 2; ++round) {
    const QImage shot = parent.grab().toImage();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " round " << round);
      const QRect g = c.control->geometry();
      for (QPoint corner : {g.topLeft(), g.topRight(), g.bottomLeft(), g.bottomRight()})
        EXPECT_EQ(shot.pixelColor(corner), back) << corner.x() << "," << corner.y();
      if (c.control != cases[3].control) {
        EXPECT_EQ(shot.pixelColor(g.center()), QColor(0, 0, 255));
      }
    }
    // The combo box's button: its face red, its transparent corner showing the frame below it.
    auto* combo = static_cast<TspSkinComboBox*>(cases[3].control);
    const QRect button = combo->ButtonRect().translated(combo->pos());
    EXPECT_EQ(shot.pixelColor(button.center()), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(button.topLeft()), QColor(0, 160, 0));
    for (const Case& c : cases) c.control->Invalidate();
  }
}

namespace {
// The hint window takes one line while the text fits the limit and breaks it at blanks when
// not; it shows exactly in the rectangle given and is gone at once when released.
TEST(HintWindow, OneLineUntilTheLimitThenBrokenAndShownWhereItIsPut) {
  vcl_testing::App();
  TspSkinHintWindow hint;
  EXPECT_EQ(hint.Window(), nullptr);
  const QString text = "a hint of several words";
  const vcl::TRect wide = hint.CalcHintRect(1000, text);
  const vcl::TRect narrow = hint.CalcHintRect(wide.Width() / 2, text);
  EXPECT_LE(narrow.Width(), wide.Width() / 2);
  EXPECT_GT(narrow.Height(), wide.Height());
  vcl::TRect at = wide;
  at.Offset(30, 40);
  hint.ActivateHint(at, text);
  ASSERT_NE(hint.Window(), nullptr);
  EXPECT_TRUE(hint.Window()->isVisible());
  EXPECT_EQ(hint.Window()->geometry(), QRect(30, 40, wide.Width(), wide.Height()));
  hint.ReleaseHandle();
  EXPECT_FALSE(hint.Window()->isVisible());
}
}  // namespace
