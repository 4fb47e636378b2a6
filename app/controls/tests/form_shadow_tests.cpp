// The form shadow: the premultiplied pixels against the shadow formula, the stretched lookup,
// the shadow window following its form, and the shared event filter.
#include <QTest>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "orb/orb_form_shadow.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

class FormShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    RegisterOrbSkinControls();
    // The mask: blue bytes 10 * (x + y) in a 6 x 6 picture, 255 in its middle; the colours.
    mask = QImage(6, 6, QImage::Format_ARGB32);
    colour = QImage(6, 6, QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inner = x >= 2 && x <= 3 && y >= 2 && y <= 3;
        mask.setPixel(x, y, qRgb(0, 0, inner ? 255 : 10 * (x + y) + 100));
        colour.setPixel(x, y, qRgb(250 - x, 100 + y, 50));
      }
    Load("Shadow");
  }
  void Load(const char* name, const char* extra = "") {
    vcl::TMemIniFile ini;
    ini.SetText(QStringLiteral("[SKINCONTROLS]\ncount=1\n0=%1:formshadow\n[%1]\npictureindex=0\nskinrect=0,0,6,6\n"
                               "lefttoppoint=1,1\nrightbottompoint=4,4\nFormImageIndex=1\nLeftSpacing=3\n"
                               "TopSpacing=2\nRightSpacing=5\nBottomSpacing=4\n%2")
                    .arg(name, extra));
    data.LoadFromIni(ini, {mask, colour});
  }
  // The shadow formula for one pixel: B, G, R scaled by the alpha, the alpha itself.
  static uint32_t Expected(QRgb m, QRgb c, int alpha, bool hideOpaque) {
    uint32_t a = qBlue(m);
    if (hideOpaque && a == 255) return 0;
    if (alpha != 255) a = a * alpha >> 8;
    return (qBlue(c) * a >> 8) | (qGreen(c) * a >> 8) << 8 | (qRed(c) * a >> 8) << 16 | a << 24;
  }
  QImage mask, colour;
  skin::TspSkinData data;
};

TEST_F(FormShadow, PremultipliedPixelsFollowTheFormula) {
  vcl::TForm form;
  TOrbFormShadow shadow(&form);
  shadow.SetSkinDataName("Shadow");
  shadow.SetSkinData(&data);
  ASSERT_EQ(shadow.Pixels().size(), 36u);
  EXPECT_EQ(shadow.Extents(), QRect(QPoint(3, 2), QPoint(5, 4)));
  for (int alpha : {255, 128}) {
    for (bool hide : {true, false}) {
      shadow.SetAlpha(alpha);
      shadow.SetHideOpaquePixels(hide);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
          EXPECT_EQ(shadow.Pixels()[y * 6 + x], Expected(mask.pixel(x, y), colour.pixel(x, y), alpha, hide))
              << x << "," << y << " alpha " << alpha << " hide " << hide;
    }
  }
  // Alpha 128 and a mask value of 200: alpha 100, each colour byte scaled by 100/256.
  shadow.SetAlpha(128);
  const uint32_t p = shadow.Pixels()[5 * 6 + 5];  // mask 200, colour R 245 G 105 B 50
  EXPECT_EQ(p >> 24, 100u);
  EXPECT_EQ((p >> 16) & 0xFF, 245u * 100 >> 8);
  EXPECT_EQ(p & 0xFF, 50u * 100 >> 8);
  shadow.SetAlpha(900);
  EXPECT_EQ(shadow.Alpha(), 255);
}

