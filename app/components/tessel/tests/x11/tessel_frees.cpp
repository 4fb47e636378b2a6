// On a real X server: a container freed with a plain delete by a handler it runs (its own events,
// the view's, timers of a loop run inside one of its calls) ends that call there, and the
// skinned column header with its first column hidden.
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orb/orb_skin_data.h"
#include "qxtest/tools.h"
#include "skin/skin_data.h"
#include "tessel/tesselcolumns.h"
#include "tessel/tesselstandardgroups.h"
#include "test_views.h"
#include "vcl/inifiles.h"
#include "vcl_testing/qt_app.h"

namespace {

// The parts outlive the container, which lives on the heap and is freed by the handlers.
struct Parts {
  // Forty rows of 20 pixels need at least 800 pixels in a container 200 high, so the vertical bar
  // has a range and the scroll cases have somewhere to go. The view is set up before it is bound.
  Parts() {
    collection.AllowItemsDestroying = true;
    for (int i = 0; i < 40; ++i) collection.Add(new TesselStandardListItem(QString("Item %1").arg(i)));
    view.SetOption(voSoftScroll, false);
    view.SetItemHeight(20);
    view.SetLineSpacing(4);
    container = new TesselContainer;
    container->setGeometry(200, 160, 240, 200);
    container->SetView(&view);
    container->SetItemView(&itemView);
    container->SetCollection(&collection);
    container->show();
  }
  // The QPointer is null once a handler has freed the container, and then there is nothing to
  // undo. Otherwise the container lets go of the view, item view and collection while they are
  // still alive, because members are destroyed only after this body has run.
  ~Parts() {
    if (!container) return;
    container->SetView(nullptr);
    container->SetItemView(nullptr);
    container->SetCollection(nullptr);
    delete container.data();
  }
  // False when the window is not exposed within QTest's default wait. The viewport is worked out
  // again after the exposure, so the cases start from the size the window really has.
  bool Shown() {
    if (!QTest::qWaitForWindowExposed(container.data())) return false;
    view.UpdateViewportParams();
    return true;
  }
  // Once: the container's own destruction may raise the handler again.
  void Free() {
    // The flag is set before the delete. A QPointer goes null only when the base class destructors
    // run, so a handler raised from the container's own destructor would still find a pointer here
    // and delete it a second time.
    if (freed) return;
    freed = true;
    delete container.data();
  }
  bool freed = false;
  // Counted by a container's handler after it freed the container: the handler runs to its end
  // with its closure whole.
  int handlerEnds = 0;
  // Members go in reverse order: first the groups, then the item view and the view, and the
  // collection last. The groups are built on the collection's GetGroups(), so they have to stay
  // declared after it.
  TesselStandardListCollection collection;
  TesselStackView view;
  ColourItemView itemView;
  // Reads null however the container was deleted, which is how the cases and the final checks
  // learn that it is gone.
  QPointer<TesselContainer> container;
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;  // for the grouped view's cases
};

// One way of losing the container. The run function arms the handler and raises it, and must not
// touch the container afterwards without first asking the QPointer.
struct FreeCase {
  const char* name;
  // Makes a handler free the container, then runs what raises it.
  std::function<void(Parts&)> run;
};

// Puts the given runner in place of a real drag loop, so BeginDrag calls back into the case while
// it is still on the stack. The container may be gone when BeginDrag returns, so nothing here uses
// c after it.
void DragBy(TesselContainer* c, const std::function<QObject*(TesselContainer*)>& runner) {
  c->DragRunner = runner;
  c->BeginDrag();
}

// Every case gets fresh parts, since the container is used up by it. A case passes when the
// container is gone, the handler ran to its end at most once, and the view, item view and
// collection can be bound to another container.
TEST(TesselFrees, ContainerFreedByAHandlerEndsTheCallThere) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  const FreeCase cases[] = {
      {"context popup", [](Parts& p) {
         // The closure captures the parts and not the container. The count after Free() still
         // reads the captured reference, so it needs the closure to be alive although the object
         // that held the handler has been deleted.
         p.container->OnContextPopup = [&p](vcl::TObject*, vcl::TPoint, bool&) { p.Free(); ++p.handlerEnds; };
         QTest::mouseClick(p.container->windowHandle(), Qt::RightButton, {}, {20, 10});
       }},
      {"context menu asked for by the view", [](Parts& p) {
         p.container->OnContextPopup = [&p](vcl::TObject*, vcl::TPoint, bool&) { p.Free(); ++p.handlerEnds; };
         // Reaches the same handler as the case before through a direct call, with no mouse event
         // around it.
         p.container->ShowContextMenu({20, 10});
       }},
      {"start of a drag", [](Parts& p) {
         p.container->OnStartDrag = [&p](TesselContainer*, TesselDragControlObject*) { p.Free(); ++p.handlerEnds; };
         DragBy(p.container, [](TesselContainer*) -> QObject* { return nullptr; });
       }},
      {"timer inside the drag's loop", [](Parts& p) {
         DragBy(p.container, [&p](TesselContainer*) -> QObject* {
           // The zero timer fires inside loop.exec(), so the container is deleted while its own
           // BeginDrag waits further up the stack. The second timer ends the loop after 50 ms, and
           // after that the runner touches nothing but its locals.
           QTimer::singleShot(0, [&p] { p.Free(); });
           QEventLoop loop;
           QTimer::singleShot(50, &loop, &QEventLoop::quit);
           loop.exec();
           return nullptr;
         });
       }},
      {"end of a drag", [](Parts& p) {
         p.container->OnEndDrag = [&p](TesselContainer*, QObject*, int, int) { p.Free(); ++p.handlerEnds; };
         DragBy(p.container, [](TesselContainer*) -> QObject* { return nullptr; });
       }},
      {"drag over it", [](Parts& p) {
         p.container->OnDragOver = [&p](TesselContainer*, TesselDragControlObject*, int, int, TesselDragState,
                                        bool&) { p.Free(); ++p.handlerEnds; };
         DragBy(p.container, [](TesselContainer* c) -> QObject* {
           // Called from within the runner, so the container is freed two calls deep: inside
           // DragOver, which itself runs inside BeginDrag. Both have to end without using it.
           c->DragOver(c->DragObject(), 20, 20, dsDragEnter);
           return nullptr;
         });
       }},
      {"drop on it", [](Parts& p) {
         p.container->OnDragDrop = [&p](TesselContainer*, TesselDragControlObject*, int, int) {
           p.Free();
           ++p.handlerEnds;
         };
         DragBy(p.container, [](TesselContainer* c) -> QObject* {
           c->DragDrop(c->DragObject(), 20, 20);
           return nullptr;
         });
       }},
      {"arrow key's selection change", [](Parts& p) {
         p.view.SetFocused(&p.view);
         // This handler belongs to the view, which outlives the container, so its closure is not
         // at stake and it leaves handlerEnds alone.
         p.view.OnSelectionChange = [&p](TesselView*, TesselEventDescription*) { p.Free(); };
         QTest::keyClick(p.container.data(), Qt::Key_Down);
       }},
      {"page key's selection after its focus change", [](Parts& p) {
         p.view.SetFocused(&p.view);
         // Row 0 is selected before the handler is set, so this change is not counted below.
         p.view.GetSelectedItems()->Select(0);
         // The count is shared by the closure and any copy of it, and stays valid after this
         // function has returned, should the handler be raised later.
         auto calls = std::make_shared<int>(0);
         p.view.OnSelectionChange = [&p, calls](TesselView*, TesselEventDescription*) {
           // The first change passes and the second frees the container, which puts the deletion
           // in the later of the key's two steps.
           if (++*calls == 2) p.Free();
         };
         QTest::keyClick(p.container.data(), Qt::Key_PageDown);
       }},
      {"grouped page key's focus change", [](Parts& p) {
         for (int g = 0; g < 4; ++g) {
           // Four groups of ten share out the forty rows: group 2, for example, takes items 20 to
           // 29.
           p.groups.push_back(std::make_unique<TesselStandardGroup>(p.collection.GetGroups()));
           p.collection.StandardGroups()->Add(p.groups.back().get());
           for (int i = 0; i < 10; ++i) p.groups.back()->Add(p.collection.GetItem(g * 10 + i));
         }
         p.view.SetShowInGroups(true);
         p.view.SetFocused(&p.view);
         p.view.UpdateViewportParams();
         p.view.GroupedSelection()->SetFocusedItemIndexGrouped({0, 0});
         p.view.OnSelectionChange = [&p](TesselView*, TesselEventDescription*) { p.Free(); };
         QTest::keyClick(p.container.data(), Qt::Key_PageDown);
       }},
      {"area selection's clearing at the release", [](Parts& p) {
         while (p.collection.GetCount() > 2) p.collection.Delete(2);
         // With the collection cut to two rows, the point (100, 150) lies in the blank area below
         // them, so the press starts an area selection and not a click on a row.
         p.view.GetSelectedItems()->SetMultiSelect(true);
         p.view.SetAllowAreaSelection(true);
         QWindow* window = p.container->windowHandle();
         QTest::mousePress(window, Qt::LeftButton, {}, {100, 150});
         // Moves up and to the left in steps of 20: y runs 140, 120, down to 20, and x goes from
         // 95 to 35. The container is asked for at every step because the window pointer is good
         // only as long as it lives.
         for (int y = 140; y >= 10 && p.container; y -= 20) QTest::mouseMove(window, {100 - (150 - y) / 2, y});
         // Selected after the moves and before the handler is set, so there is something to clear
         // at the release and the handler is not spent on this change.
         p.view.GetSelectedItems()->Select(0);
         p.view.OnSelectionChange = [&p](TesselView*, TesselEventDescription*) { p.Free(); };
         if (p.container) QTest::mouseRelease(window, Qt::LeftButton, {}, {40, 10});
       }},
      {"wheel's scroll", [](Parts& p) {
         p.view.WheelStepSize = -5;
         p.view.OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.Free(); };
         // One wheel notch towards the user: Qt counts 120 for a notch, and a negative y scrolls
         // down. The event is sent straight to the container, with the global position worked out
         // while the container still exists.
         QWheelEvent wheel(QPointF(20, 20), p.container->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(p.container.data(), &wheel);
       }},
      {"wheel's scroll that moves the horizontal offset first", [](Parts& p) {
         // Rows 1000 pixels wide in a container of 240 give the horizontal bar a range, without
         // which it could not stand at 50.
         p.view.SetAutoItemWidth(false);
         p.view.SetItemWidth(1000);
         p.view.UpdateViewportParams();
         {
           // The horizontal bar ahead of the offset: the next scroll change moves it first.
           const QSignalBlocker quiet(p.container->HorizontalScrollBar());
           // The view is not told of this move, so the bar and the offset now disagree. The
           // blocker ends with the block, before the wheel event, so the signals of the scroll
           // itself get through.
           p.container->HorizontalScrollBar()->SetPosition(50);
         }
         p.view.OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.Free(); };
         QWheelEvent wheel(QPointF(20, 20), p.container->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(p.container.data(), &wheel);
       }},
      {"press on its scroll bar's arrow", [](Parts& p) {
         p.view.OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.Free(); };
         const QRect bar = p.container->VerticalScrollBar()->geometry();
         // Three pixels above the bar's last row is inside the arrow button at its lower end. On a
         // bar covering rows 0 to 199 that is row 196.
         QTest::mousePress(p.container->windowHandle(), Qt::LeftButton, {}, {bar.center().x(), bar.bottom() - 3});
       }},
      {"press beside its scroll bar's thumb", [](Parts& p) {
         p.view.OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.Free(); };
         const QRect bar = p.container->VerticalScrollBar()->geometry();
         // Forty pixels up is clear of the lower arrow, and the thumb is at the top because
         // nothing has been scrolled yet. The press therefore lands on the track between the two.
         QTest::mousePress(p.container->windowHandle(), Qt::LeftButton, {}, {bar.center().x(), bar.bottom() - 40});
       }},
      {"click of a disabling", [](Parts& p) {
         p.view.OnClick = [&p](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { p.Free(); };
         // The button is pressed and not released, so the disabling on the next line finds the
         // container in the middle of a click and raises OnClick. The button still held is dealt
         // with after the checks.
         QTest::mousePress(p.container->windowHandle(), Qt::LeftButton, {}, {20, 30});
         p.container->setEnabled(false);
       }},
      {"its view taken away while scrolled", [](Parts& p) {
         // Scrolled before the handler is set, so that the handler is raised by the scroll back
         // when the view is taken away and not by this call.
         p.view.SetScrollsPosHard(200, -1);
         p.view.OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.Free(); };
         p.container->SetView(nullptr);
       }},
      {"press's selection change", [](Parts& p) {
         p.view.OnSelectionChange = [&p](TesselView*, TesselEventDescription*) { p.Free(); };
         QTest::mousePress(p.container->windowHandle(), Qt::LeftButton, {}, {20, 30});
       }},
  };
  for (const FreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    ASSERT_TRUE(p.Shown());
    c.run(p);
    // Events still queued for the freed container or its window get their turn here, before the
    // parts are looked at.
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.container.isNull());
    // At most one and not exactly one: the timer case and the handlers on the view do not count,
    // so they leave it at 0. Two would mean that a handler was raised again during the destruction
    // and ran through.
    EXPECT_LE(p.handlerEnds, 1);
    // The parts that stay are whole and usable with a new container.
    EXPECT_EQ(p.view.Container(), nullptr);
    EXPECT_EQ(p.itemView.Container(), nullptr);
    // The container was deleted without being unbound first, so its destructor has to have signed
    // off from the collection as well.
    EXPECT_EQ(p.collection.GetContainerCount(), 0);
    // The case's handlers are still on the view and may be raised by the binding, but Free() does
    // nothing the second time. This container is declared after the parts and so dies before them,
    // and it is unbound below while all of them exist.
    TesselContainer again;
    again.SetView(&p.view);
    again.SetItemView(&p.itemView);
    again.SetCollection(&p.collection);
    EXPECT_EQ(p.view.Container(), &again);
    again.SetView(nullptr);
    again.SetItemView(nullptr);
    again.SetCollection(nullptr);
    // A press that freed its container was never matched by a release, so a grab or a button held
    // down could be carried into the next case.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    // A button left down with the window it went down on is let up elsewhere.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      QWidget spare;
      spare.setGeometry(10, 10, 40, 40);
      spare.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&spare));
      // The release is sent to a window that exists, so Qt's record of the pressed button is
      // cleared before the next case presses again.
      QTest::mouseRelease(spare.windowHandle(), Qt::LeftButton, {}, {5, 5});
    }
  }
}

