// On a real X server: the skinned column header with its first column hidden.
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orb/orb_skin_data.h"
#include "qxtest/tools.h"
#include "skin/skin_data.h"
#include "tessel/tesselcolumns.h"
#include "test_views.h"
#include "vcl/inifiles.h"
#include "vcl_testing/qt_app.h"

namespace {

// A 30 x 30 picture: a red border 5 pixels wide around a blue centre.
QImage FramePicture() {
  QImage img(30, 30, QImage::Format_RGB32);
  img.fill(QColor(255, 0, 0));
  for (int y = 5; y < 25; ++y)
    for (int x = 5; x < 25; ++x) img.setPixelColor(x, y, QColor(0, 0, 255));
  return img;
}

// The first shown column of the skinned header reaches over the items' left offset, whichever
// column that is: each divider stands where the rows' cells are divided.
TEST(TesselFrees, SkinnedHeaderWithItsFirstColumnHidden) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  orb::RegisterOrbSkinControls();
  vcl::TMemIniFile ini;
  QString text = "[SKINCONTROLS]\ncount=1\n0=tessel:tesselskindata\n[tessel]\npictureindex=0\nRectNames=";
  QStringList names;
  for (const char* pos : {"L", "C", "R"}) names << QString("Views.Default.ColumnHeader.%1").arg(pos);
  text += names.join(' ') + "\n";
  for (const QString& n : names) text += n + "=0,0,30,30\n" + n + ".Client=5,5,25,25\n";
  ini.SetText(text);
  skin::TspSkinData data;
  data.LoadFromIni(ini, {FramePicture()});

  for (bool hideFirst : {false, true}) {
    SCOPED_TRACE(hideFirst ? "column 0 hidden" : "all shown");
    ListFixture f(4, 300, 120);
    f.container.move(150, 150);
    f.view.SetUseColumns(true);
    f.view.SetShowColumnHeader(true);
    f.view.ItemsOffsets.Left = 20;
    TesselColumn hidden, a, b;
    hidden.SetWidth(40);
    a.SetWidth(60);
    b.SetWidth(80);
    hidden.SetVisible(!hideFirst);
    f.view.GetColumns()->Add(&hidden);
    f.view.GetColumns()->Add(&a);
    f.view.GetColumns()->Add(&b);
    f.view.SetSkinData(&data);
    f.view.SetSkinDataName("tessel");
    f.container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
    f.view.UpdateViewportParams();
    f.view.Invalidate();
    const QImage shot = f.container.grab().toImage();
    // The first shown cell spans the offset and its own width; the next cell's left frame
    // starts at its divider.
    const int divider = 20 + (hideFirst ? 0 : 40) + 60;
    EXPECT_EQ(shot.pixelColor(divider - 8, 10), QColor(0, 0, 255)) << divider;
    EXPECT_EQ(shot.pixelColor(divider + 2, 10), QColor(255, 0, 0)) << divider;
    EXPECT_EQ(shot.pixelColor(divider + 10, 10), QColor(0, 0, 255)) << divider;
    f.view.GetColumns()->Clear();
  }
}

}  // namespace