TEST_F(FormShadow, RenderStretchesTheMiddleAndKeepsTheEdges) {
  vcl::TForm form;
  TOrbFormShadow shadow(&form);
  shadow.SetSkinDataName("Shadow");
  shadow.SetSkinData(&data);
  shadow.SetHideOpaquePixels(false);
  // The premultiplied bytes as they stand (QImage::pixel would take the alpha out again).
  auto column = [&](const QImage& image, int x) {
    const uint32_t p = reinterpret_cast<const uint32_t*>(image.constScanLine(0))[x];
    for (int sx = 0; sx < 6; ++sx)
      if (p == shadow.Pixels()[sx]) return sx;
    return -1;
  };
  struct Case {
    int width;
    std::vector<int> columns;
  } cases[] = {
      {9, {0, 1, 2, 2, 2, 2, 2, 2, 5}},
      {3, {0, 1, 5}},  // narrower than the picture: the right zone wins
  };
  for (const Case& c : cases) {
    const QImage image = shadow.RenderShadow(c.width, 9);  // row 0 from the picture's row 0
    ASSERT_EQ(image.width(), c.width);
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(column(image, x), c.columns[x]) << c.width << " x " << x;
  }
  EXPECT_TRUE(shadow.RenderShadow(0, 5).isNull());
  // Stretch points outside the picture: every lookup stays inside it.
  Load("Shadow", "lefttoppoint=40,40\nrightbottompoint=-30,-30\n");
  ASSERT_FALSE(shadow.Pixels().empty());
  const QImage image = shadow.RenderShadow(50, 50);
  EXPECT_EQ(image.width(), 50);
}

// Stretch points and mask rects at the ends of 32 bits, as a hand-written skin may hold them:
// the lookup stays inside the picture, and a mask that cannot match the colour picture is not
// made at all.
TEST_F(FormShadow, StretchPointsAndMaskRectsAtTheEndsOf32Bits) {
  vcl::TForm form;
  TOrbFormShadow shadow(&form);
  shadow.SetHideOpaquePixels(false);
  auto load = [&](const char* skinRect, const char* leftTop, const char* rightBottom) {
    vcl::TMemIniFile ini;
    ini.SetText(QStringLiteral("[SKINCONTROLS]\ncount=1\n0=Edge:formshadow\n[Edge]\npictureindex=0\nskinrect=%1\n"
                               "lefttoppoint=%2\nrightbottompoint=%3\nFormImageIndex=1\n")
                    .arg(skinRect, leftTop, rightBottom));
    data.LoadFromIni(ini, {mask, colour});
    shadow.SetSkinDataName("Other");
    shadow.SetSkinDataName("Edge");
    shadow.SetSkinData(&data);
  };
  load("0,0,6,6", "2147483647,2147483647", "-2147483647,-2147483647");
  ASSERT_EQ(shadow.Pixels().size(), 36u);
  QImage image = shadow.RenderShadow(20, 20);
  ASSERT_EQ(image.width(), 20);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.constScanLine(19))[19], shadow.Pixels()[35]);
  load("0,0,6,6", "-2147483647,-2147483647", "2147483647,2147483647");
  image = shadow.RenderShadow(20, 20);
  ASSERT_EQ(image.width(), 20);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.constScanLine(0))[0], shadow.Pixels()[0]);
  for (const char* rect : {"0,0,2147483647,2147483647", "-2147483647,-2147483647,2147483647,2147483647"}) {
    load(rect, "1,1", "4,4");
    EXPECT_TRUE(shadow.Pixels().empty()) << rect;
  }
}

TEST_F(FormShadow, FollowsItsFormAndHidesWithIt) {
  vcl::TForm form;
  form.setGeometry(100, 100, 120, 80);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* shadow = new TOrbFormShadow(&form);
  shadow->SetSkinDataName("Shadow");
  shadow->SetSkinData(&data);
  ASSERT_NE(shadow->ShadowWindow(), nullptr);
  QWidget* window = shadow->ShadowWindow();
  auto expected = [&] { return form.frameGeometry().adjusted(-3, -2, 5, 4); };
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), expected());
  EXPECT_FALSE(window->isActiveWindow());
  form.move(160, 140);
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return window->geometry().topLeft() == expected().topLeft(); }));
  form.resize(200, 90);
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return window->geometry() == expected(); }));
  form.hide();
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return !window->isVisible(); }));
  form.show();
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return window->isVisible(); }));
  form.showMinimized();
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return !window->isVisible(); }));
  // Without the named object the shadow window exists but never shows.
  form.showNormal();
  shadow->SetSkinDataName("FormNoShadow");
  EXPECT_TRUE(shadow->Pixels().empty());
  EXPECT_TRUE(shadow->Attached());
  EXPECT_FALSE(window->isVisible());
  delete shadow;
}

