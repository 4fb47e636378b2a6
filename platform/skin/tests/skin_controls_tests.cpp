// The skinned controls: binding by name and class, the plain look without a skin, and the
// button's modal result.
#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "skin/skin_controls.h"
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
  // Its text ends before the skin's button (12 wide, 2 from the right edge).
  EXPECT_LE(combo->Combo()->geometry().right(), 160 - 12 - 2);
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
