// The form fader on a real X server without a compositing manager (Xvfb with openbox): the
// overlay's stacking as the window manager reports it, and the pixels it leaves on screen.
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lists/orb_form_fader.h"
#include "qxtest/tools.h"
#include "x11_testing.h"

using namespace orb;

namespace {

// The managed windows from bottom to top, as the window manager stacks them.
std::vector<unsigned long> Stacking() {
  const std::string out = qxtest::OutputOf("xprop -root _NET_CLIENT_LIST_STACKING");
  std::vector<unsigned long> ids;
  const size_t hash = out.find('#');
  if (hash == std::string::npos) return ids;
  std::string rest = out.substr(hash + 1);
  for (char& c : rest)
    if (c == ',') c = ' ';
  std::istringstream in(rest);
  std::string word;
  while (in >> word) ids.push_back(std::stoul(word, nullptr, 16));
  return ids;
}

int StackIndex(QWidget* w) {
  const std::vector<unsigned long> ids = Stacking();
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == static_cast<unsigned long>(w->winId())) return int(i);
  return -1;
}

int GreyOnScreen(QPoint global) {
  return qGray(QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0));
}

// FadeTime 0 shows the overlay at its full alpha at once and Hide closes it at once; the overlay
// dims the form by its alpha instead of covering it in black where no compositing manager
// blends windows; following a resize of its owner, it stays under a window opened above it.
TEST(FaderX11, OverlayDimsItsOwnerAndStaysUnderWindowsAboveIt) {
  LISTS_REQUIRE_X11();
  QXTEST_REQUIRE_TOOL("xprop");
  QWidget form;
  form.setGeometry(80, 80, 400, 300);
  QPalette pal = form.palette();
  pal.setColor(QPalette::Window, QColor(239, 239, 239));
  form.setPalette(pal);
  form.setAutoFillBackground(true);
  form.show();
  ASSERT_TRUE(lists_x11::WaitExposed(&form));
  QTest::qWait(200);
  const QPoint probe = form.mapToGlobal(QPoint(30, 30));
  ASSERT_EQ(GreyOnScreen(probe), 239);

  TOrbFormFader fader;
  fader.FadeTime = 0;
  fader.SetOwner(&form);
  fader.Show();
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return !fader.TimerActive(); }, 2000));
  EXPECT_EQ(fader.AlphaBlendValue(), 180);
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return fader.FadeForm()->windowHandle()->isExposed(); }));
  QTest::qWait(300);
  const int expected = 239 * (255 - 180) / 255;  // 70
  EXPECT_NEAR(GreyOnScreen(probe), expected, 6);

  QWidget above;
  above.setGeometry(300, 250, 200, 150);
  above.show();
  above.raise();
  above.activateWindow();
  ASSERT_TRUE(lists_x11::WaitExposed(&above));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return StackIndex(&above) > StackIndex(fader.FadeForm()); }, 2000));
  form.resize(420, 320);
  QTest::qWait(400);
  EXPECT_EQ(fader.FadeForm()->size(), QSize(420, 320));
  const int overlay = StackIndex(fader.FadeForm());
  EXPECT_GT(overlay, StackIndex(&form)) << "the overlay covers its form";
  EXPECT_LT(overlay, StackIndex(&above)) << "and stays under the window opened above it";

  fader.Hide();
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return !fader.TimerActive(); }, 2000));
  EXPECT_FALSE(fader.FadeForm()->isVisible());
  QTest::qWait(200);
  EXPECT_EQ(GreyOnScreen(probe), 239);
}

}  // namespace