// The parts of a view freed by its own handlers: the view lives on the heap, the collection,
// item view and columns outlive it, and the container lives on the heap too.
struct OwnParts {
  // With header set, two columns of 80 pixels are added and the column header is shown. The header
  // cases rely on these widths: their divider is at x = 80.
  explicit OwnParts(bool header) {
    collection.AllowItemsDestroying = true;
    for (int i = 0; i < 40; ++i) collection.Add(new TesselStandardListItem(QString("Item %1").arg(i)));
    view = std::make_unique<TesselStackView>();
    view->SetOption(voSoftScroll, false);
    view->SetItemHeight(20);
    view->SetLineSpacing(4);
    if (header) {
      first.SetWidth(80);
      second.SetWidth(80);
      view->GetColumns()->Add(&first);
      view->GetColumns()->Add(&second);
      view->SetUseColumns(true);
      view->SetShowColumnHeader(true);
    }
    container = new TesselContainer;
    container->setGeometry(200, 160, 240, 200);
    // A drag begun by a case ends at once, since the runner returns without running a loop that
    // would wait for a drop.
    container->DragRunner = [](TesselContainer*) -> QObject* { return nullptr; };
    container->SetView(view.get());
    container->SetItemView(&itemView);
    container->SetCollection(&collection);
    container->show();
  }
  ~OwnParts() {
    // The order matters: the container lets go of everything while the view is alive, then the
    // columns leave the view, then the view is deleted. The columns are members of this struct and
    // are not the view's to keep. Either object may already have been freed by a handler, so each
    // is asked for first.
    if (container) {
      container->SetView(nullptr);
      container->SetItemView(nullptr);
      container->SetCollection(nullptr);
      delete container.data();
    }
    if (view) view->GetColumns()->Clear();
    view.reset();
  }
  bool Shown() {
    if (!QTest::qWaitForWindowExposed(container.data())) return false;
    view->UpdateViewportParams();
    return true;
  }
  // Once each: the destruction may raise the handlers again.
  void FreeView() {
    // Unlike the flag in Parts, this one is cleared afterwards, because a test may put a second
    // view into the pointer and have that freed too. During the reset the pointer already reads
    // null, so a handler raised by the view's destructor is turned away here.
    if (!view || freeingView) return;
    freeingView = true;
    view.reset();
    freeingView = false;
  }
  void FreeContainer() {
    // The QPointer still holds the address while the container's own destructor runs, so it is the
    // flag that stops a nested delete.
    if (!container || freeing) return;
    freeing = true;
    delete container.data();
    freeing = false;
  }
  // Spreads the forty rows over four groups of ten and turns grouping on. The cases call it before
  // they set their handler, so the changes made here do not raise it.
  void Groups() {
    for (int g = 0; g < 4; ++g) {
      groups.push_back(std::make_unique<TesselStandardGroup>(collection.GetGroups()));
      collection.StandardGroups()->Add(groups.back().get());
      for (int i = 0; i < 10; ++i) groups.back()->Add(collection.GetItem(g * 10 + i));
    }
    view->SetShowInGroups(true);
    view->UpdateViewportParams();
  }
  bool freeing = false, freeingView = false;
  // The view is declared after the collection, groups, columns and item view and is therefore
  // destroyed before them, as it has to be while it refers to them.
  TesselStandardListCollection collection;
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  TesselColumn first{"First"}, second{"Second"};
  ColourItemView itemView;
  std::unique_ptr<TesselStackView> view;
  QPointer<TesselContainer> container;
};

