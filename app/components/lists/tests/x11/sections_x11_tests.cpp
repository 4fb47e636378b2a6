// The tree and the panel list on a real X server: a header drag whose handler removes the
// section being dragged, and the panel list's arrows whose handler takes the control away.
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lists/orb_ext_tree_view.h"
#include "lists/orb_panel_list_view.h"
#include "x11_testing.h"

using namespace orb;

namespace {

// Drags the header from x0 to x1 in steps, through the window as a user would.
void HeaderDrag(QWidget* w, int x0, int x1) {
  QWindow* window = w->windowHandle();
  QTest::mouseMove(window, QPoint(x0, 8));
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(x0, 8));
  const int step = x1 > x0 ? 10 : -10;
  for (int x = x0; (x1 - x) * step > 0; x += step) QTest::mouseMove(window, QPoint(x, 8));
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(x1, 8));
}

// The handler of the drag's begin removes the dragged section: the drag ends there, and no
// later event of it names a section that is gone.
TEST(SectionsX11, ADragWhoseHandlerRemovesTheSectionEnds) {
  LISTS_REQUIRE_X11();
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "ClearSections" : "DeleteSection");
    std::vector<std::string> stale;
    {
      auto view = std::make_unique<TOrbPanelListView>();
      view->setGeometry(100, 100, 300, 150);
      view->AddSection("B");
      view->AddSection("C");
      view->SetSectionWidth(0, 100);
      view->SetSectionWidth(1, 100);
      view->show();
      ASSERT_TRUE(lists_x11::WaitExposed(view.get()));
      // The border between C and its left neighbour B is dragged; the handler removes C, or
      // every section but the first.
      const int border = view->GetSectionWidth(0) + view->GetSectionWidth(1);
      auto* v = view.get();
      view->OnSectionTrack = [&, v](TObject*, int s, int, TPanelSectionTrackState st) {
        if (s >= v->GetSectionsCount()) stale.push_back("panel " + std::to_string(s) + " state " + std::to_string(st));
        if (st == ptsTrackBegin) clear ? v->ClearSections() : v->DeleteSection();
      };
      view->OnSectionClick = [&, v](TObject*, int s) {
        if (s >= v->GetSectionsCount()) stale.push_back("panel click " + std::to_string(s));
      };
      HeaderDrag(v, border - 1, border - 60);
      int sum = 0;
      for (int i = 0; i < view->GetSectionsCount(); ++i) sum += view->GetSectionWidth(i);
      EXPECT_EQ(sum, view->ListRect().Width());
    }
    {
      auto tree = std::make_unique<TOrbExtTreeView>();
      tree->setGeometry(100, 100, 300, 150);
      tree->AddSection("A");
      tree->AddSection("B");
      tree->SetSectionWidth(0, 80);
      tree->SetSectionWidth(1, 60);
      tree->SetSectionWidth(2, 40);
      tree->show();
      ASSERT_TRUE(lists_x11::WaitExposed(tree.get()));
      auto* t = tree.get();
      tree->OnSectionTrack = [&, t](TObject*, int s, int, TSectionTrackState st) {
        if (s >= t->GetSectionsCount()) stale.push_back("tree " + std::to_string(s) + " state " + std::to_string(st));
        if (st == tsTrackBegin) clear ? t->ClearSections() : (void)t->DeleteSection();
      };
      tree->OnSectionClick = [&, t](TObject*, int s) {
        if (s >= t->GetSectionsCount()) stale.push_back("tree click " + std::to_string(s));
      };
      // The right border of B, the last section, which either call removes.
      ASSERT_EQ(tree->GetSectionsCount(), 3);
      HeaderDrag(t, 179, 240);
    }
    EXPECT_EQ(stale, std::vector<std::string>{});
  }
}

// Down and Up with an embedded control: a selection handler that takes the control away, frees
// it or empties the list leaves the key to end without it.
TEST(SectionsX11, PanelArrowsOutliveAHandlerThatTakesTheControlAway) {
  LISTS_REQUIRE_X11();
  for (int what = 0; what < 3; ++what) {
    SCOPED_TRACE(what);
    auto view = std::make_unique<TOrbPanelListView>();
    view->setGeometry(100, 100, 200, 120);
    for (int i = 0; i < 12; ++i) view->Items()->Add(QString("r%1").arg(i));
    QPointer<QWidget> control = new QWidget;
    control->resize(50, 40);
    view->SetControl(control);
    view->show();
    ASSERT_TRUE(lists_x11::WaitExposed(view.get()));
    view->SetSelectedIndex(5);
    auto* v = view.get();
    view->OnChangeSelected = [&, v, what](TObject*, int) {
      if (what == 0) v->SetControl(nullptr);
      else if (what == 1) delete control.data();
      else v->Items()->Clear();
    };
    QTest::keyClick(v, Qt::Key_Down);
    if (what < 2) EXPECT_EQ(view->Control(), nullptr);
    else EXPECT_EQ(view->Items()->Count(), 0);
    view->OnChangeSelected = nullptr;
    if (what == 2) {
      view.reset();
      delete control.data();
      continue;
    }
    view->SetControl(control ? control.data() : new QWidget);
    control = view->Control();
    view->OnChangeSelected = [&, v, what](TObject*, int) {
      if (what == 0) v->SetControl(nullptr);
      else delete control.data();
    };
    QTest::keyClick(v, Qt::Key_Up);
    EXPECT_EQ(view->Control(), nullptr);
    view.reset();
    delete control.data();
  }
}

}  // namespace
