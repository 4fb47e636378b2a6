// Drag and drop with the real pointer: xdotool presses, moves and releases through the X server
// over two containers (Xvfb with openbox, the xcb platform), so the drag is Qt's own, its loop
// and all. Rows are dragged within a view and from one view and collection to the other, with
// handlers that free the source or the target container (plain delete) at a drag event and
// timers that do it inside the drag's loop. The drop handler puts the dragged row where the
// pointer is; where it lands and both lists are compared with a model of the case.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qxtest/tools.h"
#include "test_views.h"
#include "vcl_testing/qt_app.h"

namespace {

struct Pane {
  Pane(const QString& prefix, int x) {
    collection.AllowItemsDestroying = true;
    for (int i = 0; i < 8; ++i) {
      model.push_back(QString("%1 %2").arg(prefix).arg(i));
      collection.Add(new TesselStandardListItem(model.back()));
    }
    view.SetOption(voSoftScroll, false);
    view.SetItemHeight(20);
    view.SetLineSpacing(4);
    container = new TesselContainer;
    container->setGeometry(x, 150, 220, 260);
    container->SetView(&view);
    container->SetItemView(&itemView);
    container->SetCollection(&collection);
    container->show();
  }
  ~Pane() { Free(); }
  void Free() {
    if (!container) return;
    container->SetView(nullptr);
    container->SetItemView(nullptr);
    container->SetCollection(nullptr);
    delete container.data();
  }
  // The middle of a row, on the screen.
  QPoint RowOnScreen(int row) const {
    return container->mapToGlobal(QPoint(60, row * view.Pitch() + view.ItemHeight() / 2 - view.ScrollOffsetY()));
  }
  std::vector<QString> Captions() {
    std::vector<QString> out;
    for (int i = 0; i < collection.GetCount(); ++i)
      out.push_back(static_cast<TesselStandardListItem*>(collection.GetItem(i))->Caption());
    return out;
  }
  TesselStandardListCollection collection;
  TesselStackView view;
  ColourItemView itemView;
  QPointer<TesselContainer> container;
  std::vector<QString> model;
};

enum Hostile {
  hNone,
  hOverDeletesATargetRow,      // the target's first drag move deletes its last row
  hTimerFreesSource,           // a timer inside the drag's loop frees the source container
  hTimerFreesTarget,           // ... or the target container
  hDropFreesTarget,            // the drop handler moves the row, then frees the target container
  hEndFreesSource,             // the end of the drag frees the source container
  hOverFreesSource,            // a drag move over the target frees the source container
  hDropFreesSource,            // the drop handler moves the row, then frees the source container
  hStartFreesSource,           // the start of the drag frees the source container
  hTimerDeletesTheDraggedRow,  // a timer inside the drag's loop deletes the dragged row
};

struct DragCase {
  const char* name;
  int from, toPane, to;  // row of pane 0 dragged onto row `to` of pane `toPane`
  Hostile hostile;
};

// Presses at a, moves in steps to b, releases there; the X server sends the events.
bool RunPointer(QPoint a, QPoint b) {
  QStringList args{"mousemove", QString::number(a.x()), QString::number(a.y()), "sleep", "0.1", "mousedown", "1",
                   "sleep", "0.1"};
  for (int k = 1; k <= 6; ++k) {
    const QPoint p = a + (b - a) * k / 6 + QPoint(0, k == 1 ? 8 : 0);
    args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep" << "0.06";
  }
  args << "mousemove" << QString::number(b.x()) << QString::number(b.y()) << "sleep" << "0.2" << "mouseup" << "1";
  QProcess xdotool;
  xdotool.start("xdotool", args);
  if (!xdotool.waitForStarted(5000)) return false;
  QElapsedTimer clock;
  clock.start();
  while (xdotool.state() != QProcess::NotRunning && clock.elapsed() < 15000) QTest::qWait(20);
  if (xdotool.state() != QProcess::NotRunning) {
    xdotool.kill();
    xdotool.waitForFinished(2000);
    return false;
  }
  // The release and what follows it.
  for (int k = 0; k < 10; ++k) QTest::qWait(20);
  return xdotool.exitCode() == 0;
}

TEST(RealDrags, RowsLandWhereThePointerDropsThem) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  QXTEST_REQUIRE(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool");
  const DragCase cases[] = {
      {"within the view, down", 1, 0, 5, hNone},
      {"within the view, up", 6, 0, 2, hNone},
      {"to the other view", 2, 1, 3, hNone},
      {"to the other view, whose drag move deletes its last row", 0, 1, 1, hOverDeletesATargetRow},
      {"a timer in the drag's loop frees the source", 3, 1, 2, hTimerFreesSource},
      {"a timer in the drag's loop frees the target", 3, 1, 2, hTimerFreesTarget},
      {"the drop handler frees the target", 4, 1, 6, hDropFreesTarget},
      {"the end of the drag frees the source", 5, 1, 0, hEndFreesSource},
      {"a drag move over the target frees the source", 1, 1, 4, hOverFreesSource},
      {"within the view, the drop handler frees it", 0, 0, 3, hDropFreesTarget},
      {"the drop handler frees the source", 2, 1, 5, hDropFreesSource},
      {"the start of the drag frees the source", 2, 1, 5, hStartFreesSource},
      {"a timer in the drag's loop deletes the dragged row", 6, 1, 1, hTimerDeletesTheDraggedRow},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pane panes[2] = {Pane("A", 80), Pane("B", 420)};
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panes[0].container.data()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panes[1].container.data()));
    for (Pane& p : panes) p.view.UpdateViewportParams();
    Pane& source = panes[0];
    Pane& target = panes[c.toPane];
    const QPoint from = source.RowOnScreen(c.from), to = target.RowOnScreen(c.to);
    int landed = -1, drops = 0, sourcelessDrops = 0, moves = 0;
    bool ended = false, freedInTheDrag = false;
    auto paneOf = [&](TesselContainer* container) -> Pane* {
      for (Pane& p : panes)
        if (p.container == container) return &p;
      return nullptr;
    };
    for (Pane& p : panes) {
      Pane* self = &p;
      p.container->OnDragOver = [&, self](TesselContainer*, TesselDragControlObject*, int, int, TesselDragState state,
                                          bool& accept) {
        accept = true;
        if (self != &target || state != dsDragMove || moves++ != 0) return;
        if (c.hostile == hOverDeletesATargetRow) {
          target.collection.Delete(target.collection.GetCount() - 1);
          target.model.pop_back();
        } else if (c.hostile == hOverFreesSource) {
          source.Free();
        }
      };
      p.container->OnDragDrop = [&, self](TesselContainer* on, TesselDragControlObject* drag, int x, int y) {
        ++drops;
        Pane* dragged = drag ? paneOf(drag->Source) : nullptr;
        if (!dragged) {
          ++sourcelessDrops;
          return;
        }
        const std::vector<int> entries = dragged->view.GetSelectedItems()->Entries();
        if (entries.size() != 1) return;
        TesselItem* at = on->View()->GetItemAt(x, y, nullptr);
        landed = at ? at->GetIndex() : self->collection.GetCount();
        if (dragged == self) {
          self->collection.Move(entries[0], std::min(landed, self->collection.GetCount() - 1));
        } else if (TesselItem* item = dragged->collection.Extract(entries[0])) {
          self->collection.Insert(landed, item);
        }
        if (c.hostile == hDropFreesTarget) self->Free();
        if (c.hostile == hDropFreesSource) source.Free();
      };
    }
    source.container->OnStartDrag = [&](TesselContainer*, TesselDragControlObject*) {
      if (c.hostile == hStartFreesSource) source.Free();
      if (c.hostile == hTimerDeletesTheDraggedRow)
        QTimer::singleShot(250, [&] {
          freedInTheDrag = TesselDragControlObject::Current() != nullptr;
          source.collection.Delete(c.from);
          source.model.erase(source.model.begin() + c.from);
        });
      if (c.hostile != hTimerFreesSource && c.hostile != hTimerFreesTarget) return;
      QTimer::singleShot(250, [&] {
        freedInTheDrag = TesselDragControlObject::Current() != nullptr;
        (c.hostile == hTimerFreesSource ? source : target).Free();
      });
    };
    source.container->OnEndDrag = [&](TesselContainer*, QObject*, int, int) {
      ended = true;
      if (c.hostile == hEndFreesSource) source.Free();
    };
    source.view.GetSelectedItems()->Clear();
    source.view.GetSelectedItems()->Select(c.from);
    ASSERT_TRUE(RunPointer(from, to));
    // What the model says the drop does: the row goes where the pointer let it go, unless the
    // source or the target was freed before the drop.
    const bool lost = c.hostile == hTimerFreesSource || c.hostile == hTimerFreesTarget ||
                      c.hostile == hOverFreesSource || c.hostile == hStartFreesSource ||
                      c.hostile == hTimerDeletesTheDraggedRow;
    if (!lost) {
      EXPECT_EQ(drops, 1);
      EXPECT_EQ(landed, c.to);
      const QString row = source.model[size_t(c.from)];
      source.model.erase(source.model.begin() + c.from);
      target.model.insert(target.model.begin() + std::min<size_t>(size_t(c.to), target.model.size()), row);
    } else {
      if (c.hostile != hOverFreesSource && c.hostile != hStartFreesSource) EXPECT_TRUE(freedInTheDrag);
      EXPECT_EQ(landed, -1);
      // With its row gone the drag has nothing to drop; a freed source leaves none to name.
      if (c.hostile != hTimerDeletesTheDraggedRow) EXPECT_EQ(drops, sourcelessDrops);
    }
    const bool sourceFreedFirst = c.hostile == hTimerFreesSource || c.hostile == hOverFreesSource ||
                                  c.hostile == hDropFreesSource || c.hostile == hStartFreesSource ||
                                  (c.hostile == hDropFreesTarget && &target == &source);
    EXPECT_EQ(ended, !sourceFreedFirst);
    for (Pane& p : panes) EXPECT_EQ(p.Captions(), p.model);
    EXPECT_EQ(TesselDragControlObject::Current(), nullptr);
    EXPECT_EQ(QApplication::mouseButtons(), Qt::NoButton);
    // The panes that are left take a click as before: the drag left no grab behind.
    for (Pane& p : panes) {
      if (!p.container) continue;
      EXPECT_EQ(p.view.CaptureCount(), 0);
    }
  }
}

}  // namespace
