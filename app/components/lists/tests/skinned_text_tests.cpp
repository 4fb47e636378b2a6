// Under every program skin the item texts of the list views, the tree and the panel list read on
// what is drawn behind them (the 4.5 : 1 of ordinary text): normal items, selected ones (with
// the focus, out of it, and with the selection hidden out of it) and hot or hovered ones. Each
// control is drawn and the text's most distinct pixel is measured against the colour that
// fills most of the text's rectangle.
#include "lists/text_list_view.h"
#include "lists/video_compose_list_view.h"

#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QStyleOptionGroupBox>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "lists/orb_animate_buttons.h"
#include "lists/orb_color_links.h"
#include "lists/orb_ext_tree_view.h"
#include "lists/orb_panel_list_view.h"
#include "orb/orb_skin_data.h"
#include "orb/program_skins.h"
#include "qxtest/temp_registry.h"
#include "skin/skin_data.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

QString SkinFolder(const char* name) {
  return qEnvironmentVariable("CLIPWAVE_BUILD_DIR") + QStringLiteral("/bin/skins/") + QString::fromLatin1(name);
}

struct Reading {
  vcl::TColor ground = 0;  // the colour filling most of the rectangle
  int inked = 0;           // pixels of another colour: the text
  double contrast = 1;     // of the most distinct of them against the ground
};

Reading Read(const QImage& shot, const TRect& r) {
  std::map<QRgb, int> counts;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) ++counts[shot.pixel(x, y) & 0xFFFFFF];
  Reading out;
  if (counts.empty()) return out;
  QRgb ground = counts.begin()->first;
  for (const auto& [colour, n] : counts)
    if (n > counts[ground]) ground = colour;
  out.ground = vcl::FromQColor(QColor(ground));
  for (const auto& [colour, n] : counts) {
    if (colour == ground) continue;
    out.inked += n;
    out.contrast = std::max(out.contrast, skin::ContrastRatio(vcl::FromQColor(QColor(colour)), out.ground));
  }
  return out;
}

// The text drawn in r reads on the expected ground.
void ExpectReads(const QImage& shot, const TRect& r, vcl::TColor ground, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(r.IsEmpty());
  const Reading k = Read(shot, r);
  EXPECT_EQ(k.ground, vcl::ColorToRGB(ground)) << "the state's background fills the text's rectangle";
  EXPECT_GE(k.inked, 10) << "text is drawn";
  EXPECT_GE(k.contrast, 4.5);
}

QImage Draw(skin::TspSkinCustomListView& view) {
  vcl::TBitmap bmp(view.width(), view.height());
  view.DrawItems(bmp.Canvas());
  return bmp.Image().copy();
}

// Where an item's caption is drawn: inside its label, clear of the focus mark; in the list and
// report views only as wide as the caption, where a selection is filled.
TRect CaptionRect(skin::TspSkinCustomListView& view, int index) {
  TListItem* item = view.GetItem(index);
  TRect label = item->DisplayRect(skin::drLabel);
  if (view.ViewStyle() == vsIcon) return TRect{label.Left + 2, label.Top + 2, label.Right - 2, label.Bottom - 2};
  const int width = QFontMetrics(view.Font.ToQFont()).horizontalAdvance(item->Caption);
  return TRect{label.Left + 4, label.Top + 1, std::min(label.Right - 2, label.Left + 4 + width), label.Bottom - 1};
}