// Arming and raising are kept apart so that one list serves both tests: the action is the test's
// choice. The raise function may also be run again from inside the handler, so it must not assume
// that it is the outermost call.
struct OwnEventCase {
  const char* name;
  bool header;
  // Gives the event a handler that runs act.
  std::function<void(OwnParts&, std::function<void()> act)> arm;
  // Raises the event the way a user or a caller does.
  std::function<void(OwnParts&)> raise;
};

void Wheel(TesselContainer* c) {
  QWheelEvent wheel(QPointF(20, 40), c->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(c, &wheel);
}

// The view's own events, each raised through the control by real input or by the public member
// that raises it.
std::vector<OwnEventCase> OwnEventCases() {
  using Act = std::function<void()>;
  // A case is known by its place in this list, which is built anew on every call, so the order
  // must not depend on anything that changes between calls. Building it creates closures only and
  // needs no application or window.
  return {
      {"click on a row", false, [](OwnParts& p, Act act) { p.view->OnClick = [act](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { act(); }; },
       [](OwnParts& p) { QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, {}, {20, 30}); }},
      {"click on a row in groups", false,
       [](OwnParts& p, Act act) {
         p.Groups();
         p.view->OnClick = [act](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { act(); };
       },
       [](OwnParts& p) { QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, {}, {20, 40}); }},
      {"right click on a row", false, [](OwnParts& p, Act act) { p.view->OnClick = [act](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { act(); }; },
       [](OwnParts& p) { QTest::mouseClick(p.container->windowHandle(), Qt::RightButton, {}, {20, 30}); }},
      {"double click on a row", false,
       [](OwnParts& p, Act act) { p.view->OnDblClick = [act](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { act(); }; },
       [](OwnParts& p) { QTest::mouseDClick(p.container->windowHandle(), Qt::LeftButton, {}, {20, 30}); }},
      {"double click on a row in groups", false,
       [](OwnParts& p, Act act) {
         p.Groups();
         p.view->OnDblClick = [act](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { act(); };
       },
       [](OwnParts& p) { QTest::mouseDClick(p.container->windowHandle(), Qt::LeftButton, {}, {20, 40}); }},
      {"press's selection change", false,
       [](OwnParts& p, Act act) { p.view->OnSelectionChange = [act](TesselView*, TesselEventDescription*) { act(); }; },
       [](OwnParts& p) { QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, {}, {20, 30}); }},
      {"Ctrl press's selection change", false,
       [](OwnParts& p, Act act) {
         p.view->GetSelectedItems()->SetMultiSelect(true);
         // Selected before the handler is set, so the first change the handler sees is the one
         // made by the click.
         p.view->GetSelectedItems()->Select(1);
         p.view->OnSelectionChange = [act](TesselView*, TesselEventDescription*) { act(); };
       },
       [](OwnParts& p) { QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, Qt::ControlModifier, {20, 30}); }},
      {"arrow key's selection change", false,
       [](OwnParts& p, Act act) {
         p.view->SetFocused(p.view.get());
         p.view->OnSelectionChange = [act](TesselView*, TesselEventDescription*) { act(); };
       },
       [](OwnParts& p) { QTest::keyClick(p.container.data(), Qt::Key_Down); }},
      {"grouped arrow key's selection change", false,
       [](OwnParts& p, Act act) {
         p.Groups();
         p.view->SetFocused(p.view.get());
         p.view->OnSelectionChange = [act](TesselView*, TesselEventDescription*) { act(); };
       },
       [](OwnParts& p) { QTest::keyClick(p.container.data(), Qt::Key_Down); }},
      {"Ctrl+A's selection change", false,
       [](OwnParts& p, Act act) {
         p.view->GetSelectedItems()->SetMultiSelect(true);
         p.view->SetFocused(p.view.get());
         p.view->OnSelectionChange = [act](TesselView*, TesselEventDescription*) { act(); };
       },
       [](OwnParts& p) { QTest::keyClick(p.container.data(), Qt::Key_A, Qt::ControlModifier); }},
      {"rubber band's selection at the release", false,
       [](OwnParts& p, Act act) {
         while (p.collection.GetCount() > 2) p.collection.Delete(2);
         p.view->GetSelectedItems()->SetMultiSelect(true);
         p.view->SetAllowAreaSelection(true);
         p.view->OnSelectionChange = [act](TesselView*, TesselEventDescription*) { act(); };
       },
       [](OwnParts& p) {
         QWindow* window = p.container->windowHandle();
         QTest::mousePress(window, Qt::LeftButton, {}, {100, 150});
         // The action may free the view or the container during the moves, so both are asked for
         // before each one. The same path as in the container's own case is followed, from (95,
         // 140) to (35, 20).
         for (int y = 140; y >= 10 && p.container && p.view; y -= 20) QTest::mouseMove(window, {100 - (150 - y) / 2, y});
         // Sent even when the view is gone, as long as the container lives: a container without a
         // view has to cope with the release too.
         if (p.container) QTest::mouseRelease(window, Qt::LeftButton, {}, {40, 10});
       }},
      {"End key's scroll", false,
       [](OwnParts& p, Act act) {
         p.view->SetFocused(p.view.get());
         p.view->OnScrollOffsetsChanged = [act](TesselContainer*, int, int) { act(); };
       },
       [](OwnParts& p) { QTest::keyClick(p.container.data(), Qt::Key_End); }},
      {"wheel's scroll", false,
       [](OwnParts& p, Act act) { p.view->OnScrollOffsetsChanged = [act](TesselContainer*, int, int) { act(); }; },
       [](OwnParts& p) { Wheel(p.container.data()); }},
      {"grouped wheel's scroll", false,
       [](OwnParts& p, Act act) {
         p.Groups();
         p.view->OnScrollOffsetsChanged = [act](TesselContainer*, int, int) { act(); };
       },
       [](OwnParts& p) { Wheel(p.container.data()); }},
      {"press on the scroll bar's arrow", false,
       [](OwnParts& p, Act act) { p.view->OnScrollOffsetsChanged = [act](TesselContainer*, int, int) { act(); }; },
       [](OwnParts& p) {
         const QRect bar = p.container->VerticalScrollBar()->geometry();
         QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, {}, {bar.center().x(), bar.bottom() - 3});
       }},
      {"the idle after a move", false,
       [](OwnParts& p, Act act) {
         p.view->SetIdleInterval(20);
         p.view->OnIdle = [act](TesselView*) { act(); };
       },
       [](OwnParts& p) {
         // The scroll starts the idle interval of 20 ms, and the wait of 300 ms runs the event
         // loop long enough for it to pass on a slow machine.
         p.view->SetScrollsPosHard(30, 0);
         QTest::qWait(300);
       }},
      {"start of a drag", false,
       [](OwnParts& p, Act act) {
         p.view->SetAllowDragDrop(true);
         p.view->GetSelectedItems()->Select(1);
         p.view->OnBeginDrag = [act](TesselView*, vcl::TPoint) { act(); };
       },
       [](OwnParts& p) {
         QWindow* window = p.container->windowHandle();
         QTest::mousePress(window, Qt::LeftButton, {}, {20, 30});
         // Goes from (25, 35) to (40, 50) in four steps, far enough from the press to count as a
         // drag. The window belongs to the container, so the moves stop when that has been freed.
         for (int k = 1; k <= 4 && p.container; ++k) QTest::mouseMove(window, {20 + 5 * k, 30 + 5 * k});
         if (p.container) QTest::mouseRelease(window, Qt::LeftButton, {}, {40, 50});
       }},
      {"sorted column set", true, [](OwnParts& p, Act act) { p.view->OnSortColumn = [act](TesselStackView*, int, bool&) { act(); }; },
       [](OwnParts& p) { p.view->GetColumns()->SetSortedColumn(1); }},
      {"sort direction turned", true,
       [](OwnParts& p, Act act) {
         // A column has to be sorted before its direction can be turned. This is done before the
         // handler is set, so the handler answers only the change of direction.
         p.view->GetColumns()->SetSortedColumn(1);
         p.view->OnSortColumn = [act](TesselStackView*, int, bool& accept) {
           // The answer is written before the action runs, because the action may free the view
           // that raised the event. Nothing of the caller's is touched after it.
           accept = true;
           act();
         };
       },
       [](OwnParts& p) { p.view->GetColumns()->SetForwardSort(false); }},
      {"double click on a divider", true,
       [](OwnParts& p, Act act) {
         p.view->OnColumnFitSizeRequest = [act](TesselStackView*, int, int& width) {
           width = 120;
           act();
         };
       },
       [](OwnParts& p) {
         QTest::mouseMove(p.container->windowHandle(), {5, 60});  // a move there even when the cursor stood there
         // The first column is 80 pixels wide, so x = 81 is just beside its divider, and y = 10 is
         // within the header. The move comes before the double click so that the header knows what
         // lies under the cursor.
         QTest::mouseMove(p.container->windowHandle(), {81, 10});
         QTest::mouseDClick(p.container->windowHandle(), Qt::LeftButton, {}, {81, 10});
       }},
      {"click on a column's header", true,
       [](OwnParts& p, Act act) { p.view->GetColumns()->OnClick = [act](TesselStackView*, int) { act(); }; },
       [](OwnParts& p) {
         QTest::mouseMove(p.container->windowHandle(), {5, 60});
         // The middle of the first column, 40 pixels from its divider, so the press counts as a
         // click on the header and not as a resize.
         QTest::mouseMove(p.container->windowHandle(), {40, 10});
         QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, {}, {40, 10});
       }},
      {"track of a divider", true,
       [](OwnParts& p, Act act) {
         p.view->GetColumns()->OnColumnTrack = [act](TesselStackView*, int, int, TesselSectionTrackState s) {
           // The start and the end of the tracking are let through; the action runs while the
           // divider is on the move, with the button held.
           if (s == tsTrackMove) act();
         };
       },
       [](OwnParts& p) {
         QWindow* window = p.container->windowHandle();
         QTest::mouseMove(window, {5, 60});
         QTest::mouseMove(window, {81, 10});
         QTest::mousePress(window, Qt::LeftButton, {}, {81, 10});
         for (int k = 1; k <= 3 && p.container; ++k) QTest::mouseMove(window, {81 + 10 * k, 10});
         if (p.container) QTest::mouseRelease(window, Qt::LeftButton, {}, {111, 10});
       }},
  };
}