// A window list the window manager keeps on the root window: _NET_CLIENT_LIST_STACKING (its
// client windows, bottom to top) or _NET_SUPPORTING_WM_CHECK (its own check window); empty
// without a window manager.
std::vector<xcb_window_t> RootWindows(const char* name) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return {};
  xcb_connection_t* c = x11->connection();
  xcb_intern_atom_reply_t* a =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = a ? a->atom : XCB_ATOM_NONE;
  std::free(a);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  std::vector<xcb_window_t> list;
  if (r && r->format == 32) {
    const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    list.assign(w, w + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return list;
}
std::vector<xcb_window_t> ClientStacking() { return RootWindows("_NET_CLIENT_LIST_STACKING"); }

// Under a window manager: a window lying behind the form does not hide its shadow; the shadow
// stays directly below its own form after every change of size, repaint and activation, and
// the window behind stays behind both. Each order is waited for, as the window manager takes
// requests in its own time.
TEST_F(FormShadow, StaysDirectlyBelowItsFormInTheWindowManagersStack) {
  if (QGuiApplication::platformName() != "xcb" || RootWindows("_NET_SUPPORTING_WM_CHECK").empty())
    GTEST_SKIP() << "needs an X server with a window manager (app_controls_shadow_under_openbox)";
  QWidget behind;
  behind.setGeometry(60, 60, 400, 300);
  behind.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));
  vcl::TForm form;
  form.setGeometry(100, 100, 200, 120);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* shadow = new TOrbFormShadow(&form);
  shadow->SetSkinDataName("Shadow");
  shadow->SetSkinData(&data);
  QWidget* window = shadow->ShadowWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(vcl_testing::PumpUntil([&] { return window->isVisible(); }));
  const auto b = static_cast<xcb_window_t>(behind.winId()), f = static_cast<xcb_window_t>(form.winId()),
             s = static_cast<xcb_window_t>(window->winId());
  std::vector<xcb_window_t> seen;
  // The three in the order behind, shadow, form, the shadow right below the form.
  auto inOrder = [&] {
    seen = ClientStacking();
    auto at = [&](xcb_window_t w) { return std::find(seen.begin(), seen.end(), w) - seen.begin(); };
    const auto n = static_cast<std::ptrdiff_t>(seen.size());
    return at(b) < n && at(s) < n && at(f) < n && at(b) < at(s) && at(s) + 1 == at(f);
  };
  auto describe = [&] {
    std::string text;
    for (xcb_window_t w : seen)
      text += (w == b ? "behind" : w == s ? "shadow" : w == f ? "form" : std::to_string(w)) + std::string(" ");
    return text + (form.isActiveWindow() ? "(the form active)" : "(the form not active)");
  };
  // The order comes, and still holds a moment later: a request on its way shows an order
  // between two reads, never for long.
  auto settles = [&] {
    for (int attempt = 0; attempt < 20; ++attempt)
      if (vcl_testing::PumpUntil(inOrder, 400)) {
        QTest::qWait(300);
        if (inOrder()) return true;
      }
    return false;
  };
  EXPECT_TRUE(settles()) << describe();
  form.resize(240, 150);
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return window->geometry().width() == form.frameGeometry().width() + 8; }, 3000));
  EXPECT_TRUE(settles()) << describe();
  shadow->SetAlpha(128);  // a repaint
  EXPECT_TRUE(settles()) << describe();
  // The window behind comes up and goes back: the shadow follows its form each time.
  behind.raise();
  behind.activateWindow();
  ASSERT_TRUE(vcl_testing::PumpUntil([&] {
    seen = ClientStacking();
    return !seen.empty() && seen.back() == b;
  }, 3000)) << describe();
  form.raise();
  form.activateWindow();
  EXPECT_TRUE(settles()) << describe();
  delete shadow;
}

TEST_F(FormShadow, OneSharedFilterWhileAnyShadowIsInitialised) {
  const int before = TOrbFormShadow::InstanceCount();
  {
    vcl::TForm a, b;
    auto* first = new TOrbFormShadow(&a);
    auto* second = new TOrbFormShadow(&b);
    EXPECT_TRUE(TOrbFormShadow::HooksInstalled());
    EXPECT_EQ(TOrbFormShadow::InstanceCount(), before + 2);
    EXPECT_EQ(a.property(TOrbFormShadow::kPropertyName).value<quintptr>(), reinterpret_cast<quintptr>(first));
    second->SetEnabled(false);
    EXPECT_FALSE(second->Initialized());
    EXPECT_EQ(second->ShadowWindow(), nullptr);
    EXPECT_EQ(TOrbFormShadow::InstanceCount(), before + 1);
    EXPECT_TRUE(TOrbFormShadow::HooksInstalled());
    second->SetEnabled(true);
    EXPECT_TRUE(second->Attached());
    delete first;
    EXPECT_FALSE(a.property(TOrbFormShadow::kPropertyName).isValid());
    EXPECT_TRUE(TOrbFormShadow::HooksInstalled());
  }  // the second goes with its form
  EXPECT_EQ(TOrbFormShadow::InstanceCount(), before);
  if (before == 0) {
    EXPECT_FALSE(TOrbFormShadow::HooksInstalled());
  }
  // A component whose owner is no form stays inert.
  vcl::TForm holder;
  QWidget panel(&holder);
  TOrbFormShadow inert(&panel);
  EXPECT_FALSE(inert.Initialized());
}