// Item 0 normal, item 1 selected and focused, item 2 hovered where the view hovers; drawn with
// the view's focus, without it, and without it while the selection is hidden.
void ExpectListTextReads(skin::TspSkinCustomListView& view, const skin::TspSkinColors& k,
                         const std::function<void()>& hover = {}) {
  view.resize(240, 260);
  view.SetMultiSelect(false);
  view.SetSelectedIndex(1);
  view.SetFocusedIndex(1);
  if (hover) hover();
  struct Case {
    bool focused, hide;
    vcl::TColor selection;
    const char* name;
  } cases[] = {{true, false, k.cHighLight, "focused"},
               {false, false, k.cBtnShadow, "out of focus"},
               {false, true, k.cWindow, "out of focus, selection hidden"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.SetFocusForTest(c.focused);
    view.HideSelection = c.hide;
    const QImage shot = Draw(view);
    ExpectReads(shot, CaptionRect(view, 0), k.cWindow, "normal");
    ExpectReads(shot, CaptionRect(view, 1), c.selection, "selected");
    if (hover) ExpectReads(shot, CaptionRect(view, 2), k.cWindow, "hovered");
  }
}

class SkinnedText : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    vcl_testing::App();
    RegisterOrbSkinControls();
    ASSERT_FALSE(qEnvironmentVariable("CLIPWAVE_BUILD_DIR").isEmpty());
    ASSERT_TRUE(skin.LoadFromFile(SkinFolder(kProgramSkins[GetParam()]))) << kProgramSkins[GetParam()];
    large.Add(Circle(32));
    small.Add(Circle(16));
  }
  static QImage Circle(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(QColor(60, 120, 200));
    p.drawEllipse(1, 1, size - 2, size - 2);
    return img;
  }
  template <class View>
  void Fill(View& view) {
    for (const char* caption : {"Movie", "Sound track", "Subtitles", "Chapter"}) view.Items()->Add()->Caption = caption;
  }
  // An empty registry: the views' outside components are not found, whatever the user's lists.
  qxtest::TempRegistry registry;
  skin::TspSkinData skin;
  vcl::TImageList large{32, 32}, small{16, 16};
};

TEST_P(SkinnedText, StaticIconView) {
  TStaticListView view;
  view.SetLargeImages(&large);
  view.SetIconBorder(true);
  Fill(view);
  view.SetSkinData(&skin);
  ExpectListTextReads(view, skin.SkinColors);
}

TEST_P(SkinnedText, DynamicReportViewWithAHoveredItem) {
  TDynamicListView view;
  view.SetSmallImages(&small);
  view.SetViewStyle(vsReport);
  view.RowSelect = true;
  view.SetCheckboxes(true);
  Fill(view);
  view.SetSkinData(&skin);
  ExpectListTextReads(view, skin.SkinColors, [&] {
    TRect icon = view.GetItem(2)->DisplayRect(skin::drIcon);
    view.HoverAt(vcl::TPoint{(icon.Left + icon.Right) / 2, (icon.Top + icon.Bottom) / 2});
    ASSERT_EQ(view.HoveredItem(), view.GetItem(2));
  });
}

TEST_P(SkinnedText, TextListView) {
  TTextListView view;
  view.SetSmallImages(&small);
  view.SetViewStyle(vsList);
  for (const char* name : {"Title", "Credits", "Lower third"})
    view.AddPreset(-1, TextListView::TextPreset{QString::fromLatin1(name).toStdU16String(), {}});
  view.Fill(-1);
  view.SetSkinData(&skin);
  ExpectListTextReads(view, skin.SkinColors);
}

TEST_P(SkinnedText, VideoComposeIconView) {
  TVideoComposeListView view;
  view.SetLargeImages(&large);
  for (const char* name : {"Cross fade", "Wipe right", "Wipe down"}) view.AddItem(QString::fromLatin1(name), 0);
  view.SetItemsCount(3);
  view.SetSkinData(&skin);
  ExpectListTextReads(view, skin.SkinColors);
}

// The platform's list view in its own look, a report whose whole row is selected.
TEST_P(SkinnedText, PlatformReportView) {
  skin::TspSkinCustomListView view;
  view.SetSmallImages(&small);
  view.SetViewStyle(vsReport);
  view.RowSelect = true;
  view.Columns()->Add()->SetWidth(150);
  Fill(view);
  view.SetSkinData(&skin);
  ExpectListTextReads(view, skin.SkinColors);
}

