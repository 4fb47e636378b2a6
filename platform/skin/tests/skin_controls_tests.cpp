// The skinned controls: binding by name and class, the plain look without a skin, and the
// button's modal result.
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