// A button left down with the window it went down on is let up elsewhere.
void LetTheMouseUp() {
  // Drops a grab left behind by a press, then, if Qt still records a button as down, shows a small
  // window and sends the release there. Without this the next press would begin with the button
  // already held.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (QGuiApplication::mouseButtons() == Qt::NoButton) return;
  QWidget spare;
  spare.setGeometry(10, 10, 40, 40);
  spare.show();
  if (!QTest::qWaitForWindowExposed(&spare)) return;
  QTest::mouseRelease(spare.windowHandle(), Qt::LeftButton, {}, {5, 5});
}

// The parameter is an index into OwnEventCases(), so both tests below run once for each case in
// that list.
class TesselViewEvents : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    vcl_testing::App();
    QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  }
  OwnEventCase Case() const { return OwnEventCases()[size_t(GetParam())]; }
};

// Each of the view's own events with a handler that frees the view itself (its container stays,
// without a view, and takes a new one), and with one that frees the container holding it.
TEST_P(TesselViewEvents, HandlerFreesTheViewOrItsContainer) {
  const OwnEventCase c = Case();
  // The parts are built again for the second round, since the first has used up its view.
  for (bool freeView : {true, false}) {
    SCOPED_TRACE(freeView ? "the view freed" : "the container freed");
    OwnParts p(c.header);
    ASSERT_TRUE(p.Shown());
    bool raised = false;
    c.arm(p, [&p, &raised, freeView] {
      raised = true;
      if (freeView)
        p.FreeView();
      else
        p.FreeContainer();
    });
    c.raise(p);
    QCoreApplication::processEvents();
    // Without this check a case whose input missed its target would look like a success, as
    // nothing would have been freed.
    EXPECT_TRUE(raised);
    if (freeView) {
      EXPECT_EQ(p.view, nullptr);
      ASSERT_FALSE(p.container.isNull());
      EXPECT_EQ(p.container->View(), nullptr);
      // Freeing the view must not undo the container's other bindings: the item view still belongs
      // to it.
      EXPECT_EQ(p.itemView.Container(), p.container.data());
      // The container goes on with a new view.
      TesselStackView again;
      again.SetItemHeight(20);
      p.container->SetView(&again);
      QTest::mouseClick(p.container->windowHandle(), Qt::LeftButton, {}, {20, 30});
      // The click has to reach the new view and focus a row, which shows that the container is not
      // left in the middle of the old view's press.
      EXPECT_GE(again.GetSelectedItems()->FocusedItemIndex(), 0);
      // The new view ends with this block, before the container, so it is taken away first.
      p.container->SetView(nullptr);
    } else {
      EXPECT_TRUE(p.container.isNull());
      ASSERT_NE(p.view, nullptr);
      EXPECT_EQ(p.view->Container(), nullptr);
    }
    LetTheMouseUp();
  }
}