// The tree in the skin's tree colours: a normal, a selected and a hot row, on their odd and even
// backgrounds.
TEST_P(SkinnedText, TreeRows) {
  TOrbExtTreeView tree;
  tree.resize(300, 200);
  tree.SetSkinData(&skin);
  tree.SetUseSkinRootFont(true);
  tree.show();
  auto* items = tree.Items();
  for (const char* text : {"Videos", "Music", "Pictures", "Documents"}) items->Add(nullptr, text);
  const int rowHeight = tree.ItemHeight();
  auto row = [&](int n) {
    auto* node = items->GetItem(n);
    const int top = tree.HeaderBand() + n * rowHeight;
    return TRect{tree.GetItemOffSet(node, 0), top + 1, tree.GetSectionWidth(0) - 2, top + rowHeight - 1};
  };
  items->GetItem(1)->SetSelected(true);
  QTest::mouseMove(&tree, QPoint(40, row(2).Top + rowHeight / 2));
  ASSERT_EQ(tree.HotNode(), 2);
  vcl::TBitmap bmp(tree.width(), tree.height());
  tree.DrawItems(bmp);
  const QImage shot = bmp.Image().copy();
  ExpectReads(shot, row(0), tree.ItemSecondColor, "first row");
  ExpectReads(shot, row(1), tree.ItemActiveColor, "selected row");
  ExpectReads(shot, row(2), tree.ItemSecondColor, "hot row");
  ExpectReads(shot, row(3), tree.ItemColor, "fourth row");
  QTest::mouseMove(&tree, QPoint(40, row(3).Top + rowHeight / 2));
  ASSERT_EQ(tree.HotNode(), 3);
  tree.DrawItems(bmp);
  ExpectReads(bmp.Image(), row(3), tree.ItemColor, "hot fourth row");
}

TEST_P(SkinnedText, PanelListRows) {
  TOrbPanelListView list;
  list.resize(300, 200);
  list.SetSkinData(&skin);
  for (const char* text : {"Profile 1", "Profile 2", "Profile 3"}) list.Items()->Add(text);
  list.SetSelectedIndex(1);
  vcl::TBitmap bmp(list.width(), list.height());
  list.DrawItems(bmp);
  const QImage shot = bmp.Image().copy();
  auto row = [&](int i) {
    const int top = (list.ShowHeader() ? list.HeaderHeight() : 0) + list.GetItemPosition(i);
    return TRect{2, top + 1, list.GetSectionWidth(0) - 2, top + list.ItemHeight() - 1};
  };
  ExpectReads(shot, row(0), list.ItemSecondColor, "first row");
  ExpectReads(shot, row(1), list.ItemActiveColor, "selected row");
  ExpectReads(shot, row(2), list.ItemSecondColor, "third row");
}

// The header captions read on the header pictures drawn behind them, of a normal, a hot and a
// pressed section. The pictures are gradients or glosses, not one colour, so each caption's
// pixels are those where the drawing differs from the same header without captions; its colour
// (the most distinct of them from the picture behind) must stand out from the picture's pixel
// of median lightness behind them: from at least half of what is behind the glyphs.
TEST_P(SkinnedText, PanelListHeader) {
  TOrbPanelListView list;
  list.resize(300, 200);
  list.SetSkinData(&skin);
  list.show();
  for (int i = 0; i < 3; ++i) list.AddSection(QString());
  const int sections = list.GetSectionsCount();
  ASSERT_EQ(sections, 4);
  for (int i = 0; i < sections - 1; ++i) list.SetSectionWidth(i, 70);
  auto header = [&] {
    vcl::TBitmap bmp(list.width(), list.height());
    list.DrawItems(bmp);
    return bmp.Image().copy(0, 0, list.width(), list.HeaderHeight());
  };
  auto left = [&](int i) {
    int x = 0;
    for (int k = 0; k < i; ++k) x += list.GetSectionWidth(k);
    return x;
  };
  auto middle = [&](int i) { return QPoint(left(i) + list.GetSectionWidth(i) / 2, list.HeaderHeight() / 2); };
  // Section 1 hot; section 2 pressed.
  auto hot = [&] {
    QTest::mouseMove(&list, middle(1));
    EXPECT_EQ(list.HotSection(), 1);
    return header();
  };
  auto pressed = [&] {
    QTest::mouseMove(&list, middle(2));
    QTest::mousePress(&list, Qt::LeftButton, {}, middle(2));
    QImage out = header();
    QTest::mouseRelease(&list, Qt::LeftButton, {}, middle(2));
    return out;
  };
  const QImage bare[] = {hot(), pressed()};
  const char* captions[] = {"Name", "Size", "Type", "Date"};
  for (int i = 0; i < sections; ++i) list.SetSectionText(i, QString::fromLatin1(captions[i]));
  const QImage drawn[] = {hot(), pressed()};
  const char* states[] = {"normal section", "hot section", "pressed section", "last section"};
  for (int i = 0; i < sections; ++i) {
    SCOPED_TRACE(states[i]);
    const int n = i == 2 ? 1 : 0;
    const QImage &shot = drawn[n], &behind = bare[n];
    double best = 0;
    vcl::TColor text = 0;
    std::vector<QRgb> ground;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = left(i); x < left(i) + list.GetSectionWidth(i); ++x) {
        if (shot.pixel(x, y) == behind.pixel(x, y)) continue;
        ground.push_back(behind.pixel(x, y));
        const vcl::TColor pixel = vcl::FromQColor(QColor(shot.pixel(x, y)));
        const double contrast = skin::ContrastRatio(pixel, vcl::FromQColor(QColor(behind.pixel(x, y))));
        if (contrast > best) best = contrast, text = pixel;
      }
    EXPECT_GE(ground.size(), 10u) << "text is drawn";
    if (ground.empty()) continue;
    std::sort(ground.begin(), ground.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
    const vcl::TColor median = vcl::FromQColor(QColor(ground[ground.size() / 2]));
    EXPECT_GE(skin::ContrastRatio(text, median), 4.5) << std::hex << "text " << text << " on " << median;
  }
}