// The properties read back as set (the alpha kept to 0 .. 255), and pictures of the caller's
// replace the skin's when both are given and of one size; extents at the int limits are kept
// within kMaxSpacing, stretch points at the limits are taken; otherwise the skin's come back.
TEST_F(FormShadow, PropertiesAndTheCallersPicturesReadBack) {
  vcl::TForm form;
  form.resize(120, 90);
  TOrbFormShadow shadow(&form);
  EXPECT_EQ(shadow.SkinDataName(), "FormShadow");
  EXPECT_TRUE(shadow.Enabled());
  EXPECT_TRUE(shadow.HideOpaquePixels());
  EXPECT_EQ(shadow.Alpha(), 255);
  for (auto [set, got] : std::initializer_list<std::pair<int, int>>{{INT_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {256, 255}, {INT_MAX, 255}}) {
    shadow.SetAlpha(set);
    EXPECT_EQ(shadow.Alpha(), got) << set;
  }
  shadow.SetAlpha(255);
  shadow.SetHideOpaquePixels(false);
  EXPECT_FALSE(shadow.HideOpaquePixels());
  shadow.SetSkinDataName("Shadow");
  EXPECT_EQ(shadow.SkinDataName(), "Shadow");
  shadow.SetSkinData(&data);
  form.show();
  EXPECT_EQ(shadow.PictureWidth(), 6);
  EXPECT_EQ(shadow.PictureHeight(), 6);
  QImage ownColour(10, 8, QImage::Format_ARGB32), ownMask(10, 8, QImage::Format_ARGB32);
  ownColour.fill(qRgb(200, 100, 50));
  ownMask.fill(qRgb(0, 0, 128));
  shadow.SetShadowParam(&ownColour, &ownMask, {2, 2}, {7, 5}, 4, 3, 6, 5);
  EXPECT_EQ(shadow.PictureWidth(), 10);
  EXPECT_EQ(shadow.PictureHeight(), 8);
  EXPECT_EQ(shadow.Extents(), QRect(QPoint(4, 3), QPoint(6, 5)));
  EXPECT_EQ(shadow.Pixels().size(), 80u);
  for (int m : {INT_MIN, -1, 0, INT_MAX}) {
    SCOPED_TRACE(m);
    shadow.SetShadowParam(&ownColour, &ownMask, {m, m}, {m, ~m}, m, m, m, m);
    EXPECT_EQ(shadow.PictureWidth(), 10);
    const int kept = std::clamp(m, -TOrbFormShadow::kMaxSpacing, TOrbFormShadow::kMaxSpacing);
    EXPECT_EQ(shadow.Extents(), QRect(QPoint(kept, kept), QPoint(kept, kept)));
    (void)shadow.RenderShadow(130, 100);
    form.resize(121, 91);
    QCoreApplication::processEvents();
  }
  const QImage other(4, 4, QImage::Format_ARGB32);
  shadow.SetShadowParam(&ownColour, &other, {0, 0}, {0, 0}, 1, 1, 1, 1);
  EXPECT_EQ(shadow.PictureWidth(), 6);
  EXPECT_EQ(shadow.Extents(), QRect(QPoint(3, 2), QPoint(5, 4)));
  shadow.SetShadowParam(nullptr, &ownMask, {0, 0}, {0, 0}, 1, 1, 1, 1);
  EXPECT_EQ(shadow.PictureHeight(), 6);
  shadow.SetEnabled(false);
  EXPECT_FALSE(shadow.Enabled());
}

}  // namespace