// The same events with handlers that re-enter the view: the focus and the selection moved, a
// hard scroll past both ends, a row brought into view, and the raising call made again (a few
// levels deep). The view stays consistent: selection entries name items, once each, the offsets
// stay inside the bars' ranges, and no capture is left once the buttons are up.
TEST_P(TesselViewEvents, HandlerReentersTheView) {
  const OwnEventCase c = Case();
  // Before the parts: their destruction may raise the handler once more.
  int depth = 0, calls = 0;
  // Handed out in pairs two places apart: call 0 scrolls to (INT_MIN, 0), call 1 to (-1, 1) and
  // call 2 to (0, INT_MAX).
  const int limits[] = {INT_MIN, -1, 0, 1, INT_MAX};
  OwnParts p(c.header);
  ASSERT_TRUE(p.Shown());
  p.view->GetSelectedItems()->SetMultiSelect(true);
  c.arm(p, [&] {
    // Handlers run at three levels at most; a deeper call returns at once. Without the limit the
    // changes below, which raise the same events, would recurse without end.
    if (depth > 2 || !p.view) return;
    ++depth;
    const int k = calls++;
    TesselSelectedItems* sel = p.view->GetSelectedItems();
    // Runs from -1, for no focus, up to 39. In the rubber band case only two rows are left, so
    // many of these indices lie past the end and have to be coped with.
    sel->SetFocusedItemIndex(k % 41 - 1);
    // Steps of 7 visit all forty rows before one repeats: 0, 7, 14 and so on to 35, then 2. The
    // view is asked for again before each step, as the one before may have run handlers.
    if (p.view) sel->Select((k * 7) % 40);
    if (p.view) p.view->SetScrollsPosHard(limits[k % 5], limits[(k + 2) % 5]);
    if (p.view) p.view->MakeVisible(39 - k % 40, k % 2 != 0);
    // The first three calls raise the event again, counted over the whole test and not per level,
    // which keeps the number of nested raises small.
    if (p.view && p.container && k < 3) c.raise(p);
    --depth;
  });
  c.raise(p);
  QCoreApplication::processEvents();
  LetTheMouseUp();
  EXPECT_GT(calls, 0);
  ASSERT_NE(p.view, nullptr);
  ASSERT_FALSE(p.container.isNull());
  std::vector<int> entries = p.view->GetSelectedItems()->Entries();
  // Sorting puts equal entries side by side, so adjacent_find reaches the end only when no item is
  // selected twice.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end()), entries.end());
  for (int e : entries) EXPECT_TRUE(e >= 0 && e < p.collection.GetCount()) << e;
  EXPECT_GE(p.view->ScrollOffsetY(), 0);
  // With nothing to scroll the bar's maximum may not be positive, so the bound is held at 0.
  EXPECT_LE(p.view->ScrollOffsetY(), std::max(0, p.container->VerticalScrollBar()->maximum()));
  EXPECT_GE(p.view->ScrollOffsetX(), 0);
  EXPECT_EQ(p.view->CaptureCount(), 0);
}