// The colour-scheme chooser: its "Color Scheme" caption reads on the skin's panel and its
// element list is drawn in the skin's window colours with text that reads there.
TEST_P(SkinnedText, ColourSchemeChooser) {
  qxtest::TempRegistry registry;
  TOrbColorLinks chooser;
  chooser.SetSkinData(&skin);
  const QImage shot = chooser.grab().toImage();
  auto* group = chooser.findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  QStyleOptionGroupBox option;
  option.initFrom(group);
  option.text = group->title();
  option.subControls = QStyle::SC_GroupBoxLabel;
  QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
  label.translate(group->mapTo(&chooser, QPoint(0, 0)));
  const Reading caption = Read(shot, vcl::FromQRect(label));
  EXPECT_GE(caption.inked, 10) << "the caption is drawn";
  EXPECT_GE(caption.contrast, 4.5) << "the caption";
  QListWidget* list = chooser.ElementList();
  QRect row = list->visualItemRect(list->item(0));
  row.translate(list->viewport()->mapTo(&chooser, QPoint(0, 0)));
  row.setLeft(row.left() + 24);  // past the swatch
  const Reading element = Read(shot, vcl::FromQRect(row));
  EXPECT_EQ(element.ground, vcl::ColorToRGB(skin::SkinColoursOf(&skin).cWindow)) << "the list's ground";
  EXPECT_GE(element.contrast, 4.5) << "the element's caption";
}

// The button bar's captions, enabled, on the bar's face.
TEST_P(SkinnedText, ButtonBarCaptions) {
  TOrbAnimateButtons bar;
  bar.resize(120, 120);
  bar.SetSkinData(&skin);
  bar.SetSmallImage(&small);
  bar.SetSelectImage(&small);
  bar.SetDownImage(&small);
  bar.SetTextOffset(20);
  ASSERT_EQ(bar.ButtonsCount(), 1);
  bar.GetButton(0)->FCaption = QStringLiteral("Movie");
  bar.grab();  // the first paint lays the buttons out
  const QImage shot = bar.grab().toImage();
  const int top = bar.BtnInterval() / 2 + small.Height() / 2 + bar.TextOffset();
  const int th = QFontMetrics(bar.Font.ToQFont()).height();
  const Reading caption = Read(shot, TRect{30, top, 90, top + th});
  EXPECT_EQ(caption.ground, vcl::ColorToRGB(skin::SkinColoursOf(&skin).cBtnFace)) << "the bar's face";
  EXPECT_GE(caption.inked, 10) << "the caption is drawn";
  EXPECT_GE(caption.contrast, 4.5);
}

INSTANTIATE_TEST_SUITE_P(EveryProgramSkin, SkinnedText, ::testing::Range(0, kProgramSkinCount),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kProgramSkins[info.param]); });

}  // namespace