// A double click on a divider whose fit-size handler answers a width at the limits: only a
// width above 0 that the column takes changes it.
TEST(TesselFrees, FitSizeAnswersAtTheLimits) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  for (int answer : {INT_MIN, -1, 0, 1, 80, 1000000, 1000001, INT_MAX}) {
    SCOPED_TRACE(answer);
    OwnParts p(true);
    ASSERT_TRUE(p.Shown());
    int asked = 0;
    p.view->OnColumnFitSizeRequest = [&](TesselStackView*, int column, int& width) {
      // One double click must ask once, for column 0, and hand in the present width of 80. That is
      // also the width that stays when the answer is refused.
      ++asked;
      EXPECT_EQ(column, 0);
      EXPECT_EQ(width, 80);
      width = answer;
    };
    QTest::mouseMove(p.container->windowHandle(), {5, 60});  // a move there even when the cursor stood there
         QTest::mouseMove(p.container->windowHandle(), {81, 10});
    QTest::mouseDClick(p.container->windowHandle(), Qt::LeftButton, {}, {81, 10});
    LetTheMouseUp();
    EXPECT_EQ(asked, 1);
    // Answers of 0 and below, or above the layout limit, leave the width at 80. An accepted answer
    // is raised to the minimum: 1 becomes MinColumnWidth() if that is larger.
    const int expected = answer > 0 && answer <= kTesselMaxLayoutSize ? std::max(answer, p.view->GetColumns()->MinColumnWidth()) : 80;
    EXPECT_EQ(p.first.Width(), expected);
  }
}

// Found by the random tester: a view freed by its handlers while it is bound to a container
// (the bars' remembered position scrolls the new view) or unbound (it scrolls back), while it
// takes a new collection (its selection is cleared) or while it follows a removal (the removed
// item is deselected) stops there.
TEST(TesselFrees, ViewFreedWhileItIsBoundUnboundOrFollowsItsCollection) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  {
    SCOPED_TRACE("bound where the bar stands");
    OwnParts p(false);
    ASSERT_TRUE(p.Shown());
    // A view freed while bound leaves the bars where they stood; the next view starts there.
    p.view->SetScrollsPosHard(300, 0);
    p.FreeView();
    p.view = std::make_unique<TesselStackView>();
    p.view->SetItemHeight(20);
    // Set before the binding, so the scroll to the remembered position raises it and the view is
    // deleted while SetView is still at work on it. This is the second FreeView on the same parts.
    p.view->OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.FreeView(); };
    p.container->SetView(p.view.get());
    EXPECT_EQ(p.view, nullptr);
    EXPECT_EQ(p.container->View(), nullptr);
  }
  {
    SCOPED_TRACE("a new collection clears the selection");
    OwnParts p(false);
    ASSERT_TRUE(p.Shown());
    TesselStandardListCollection other;
    p.view->GetSelectedItems()->Select(3);
    p.view->OnSelectionChange = [&p](TesselView*, TesselEventDescription*) { p.FreeView(); };
    p.container->SetCollection(&other);
    EXPECT_EQ(p.view, nullptr);
    // The other collection is declared after the parts and goes first, so the container must let
    // go of it here.
    p.container->SetCollection(nullptr);
  }
  for (bool freeContainer : {false, true}) {
    SCOPED_TRACE(freeContainer ? "unbound by the container's destruction" : "unbound from its container");
    OwnParts p(false);
    ASSERT_TRUE(p.Shown());
    // Unbinding scrolls the view back to the top.
    p.view->SetScrollsPosHard(300, 0);
    // Set after the scroll to 300, which would otherwise free the view before the unbinding under
    // test.
    p.view->OnScrollOffsetsChanged = [&p](TesselContainer*, int, int) { p.FreeView(); };
    if (freeContainer)
      p.FreeContainer();
    else
      p.container->SetView(nullptr);
    EXPECT_EQ(p.view, nullptr);
    EXPECT_EQ(p.container.isNull(), freeContainer);
  }
  {
    SCOPED_TRACE("a selected item removed");
    OwnParts p(false);
    ASSERT_TRUE(p.Shown());
    p.view->GetSelectedItems()->Select(3);
    p.view->OnSelectionChange = [&p](TesselView*, TesselEventDescription*) { p.FreeView(); };
    p.collection.Delete(3);
    EXPECT_EQ(p.view, nullptr);
    // The removal has to run to its end although the view following it was deleted on the way: 40
    // rows less one.
    EXPECT_EQ(p.collection.GetCount(), 39);
  }
}

std::vector<int> OwnEventIndices() {
  // Sized by the list itself, so a case added there is run without a change here.
  std::vector<int> all(OwnEventCases().size());
  for (size_t k = 0; k < all.size(); ++k) all[k] = int(k);
  return all;
}

INSTANTIATE_TEST_SUITE_P(All, TesselViewEvents, ::testing::ValuesIn(OwnEventIndices()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = OwnEventCases()[size_t(info.param)].name;
                           // Test names may hold letters, digits and underscores only, so "End
                           // key's scroll" becomes "End_key_s_scroll". Names must still differ
                           // after this. The cast is needed because isalnum is undefined for
                           // negative char values.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Found by the random tester: a hard scroll past the bar's range (here with nothing to scroll)
// left the view scrolled beyond its rows, and MakeVisible did not bring them back.
TEST(TesselSequences, HardScrollPastTheRangeStopsAtItsEnd) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  // One row leaves nothing to scroll, while forty rows do not fit into 200 pixels; the scroll has
  // to stop at the end in both.
  for (int rows : {1, 40}) {
    SCOPED_TRACE(rows);
    ListFixture f(rows, 240, 200);
    f.container.move(150, 150);
    f.container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
    f.view.UpdateViewportParams();
    f.view.SetScrollsPosHard(INT_MAX / 2, INT_MAX / 2);
    const int last = f.container.VerticalScrollBar()->maximum();
    EXPECT_EQ(f.view.ScrollOffsetY(), std::max(0, last));
    EXPECT_LE(f.view.ScrollOffsetX(), std::max(0, f.container.HorizontalScrollBar()->maximum()));
    f.view.MakeVisible(0, false);
    EXPECT_EQ(f.view.ScrollOffsetY(), 0);
  }
}

// Found by the random tester: with scroll alignment on and rows farther apart than the page is
// high, MakeVisible scrolled a pitch past the row it was asked for.
TEST(TesselSequences, AlignedMakeVisibleOfRowsFartherApartThanThePage) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  ListFixture f(3, 240, 200);
  f.container.move(150, 150);
  f.view.SetLineSpacing(1000000);
  f.view.SetAllowScrollAlignment(true);
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.UpdateViewportParams();
  const vcl::TRect area = f.view.VisibleItemsRect();
  // Two steps down and then a jump back over both rows, so that the scroll is tried in either
  // direction. The row spacing is far larger than the page, so a scroll one row too far would
  // leave the wanted row out of sight.
  for (int i : {1, 2, 0}) {
    f.view.MakeVisible(i, false);
    const vcl::TRect r = f.view.GetItemRect(i);
    EXPECT_GE(r.Top, area.Top) << i;
    EXPECT_LE(r.Bottom, area.Bottom) << i;
  }
}

// A 30 x 30 picture: a red border 5 pixels wide around a blue centre.
QImage FramePicture() {
  QImage img(30, 30, QImage::Format_RGB32);
  img.fill(QColor(255, 0, 0));
  // The blue covers 5 to 24 both ways, which leaves 5 red pixels on each side and matches the
  // Client rectangles 5,5,25,25 given to the skin below.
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
  // The left, centre and right parts all use the whole picture, so every header cell is drawn with
  // its own red frame and the place where one ends and the next begins can be read from the
  // pixels.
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
    // The column is added to the view either way; hiding it must take its 40 pixels out of the
    // header and leave the offset of 20 to the column after it.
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
    // With all columns shown the divider is at 120, and with the first hidden at 80. For 120 the
    // samples are x = 112, inside the cell and left of its right border at 115 to 119, then 122 in
    // the next cell's left border, then 130 in that cell's centre. Row 10 lies below the top
    // border.
    EXPECT_EQ(shot.pixelColor(divider - 8, 10), QColor(0, 0, 255)) << divider;
    EXPECT_EQ(shot.pixelColor(divider + 2, 10), QColor(255, 0, 0)) << divider;
    EXPECT_EQ(shot.pixelColor(divider + 10, 10), QColor(0, 0, 255)) << divider;
    // The columns are declared after the fixture and are destroyed before it, so the view has to
    // give them up while they still exist.
    f.view.GetColumns()->Clear();
  }
}

}  // namespace
