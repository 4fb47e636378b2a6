// A seeded random tester of the Tessel framework on a real X server: a container with a stack
// view (plain, grouped, with columns), the item view and a standard list collection with
// groups, driven by random calls (items added, inserted, moved, deleted, update brackets,
// selection calls, groups shown, hidden, collapsed and emptied, columns, layout, the view, item
// view or collection taken away and given back, the container freed) and real input (presses
// with modifiers, double clicks, drags, moves, wheel, keys, leaving, resizes, waits for the
// idle, hint and scroll timers, clicks on the column header, double clicks on and drags of its
// dividers; the sort calls), with handlers on every event of the view, its columns, the
// selection and the container that at random free items, empty the collection, take the
// container away, free the view itself (a new one takes its place) or re-enter the view.
// After every step: selection entries in range, once each, one at most without multi-selection
// (and the grouped positions on that one);
// the focused item in range; no capture once the buttons are up; the brackets as opened; scroll
// offsets not negative; the first and the last item brought into the rows' area by MakeVisible;
// no hint window once the mouse has left. Drags run through the container's drag runner (a Qt
// drag waits for the real pointer; real_drags.cpp drives that one with xdotool). The layout's
// setters take INT_MIN, -1, 0, 1, INT_MAX and more.
//
// CI runs a fixed slice of seeds; CLIPWAVE_LONG=1 with CLIPWAVE_SEEDS and CLIPWAVE_LONG_SECONDS
// runs long (qxtest/random_testing.h).
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qxtest/random_testing.h"
#include "qxtest/tools.h"
#include "tessel/tesselcolumns.h"
#include "tessel/tesselutils.h"
#include "tessel/tesselselecteditemsgrouped.h"
#include "tessel/tesselstandardgroups.h"
#include "test_views.h"
#include "vcl_testing/qt_app.h"

using namespace random_testing;

namespace {

int Pick(std::mt19937& rng, int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); }

enum TesselOpKind {
  tAdd, tInsert, tDelete, tMove, tClear, tBracket, tSelect, tMulti, tGroups, tGroupCall, tColumns, tLayout, tSwap,
  tPress, tDoubleClick, tDrag, tMouseMove, tLeave, tWheel, tKey, tResize, tFree, tWait, tLimit, tCall, tGive,
  tTimerFree, tBulk, tQuery, tHeader, tSort, tTesselKinds
};

// Numbers at their limits and around them, for the layout's setters.
const int kLimits[] = {INT_MIN, INT_MIN + 1, -1000000, -1, 0, 1, 2, 7, 37, 1000000, INT_MAX / 2, INT_MAX - 1, INT_MAX};
constexpr int kLimitCount = int(sizeof kLimits / sizeof kLimits[0]);
const char* const kLimitSetters[] = {"SetItemHeight",         "SetItemWidth",          "SetLineSpacing",
                                     "SetColumnHeaderHeight", "SetGroupHeaderHeight",  "SetGroupBeforeSpacing",
                                     "SetGroupAfterSpacing",  "ItemsOffsets.Left",     "ItemsOffsets.Top",
                                     "WheelStepSize",         "width of column 0",     "SetScrollsPosHard",
                                     "SetIdleInterval",       "SetSoftScrollInertion"};
constexpr int kLimitSetterCount = int(sizeof kLimitSetters / sizeof kLimitSetters[0]);
const char* const kCalls[] = {"SetAutoItemWidth(toggle)", "SetAutoItemWidthByColumns(toggle)",
                              "SetShowColumnHeader(toggle)", "ScrollToGlobal and back",
                              "SetDraggedItemsWindowPosition", "SetAllowActivatedItemState(toggle)",
                              "SetAllowDragDrop(toggle)", "SetAllowShowDragInfo(toggle)", "MakeVisible(#)",
                              "SetAllowScrollAlignment(toggle)"};
constexpr int kCallCount = int(sizeof kCalls / sizeof kCalls[0]);
// Members read and checked against what the run knows.
const char* const kQueries[] = {"GetActiveItemIndex and IsItemActive", "SetUpdateScrollMode and back",
                                "the grouped selection's positions", "RemoveGroupedAt(0)",
                                "an item's hint and sub-items", "the columns' visible neighbours and MouseLeave",
                                "the view's state getters", "GetFirstItem and GetNextItem"};
constexpr int kQueryCount = int(sizeof kQueries / sizeof kQueries[0]);

std::string DescribeTesselOp(const Op& o) {
  static const char* mods[] = {"", "Ctrl+", "Shift+"};
  std::ostringstream s;
  switch (o.kind) {
    case tAdd: s << "Add"; break;
    case tInsert: s << "Insert(" << o.a << ")"; break;
    case tDelete: s << "Delete(" << o.a << ")"; break;
    case tMove: s << "Move(" << o.a << ", " << o.b << ")"; break;
    case tClear: s << "Clear"; break;
    case tBracket: s << (o.a ? "EndUpdate" : "BeginUpdate"); break;
    case tSelect: {
      static const char* calls[] = {"Select(#)", "Deselect(#)", "SelectAll", "Clear", "SetFocusedItemIndex(#)"};
      s << "selection " << calls[o.a] << " # = " << o.b;
      break;
    }
    case tMulti: s << "SetMultiSelect(" << o.a << ")"; break;
    case tGroups: s << "SetShowInGroups(" << o.a << ")"; break;
    case tGroupCall: {
      static const char* calls[] = {"add a group with # items", "hide/show group #", "collapse/expand group #",
                                    "empty group #", "free group #"};
      s << calls[o.a] << " # = " << o.b;
      break;
    }
    case tColumns: s << (o.a == 0 ? "add a column" : o.a == 1 ? "delete column 0" : o.a == 2 ? "SetUseColumns(toggle)" : "width of column 0 = ") << o.b; break;
    case tLayout: s << (o.a == 0 ? "SetItemHeight(" : o.a == 1 ? "SetLineSpacing(" : "SetAllowSoftScroll(") << o.b << ")"; break;
    case tSwap: s << (o.a == 0 ? "take the collection away and give it back" : o.a == 1 ? "take the view away and give it back" : "take the item view away and give it back"); break;
    case tPress: s << mods[o.c] << (o.d ? "right " : "") << "press at (" << o.a << ", " << o.b << ")"; break;
    case tDoubleClick: s << "double click at (" << o.a << ", " << o.b << ")"; break;
    case tDrag: s << "drag from (" << o.a << ", " << o.b << ") by (" << o.c * 20 - 20 << ", 60)"; break;
    case tMouseMove: s << "move to (" << o.a << ", " << o.b << ")"; break;
    case tLeave: s << "mouse leaves"; break;
    case tWheel: s << "wheel " << (o.a ? "+120" : "-120"); break;
    case tKey: {
      static const char* keys[] = {"Up", "Down", "Home", "End", "PageUp", "PageDown", "Space", "Ctrl+A", "Left", "Right"};
      s << mods[o.c] << keys[o.a];
      break;
    }
    case tResize: s << "resize to " << o.a << "x" << o.b; break;
    case tFree: s << "free the container, make a new one"; break;
    case tWait: s << "wait " << o.a << " ms"; break;
    case tLimit: s << kLimitSetters[o.a] << " = " << kLimits[o.b]; break;
    case tCall: s << kCalls[o.a] << " # = " << o.b; break;
    case tGive: s << (o.c ? "extract item # and give it to the other collection" : "take the other collection's first item back") << " # = " << o.a; break;
    case tTimerFree: s << "a timer frees the container (plain delete) inside a wait of " << o.a << " ms"; break;
    case tBulk: s << "add " << o.a << " items in one bracket"; break;
    case tQuery: s << kQueries[o.a] << " # = " << o.b; break;
    case tHeader: {
      static const char* what[] = {"click on the header of column #", "double click on the divider of column #",
                                   "drag the divider of column # by "};
      s << what[o.a] << (o.a == 2 ? std::to_string(o.c * 40 - 40) : "") << ", # = " << o.b;
      break;
    }
    case tSort: s << (o.a ? "SetForwardSort(toggle)" : "SetSortedColumn(#)") << " # = " << o.b; break;
  }
  return s.str();
}

Sequence GenerateTessel(std::mt19937& rng, int length) {
  Sequence seq;
  for (int i = 0; i < 5 + Pick(rng, 30); ++i) seq.push_back({tAdd});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = Pick(rng, tTesselKinds);
    o.a = Pick(rng, 260) - 10;
    o.b = Pick(rng, 260) - 10;
    o.c = Pick(rng, 3);
    o.d = Pick(rng, 6) == 0;
    switch (o.kind) {
      case tInsert: case tDelete: o.a = Pick(rng, 40) - 2; break;
      case tMove: o.a = Pick(rng, 40) - 2; o.b = Pick(rng, 40) - 2; break;
      case tClear: if (Pick(rng, 3)) continue; break;
      case tBracket: o.a = Pick(rng, 2); break;
      case tSelect: o.a = Pick(rng, 5); o.b = Pick(rng, 40) - 2; break;
      case tMulti: case tGroups: o.a = Pick(rng, 2); break;
      case tGroupCall: o.a = Pick(rng, 5); o.b = Pick(rng, 6); break;
      case tColumns: o.a = Pick(rng, 4); o.b = Pick(rng, 200) - 20; break;
      case tLayout: o.a = Pick(rng, 3); o.b = Pick(rng, 40) - 3; break;
      case tSwap: o.a = Pick(rng, 3); break;
      case tWheel: o.a = Pick(rng, 2); break;
      case tKey: o.a = Pick(rng, 10); break;
      case tResize: o.a = 40 + Pick(rng, 300); o.b = 40 + Pick(rng, 300); break;
      case tFree: if (Pick(rng, 4)) continue; break;
      case tWait: o.a = Pick(rng, 5) ? 20 : 900; break;
      case tLimit: o.a = Pick(rng, kLimitSetterCount); o.b = Pick(rng, kLimitCount); break;
      case tCall: o.a = Pick(rng, kCallCount); o.b = Pick(rng, 42) - 2; break;
      case tGive: o.a = Pick(rng, 40) - 2; o.c = Pick(rng, 3) != 0; break;
      case tTimerFree: if (Pick(rng, 3)) continue; o.a = Pick(rng, 3) * 10; break;
      // Enough rows that the content of the tallest pitch passes INT_MAX.
      case tBulk: if (Pick(rng, 6)) continue; o.a = 1100 + Pick(rng, 1200); break;
      case tQuery: o.a = Pick(rng, kQueryCount); o.b = Pick(rng, 42) - 2; break;
      case tHeader: o.a = Pick(rng, 3); o.b = Pick(rng, 4); o.c = Pick(rng, 3); break;
      case tSort: o.a = Pick(rng, 2); o.b = Pick(rng, 6) - 2; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// Sees the container's deferred deletion begin.
struct DyingWatch : QObject {
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::DeferredDelete) dying = true;
    return false;
  }
  bool dying = false;
};

struct World {
  DyingWatch dying;
  TesselStandardListCollection collection;
  // Where handlers and steps put items taken out of the shown collection.
  TesselStandardListCollection other;
  // Items extracted from the shown collection: its groups keep listing them (as documented), so
  // a selected position of theirs may outlast the flat selection, also once they come back.
  std::set<const TesselItem*> leftInGroups;
  ColourItemView itemView;
  TesselStandardGroupHeaderView header;
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  std::vector<std::unique_ptr<TesselColumn>> columns;
  // On the heap: handlers free it with a plain delete, and a new one takes its place.
  std::unique_ptr<TesselStackView> view;
  QPointer<TesselContainer> container;
  World() {
    collection.AllowItemsDestroying = true;
    other.AllowItemsDestroying = true;
    NewView();
  }
  ~World() {
    Drop();
    if (view) {
      view->GetColumns()->Clear();
      view->SetGroupHeaderView(nullptr);
    }
    view.reset();
  }
  void NewView() {
    if (view) view->GetColumns()->Clear();
    view = std::make_unique<TesselStackView>();
    // The columns went with the view that held them.
    columns.clear();
    view->SetItemHeight(20);
    view->SetLineSpacing(4);
    view->SetOption(voSoftScroll, false);
    // Drags run through the container's drag runner (a Qt drag waits for the real pointer): it
    // moves over the container, runs a nested loop whose timers may free it, and drops.
    view->SetAllowDragDrop(false);
    view->SetAllowAreaSelection(true);
    view->SetGroupHeaderView(&header);
  }
  // A plain delete of the view from inside its own handlers, once; the container stays.
  void FreeView() {
    if (!view || freeing) return;
    freeing = true;
    view.reset();
    freeing = false;
  }
  // A plain delete, once: the container's own destruction may raise the handlers again (a
  // container that deleteLater is destroying is still named by the pointer then).
  void Free() {
    if (!container || freeing || dying.dying) return;
    freeing = true;
    delete container.data();
    freeing = false;
  }
  bool freeing = false;
  // Each unbinding raises the view's events, whose handlers may free the container.
  void Drop() {
    if (container) container->SetView(nullptr);
    if (container) container->SetItemView(nullptr);
    if (container) container->SetCollection(nullptr);
    delete container.data();
  }
  void Build() {
    Drop();
    container = new TesselContainer;
    dying.dying = false;
    container->installEventFilter(&dying);
    container->setGeometry(220, 180, 240, 220);
    // The bindings' handlers (the view's scroll and selection events) may free it again.
    if (container && view) container->SetView(view.get());
    if (container) container->SetItemView(&itemView);
    if (container) container->SetCollection(&collection);
    if (!container) return;
    // A right press on a scroll bar would open Qt's own scrolling menu, which runs until a
    // person closes it.
    for (QScrollBar* bar : container->findChildren<QScrollBar*>()) bar->setContextMenuPolicy(Qt::NoContextMenu);
    container->show();
  }
};

// Waits until the container shows, or is freed by a handler the wait runs (Qt's own wait keeps
// a plain pointer to the widget).
bool WaitShown(const QPointer<TesselContainer>& c) {
  for (int k = 0; k < 500 && c; ++k) {
    if (c->windowHandle() && c->windowHandle()->isExposed()) return true;
    QTest::qWait(10);
  }
  return false;
}

std::string TesselInvariants(World& w, bool bracket) {
  TesselView& v = *w.view;
  const int n = w.collection.GetCount();
  TesselSelectedItems* sel = v.GetSelectedItems();
  if (sel) {
    std::set<int> seen;
    for (int e : sel->Entries()) {
      if (e < 0 || e >= n) return "a selection entry " + std::to_string(e) + " of " + std::to_string(n) + " items";
      if (!seen.insert(e).second) return "item " + std::to_string(e) + " selected twice";
    }
    if (!sel->GetMultiSelect() && sel->GetCount() > 1) return std::to_string(sel->GetCount()) + " items selected without multi-selection";
    // The grouped positions name, without multi-selection, one item: the one the flat list holds.
    auto* grouped = dynamic_cast<TesselSelectedItemsGrouped*>(sel);
    if (grouped && !sel->GetMultiSelect() && !sel->Global())
      for (const TesselGroupedItemInfo& at : grouped->GroupedEntries()) {
        // An item extracted from the collection stays in its groups (as documented): its
        // positions name no item of the collection, or, once it is back, one the flat list let go.
        const int item = w.collection.TranslateIndexToGlobal(at);
        if (item >= 0 && w.leftInGroups.count(w.collection.GetItem(item))) continue;
        if (item >= 0 && (sel->GetCount() != 1 || item != sel->GetItemIndex(0)))
          return "grouped position (" + std::to_string(at.ItemIndex) + ", " + std::to_string(at.GroupIndex) +
                 ") names item " + std::to_string(item) + " without multi-selection, the flat list holds " +
                 std::to_string(sel->GetCount());
      }
    // The focused item is an index the collection's changes do not follow (as documented), so
    // it may name no item; only its lower bound holds.
    if (sel->FocusedItemIndex() < -1) return "focused item " + std::to_string(sel->FocusedItemIndex());
    if (sel->IsChanging()) return "a selection change bracket left open";
  }
  // The flat Shift-range anchor stays on its item, or names none once it is removed. (The
  // grouped one may name no position: an arrow key with no focus makes (0, 0) the anchor, an
  // empty group's first place included, and the walk from it ends at the groups' ends.)
  if (w.view->Anchor() < -1 || w.view->Anchor() >= n) return "the anchor is " + std::to_string(w.view->Anchor()) + " of " + std::to_string(n) + " items";
  if (w.collection.IsCollectionUpdating() != bracket) return "the collection's bracket is not as opened";
  if (v.IsUpdatingLocked() && !bracket) return "the view stays locked for updates";
  if (QApplication::mouseButtons() == Qt::NoButton && v.CaptureCount() != 0) return "the mouse is captured with no button down";
  if (v.ScrollOffsetX() < 0 || v.ScrollOffsetY() < 0) return "a negative scroll offset";
  if (bracket || n == 0 || !w.container) return "";
  // The last and the first item can be scrolled into view.
  // Where the rows show: the visible area below the column header.
  const vcl::TRect area = v.VisibleItemsRect();
  if (area.Width() < 30 || area.Height() < 30) return "";
  const int sx = v.ScrollOffsetX(), sy = v.ScrollOffsetY();
  // GetItemRect is in the view's coordinates, as that area is (the grouped layout has no such
  // rectangle). While the view glides the bar is where it is going and a hard MakeVisible that
  // finds the row there leaves the offset to follow: the row is judged where the glide ends.
  if (!w.view->ShowInGroups()) {
    auto* bar = w.container->VerticalScrollBar();
    for (int i : {n - 1, 0}) {
      v.MakeVisible(i, false);
      const int going = v.GetAllowScrollAlignment() || bar->isHidden() ? v.ScrollOffsetY() : bar->Position();
      const vcl::TRect r = v.GetItemRect(i);
      const int top = r.Top + v.ScrollOffsetY() - going, bottom = r.Bottom + v.ScrollOffsetY() - going;
      // Rows past the content's limit are out of reach by design: the layout caps its extent.
      const int64_t end = int64_t{r.Bottom} + v.ScrollOffsetY() + area.Height();
      if (end > kTesselMaxContentExtent) continue;
      if (r.Height() <= area.Height() && (top < area.Top || bottom > area.Bottom))
        return "item " + std::to_string(i) + " cannot be scrolled into view (at " + std::to_string(top) + ".." +
               std::to_string(bottom) + " of " + std::to_string(area.Top) + ".." + std::to_string(area.Bottom) + ")";
    }
  }
  v.SetScrollsPosHard(sy, sx);
  return "";
}

std::string RunTessel(const Sequence& seq, uint32_t seed) {
  const bool chaos = seed % 2 == 1;
  std::mt19937 handlerRng(seed * 7919u + 19);
  auto w = std::make_unique<World>();
  bool bracket = false;
  int made = 0;
  // What a hostile handler does, at the odds given: frees an item, empties the collection, frees
  // the container (later or at once, with a plain delete), empties a group, gives an item to
  // the other collection, frees the view itself (a plain delete), or re-enters the view: moves
  // the focus and the selection (a grouped position too), turns multi-selection on or off,
  // scrolls, brings a row into view.
  bool checking = false;
  bool synthetic = false;  // inside a synchronous Qt call (a QTest click, a resize) a freed container goes later
  int depth = 0;           // re-entries in progress
  auto hostile = [&](unsigned odds) {
    if (!chaos || checking) return;
    TesselStandardListCollection& col = w->collection;
    const unsigned pick = handlerRng() % odds;
    if (pick >= 7 && pick <= 9 && (depth > 2 || !w->view || !w->container)) return;
    struct Depth {
      int& d;
      explicit Depth(int& v) : d(v) { ++d; }
      ~Depth() { --d; }
    } nested(depth);
    switch (pick) {
      case 6: w->FreeView(); break;
      case 7: {
        TesselSelectedItems* sel = w->view->GetSelectedItems();
        const int n = col.GetCount();
        auto* grouped = w->view->ShowInGroups() ? w->view->GroupedSelection() : nullptr;
        TesselGroups* groups = grouped ? col.GetGroups() : nullptr;
        if (handlerRng() % 8 == 0)
          sel->SetMultiSelect(!sel->GetMultiSelect());
        else if (handlerRng() % 2)
          sel->SetFocusedItemIndex(int(handlerRng() % unsigned(n + 1)) - 1);
        else if (groups && groups->GetCount() > 0 && handlerRng() % 2)
          grouped->Select(TesselGroupedItemInfo{int(handlerRng() % 4), int(handlerRng() % unsigned(groups->GetCount()))});
        else if (n > 0)
          sel->Select(int(handlerRng() % unsigned(n)));
        break;
      }
      case 8: w->view->SetScrollsPosHard(int(handlerRng() % 3000), int(handlerRng() % 300)); break;
      case 9:
        if (col.GetCount()) w->view->MakeVisible(int(handlerRng() % unsigned(col.GetCount())), handlerRng() % 2);
        break;
      case 0: if (col.GetCount()) col.Delete(int(handlerRng() % col.GetCount())); break;
      case 1: if (!bracket) col.Clear(); break;
      case 2: if (w->container) w->container->deleteLater(); break;
      case 3: if (!w->groups.empty()) w->groups.back()->Clear(); break;
      case 4:
        // Inside a click or double click QTest makes, the rest of it goes to the window it
        // began on, which a plain delete would take away under Qt's feet: later then.
        if (!synthetic)
          w->Free();
        else if (w->container)
          w->container->deleteLater();
        break;
      case 5:
        if (col.GetCount())
          if (TesselItem* item = col.Extract(int(handlerRng() % col.GetCount()))) {
            w->leftInGroups.insert(item);
            if (w->other.Add(item) < 0) {
              w->leftInGroups.erase(item);
              delete item;
            }
          }
        break;
    }
  };
  // The collection's handlers stay; the view's are given to each new view, the container's to
  // each new container, with the drag runner: it moves over the container, runs a nested loop
  // whose timers may free it, and drops there or leaves. The handlers that answer take values
  // at their limits.
  auto armView = [&] {
    TesselStackView* v = w->view.get();
    if (!v) return;
    v->OnClick = [&](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { hostile(12); };
    v->OnDblClick = [&](void*, vcl::TMouseButton, vcl::TShiftState, int, int) { hostile(10); };
    v->OnScrollOffsetsChanged = [&](TesselContainer*, int, int) { hostile(60); };
    v->OnSelectionChange = [&](TesselView*, TesselEventDescription*) { hostile(40); };
    v->OnIdle = [&](TesselView*) { hostile(12); };
    v->OnBeginDrag = [&](TesselView*, vcl::TPoint) { hostile(10); };
    v->OnSortColumn = [&](TesselStackView* sender, int, bool& accept) {
      accept = handlerRng() % 2;
      hostile(10);
      // Once in a while the handler turns the sort again, which raises this event again.
      if (chaos && depth < 2 && w->view.get() == sender && handlerRng() % 4 == 0) {
        ++depth;
        sender->GetColumns()->SetForwardSort(!sender->GetColumns()->ForwardSort());
        --depth;
      }
    };
    v->OnColumnFitSizeRequest = [&](TesselStackView*, int, int& width) {
      width = handlerRng() % 2 ? kLimits[handlerRng() % kLimitCount] : int(handlerRng() % 300);
      hostile(10);
    };
    v->GetColumns()->OnClick = [&](TesselStackView*, int) { hostile(10); };
    v->GetColumns()->OnColumnTrack = [&](TesselStackView*, int, int, TesselSectionTrackState) { hostile(20); };
  };
  armView();
  w->collection.OnSelectionChange = [&](void*, TesselEventDescription*) { hostile(40); };
  auto hook = [&] {
    if (TesselContainer* c = w->container) {
      c->OnContextPopup = [&](vcl::TObject*, vcl::TPoint, bool& handled) {
        handled = handlerRng() % 2;
        hostile(6);
      };
      c->OnStartDrag = [&](TesselContainer*, TesselDragControlObject*) { hostile(6); };
      c->OnEndDrag = [&](TesselContainer*, QObject*, int, int) { hostile(6); };
      c->OnDragOver = [&](TesselContainer*, TesselDragControlObject*, int, int, TesselDragState, bool& accept) {
        accept = handlerRng() % 3 != 0;
        hostile(20);
      };
      c->OnDragDrop = [&](TesselContainer*, TesselDragControlObject*, int, int) { hostile(6); };
      c->DragRunner = [&](TesselContainer* source) -> QObject* {
        const QPointer<TesselContainer> alive(source);
        for (int k = 0; k < 3 && alive; ++k)
          source->DragOver(source->DragObject(), 20 + 30 * k, 40, k == 0 ? dsDragEnter : dsDragMove);
        if (alive) {
          QEventLoop loop;
          QTimer::singleShot(5, &loop, &QEventLoop::quit);
          loop.exec();
        }
        if (!alive) return nullptr;
        const bool drop = handlerRng() % 2;
        if (drop)
          source->DragDrop(source->DragObject(), 30, 60);
        else
          source->DragOver(source->DragObject(), 30, 60, dsDragLeave);
        return drop ? alive.data() : nullptr;
      };
    }
    if (!chaos || !w->view) return;
    TesselSelectedItems* sel = w->view->GetSelectedItems();
    if (!sel) return;
    sel->OnChange = [&](TesselView*, TesselEventDescription*) { hostile(37); };
  };
  w->Build();
  hook();
  if (w->container && !WaitShown(w->container) && w->container) return "the container did not show";
  std::string failure;
  // The layout sizes as the setters' rules say they are: row height, row width and column header
  // height refused when not above 0, the spacings and the group header when below 0, all past
  // kTesselMaxLayoutSize.
  static const int kStartSizes[7] = {20, 20, 4, 20, 20, 10, 10};
  int sizes[7];
  std::copy(std::begin(kStartSizes), std::end(kStartSizes), sizes);
  auto setSize = [&sizes](int which, int v) {
    const bool positive = which == 0 || which == 1 || which == 3;
    if ((positive ? v > 0 : v >= 0) && v <= kTesselMaxLayoutSize) sizes[which] = v;
  };
  auto sizesDiffer = [&sizes](TesselStackView& view) -> std::string {
    const int now[7] = {view.ItemHeight(),      view.ItemWidth(),          view.LineSpacing(),
                        view.ColumnHeaderHeight(), view.GroupHeaderHeight(), view.GroupBeforeSpacing(),
                        view.GroupAfterSpacing()};
    for (int k = 0; k < 7; ++k)
      if (now[k] != sizes[k])
        return std::string("layout size ") + kLimitSetters[k] + " reads " + std::to_string(now[k]) +
               ", the setters' rules give " + std::to_string(sizes[k]);
    return "";
  };
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeTesselOp(o).c_str());
    // A handler run while the new one shows may free it again; so may a new view's binding.
    for (int tries = 0; (!w->container || !w->view) && tries < 3; ++tries) {
      if (!w->view) {
        w->NewView();
        armView();
        std::copy(std::begin(kStartSizes), std::end(kStartSizes), sizes);
        if (w->container) w->container->SetView(w->view.get());
        hook();
      }
      if (!w->container) {
        w->Build();
        hook();
        (void)WaitShown(w->container);
      }
    }
    if (!w->container || !w->view) continue;
    TesselContainer* c = w->container;
    TesselStandardListCollection& col = w->collection;
    QWindow* window = c->windowHandle();
    const QPoint at(std::clamp(o.a, 0, c->width() - 1), std::clamp(o.b, 0, c->height() - 1));
    static const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier};
    const int n = col.GetCount();
    switch (o.kind) {
      case tAdd: col.Add(new TesselStandardListItem(QString("Item %1").arg(++made))); break;
      case tInsert: if (o.a >= 0 && o.a <= n) col.Insert(o.a, new TesselStandardListItem(QString("In %1").arg(++made))); break;
      case tDelete:
        if (o.a >= 0 && o.a < n) {
          w->leftInGroups.erase(col.GetItem(o.a));  // destroyed: its address may come again
          col.Delete(o.a);
        }
        break;
      case tMove: if (o.a >= 0 && o.a < n && o.b >= 0 && o.b < n) col.Move(o.a, o.b); break;
      case tClear: col.Clear(); break;
      case tBracket:
        if (o.a && bracket) {
          col.EndUpdate();
          bracket = false;
        } else if (!o.a && !bracket) {
          col.BeginUpdate();
          bracket = true;
        }
        break;
      case tSelect:
        if (TesselSelectedItems* sel = w->view->GetSelectedItems()) {
          switch (o.a) {
            case 0: if (o.b >= 0 && o.b < n) sel->Select(o.b); break;
            case 1: if (o.b >= 0 && o.b < n) sel->Deselect(o.b); break;
            case 2: sel->SelectAll(); break;
            case 3: sel->Clear(); break;
            case 4: if (o.b >= -1 && o.b < n) sel->SetFocusedItemIndex(o.b); break;
          }
        }
        break;
      case tMulti:
        if (TesselSelectedItems* sel = w->view->GetSelectedItems()) sel->SetMultiSelect(o.a);
        break;
      case tGroups:
        w->view->SetShowInGroups(o.a);
        hook();
        break;
      case tGroupCall: {
        TesselStandardGroup* g = w->groups.empty() ? nullptr : w->groups[size_t(o.b) % w->groups.size()].get();
        switch (o.a) {
          case 0: {
            w->groups.push_back(std::make_unique<TesselStandardGroup>(col.GetGroups()));
            TesselStandardGroup* ng = w->groups.back().get();
            ng->SetCaption(QString("Group %1").arg(w->groups.size()));
            col.StandardGroups()->Add(ng);
            for (int k = 0; k < o.b && n > 0; ++k) ng->Add(col.GetItem(int(handlerRng() % n)));
            break;
          }
          case 1: if (g) g->SetVisible(!g->Visible()); break;
          case 2: if (g) g->SetExpanded(!g->Expanded()); break;
          case 3: if (g) g->Clear(); break;
          case 4:
            if (g) w->groups.erase(w->groups.begin() + long(size_t(o.b) % w->groups.size()));
            break;
        }
        break;
      }
      case tColumns:
        if (o.a == 0) {
          w->columns.push_back(std::make_unique<TesselColumn>(QString("Col %1").arg(w->columns.size())));
          w->columns.back()->SetWidth(std::max(0, o.b));
          w->view->GetColumns()->Add(w->columns.back().get());
        } else if (o.a == 1) {
          if (w->view->GetColumns()->GetCount()) w->view->GetColumns()->Delete(0);
        } else if (o.a == 2) {
          w->view->SetUseColumns(!w->view->UseColumns());
        } else if (w->view->GetColumns()->GetCount()) {
          w->view->GetColumns()->GetItem(0)->SetWidth(o.b);
        }
        break;
      case tLayout:
        if (o.a == 0) w->view->SetItemHeight(o.b), setSize(0, o.b);
        else if (o.a == 1) w->view->SetLineSpacing(o.b), setSize(2, o.b);
        else w->view->SetAllowSoftScroll(o.b % 2);
        break;
      case tSwap:
        if (o.a == 0) {
          c->SetCollection(nullptr);
          Pump();
          if (w->container) w->container->SetCollection(&col);
        } else if (o.a == 1) {
          c->SetView(nullptr);
          Pump();
          if (w->container) w->container->SetView(w->view.get());
        } else {
          c->SetItemView(nullptr);
          Pump();
          if (w->container) w->container->SetItemView(&w->itemView);
        }
        hook();
        break;
      case tPress:
        synthetic = true;
        QTest::mouseClick(window, o.d ? Qt::RightButton : Qt::LeftButton, mods[o.c], at);
        synthetic = false;
        break;
      case tDoubleClick:
        synthetic = true;
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        synthetic = false;
        break;
      case tDrag: {
        const QPoint to = at + QPoint(o.c * 20 - 20, 60);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (int k = 1; k <= 4 && w->container; ++k) QTest::mouseMove(window, at + (to - at) * k / 4);
        if (w->container) QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        break;
      }
      case tMouseMove: QTest::mouseMove(window, at); break;
      case tLeave: {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c, &leave);
        break;
      }
      case tWheel: {
        const QPointF p(at);
        QWheelEvent wheel(p, c->mapToGlobal(p), QPoint(), QPoint(0, o.a ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(c, &wheel);
        break;
      }
      case tKey: {
        static const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
                                       Qt::Key_PageDown, Qt::Key_Space, Qt::Key_A, Qt::Key_Left, Qt::Key_Right};
        QTest::keyClick(c, keys[o.a], o.a == 7 ? Qt::ControlModifier : mods[o.c]);
        break;
      }
      case tResize:
        // Qt's resize sends the resize event and then updates the widget: a container freed by a
        // handler inside that event goes later.
        synthetic = true;
        c->resize(o.a, o.b);
        synthetic = false;
        for (int k = 0; k < 100 && w->container && w->container->size() != QSize(o.a, o.b); ++k) QTest::qWait(10);
        break;
      case tFree:
        w->Build();
        hook();
        (void)WaitShown(w->container);
        break;
      case tWait: QTest::qWait(o.a); break;
      case tLimit: {
        const int v = kLimits[o.b];
        if (o.a <= 6) setSize(o.a, v);
        TesselStackView& view = *w->view;
        switch (o.a) {
          case 0: view.SetItemHeight(v); break;
          case 1: view.SetItemWidth(v); break;
          case 2: view.SetLineSpacing(v); break;
          case 3: view.SetColumnHeaderHeight(v); break;
          case 4: view.SetGroupHeaderHeight(v); break;
          case 5: view.SetGroupBeforeSpacing(v); break;
          case 6: view.SetGroupAfterSpacing(v); break;
          case 7: view.ItemsOffsets.Left = v; view.Refresh(); break;
          case 8: view.ItemsOffsets.Top = v; view.Refresh(); break;
          case 9: view.WheelStepSize = v; break;
          case 10: if (view.GetColumns()->GetCount()) view.GetColumns()->GetItem(0)->SetWidth(v); break;
          case 11: view.SetScrollsPosHard(v, v); break;
          case 12: view.SetIdleInterval(v); break;
          case 13: view.SetSoftScrollInertion(v); break;
        }
        break;
      }
      case tCall: {
        TesselStackView& view = *w->view;
        switch (o.a) {
          case 0: view.SetAutoItemWidth(!view.AutoItemWidth()); break;
          case 1: view.SetAutoItemWidthByColumns(!view.AutoItemWidthByColumns()); break;
          case 2: view.SetShowColumnHeader(!view.ShowColumnHeader()); break;
          case 3: {
            const vcl::TPoint p{std::clamp(o.b * 7, 0, c->width()), std::clamp(o.b * 5, 0, c->height())};
            const vcl::TPoint back = view.GlobalToScroll(view.ScrollToGlobal(p));
            if (back.X != p.X || back.Y != p.Y) failure = "ScrollToGlobal and GlobalToScroll do not go back";
            break;
          }
          case 4: view.SetDraggedItemsWindowPosition(o.b * 10, o.b * 10); break;
          case 5: view.SetAllowActivatedItemState(!view.Option(voActivatedItemState)); break;
          case 6: view.SetAllowDragDrop(!view.Option(voDragDrop)); break;
          case 7: view.SetAllowShowDragInfo(!view.Option(voShowDragInfo)); break;
          case 8: if (o.b >= -1 && o.b < n) view.MakeVisible(o.b, o.b % 2 != 0); break;
          case 9: view.SetAllowScrollAlignment(!view.GetAllowScrollAlignment()); break;
        }
        break;
      }
      case tGive:
        if (o.c) {
          if (o.a >= 0 && o.a < n)
            if (TesselItem* item = col.Extract(o.a)) {
              w->leftInGroups.insert(item);
              if (w->other.Add(item) < 0) {
                w->leftInGroups.erase(item);
                delete item;
              }
            }
        } else if (w->other.GetCount()) {
          // Back from the other collection: out of it first, as an item is in one at a time.
          TesselItem* item = w->other.Extract(0);
          if (col.Add(item) < 0) {
            w->leftInGroups.erase(item);
            delete item;
          }
        }
        break;
      case tQuery: {
        TesselStackView& view = *w->view;
        switch (o.a) {
          case 0: {
            vcl::TRect r;
            const int active = view.GetActiveItemIndex(&r);
            if (active < -1 || active >= n) failure = "the active item is " + std::to_string(active);
            else if (active >= 0 && !view.IsItemActive(active, r)) failure = "the active item is not active";
            break;
          }
          case 1: {
            const TesselUpdateScrollMode was = view.UpdateScrollMode();
            view.SetUpdateScrollMode(TesselUpdateScrollMode(std::clamp(o.b, 0, 2) % 3));
            if (!w->view) break;
            if (view.UpdateScrollMode() != TesselUpdateScrollMode(std::clamp(o.b, 0, 2) % 3)) failure = "the scroll mode was not taken";
            view.SetUpdateScrollMode(was);
            break;
          }
          case 2:
          case 3:
            // In group mode, with a group that has rows (made here when there is none).
            if (!view.ShowInGroups()) {
              view.SetShowInGroups(true);
              hook();
            }
            if (!w->view) break;
            if (w->container && w->view && n > 0 && col.GetGroups()->GetCount() == 0) {
              w->groups.push_back(std::make_unique<TesselStandardGroup>(col.GetGroups()));
              col.StandardGroups()->Add(w->groups.back().get());
              for (int k = 0; k < std::min(n, 3); ++k) w->groups.back()->Add(col.GetItem(k));
            }
            if (TesselSelectedItemsGrouped* g = w->container && w->view ? view.GroupedSelection() : nullptr) {
              // An empty grouped selection gets the first row of the first group that has one.
              if (g->GetCountGrouped() == 0)
                if (TesselGroups* groups = col.GetGroups())
                  for (int k = 0; k < groups->GetCount(); ++k)
                    if (groups->GetItem(k)->GetItemsCount() > 0) {
                      g->Select(TesselGroupedItemInfo{0, k});
                      break;
                    }
              if (!w->container || !w->view || g != view.GroupedSelection()) break;
              const int count = g->GetCountGrouped();
              for (int k = 0; k < count && failure.empty(); ++k) {
                const TesselGroupedItemInfo at = g->GetItemIndexGrouped(k);
                if (!g->IsSelected(at)) failure = "grouped position " + std::to_string(k) + " is not selected";
                (void)g->GetItemGrouped(k);
              }
              if (count > 0 && g->GetFirstSelectedItemGrouped() != g->GetItemGrouped(0))
                failure = "the first selected grouped item is not position 0's";
              if (o.a == 3 && count > 0) {
                g->RemoveGroupedAt(0);
                if (w->container && w->view && g == view.GroupedSelection() && g->GetCountGrouped() != count - 1)
                  failure = "RemoveGroupedAt(0) left " + std::to_string(g->GetCountGrouped()) + " of " + std::to_string(count);
              }
            }
            break;
          case 4:
            if (o.b >= 0 && o.b < n) {
              auto* item = static_cast<TesselStandardListItem*>(col.GetItem(o.b));
              item->SetHint(QString("Hint %1").arg(o.b));
              item->SetSubItems({"a", "b"});
              if (item->GetHint() != QString("Hint %1").arg(o.b) || item->SubItems().size() != 2)
                failure = "an item's hint or sub-items did not stay";
            }
            break;
          case 5: {
            TesselColumns* columns = view.GetColumns();
            if (columns->View() != &view) failure = "the columns name another view";
            const int k = std::clamp(o.b, 0, std::max(0, columns->GetCount() - 1));
            const int prev = columns->FindPrevVisibleColumnIndex(k);
            if (prev >= k || prev < -1 || (prev >= 0 && !columns->GetItem(prev)->Visible()))
              failure = "the previous visible column of " + std::to_string(k) + " is " + std::to_string(prev);
            columns->MouseLeave();
            break;
          }
          case 6:
            if (view.DragStarted() && QApplication::mouseButtons() == Qt::NoButton) failure = "a drag is reported outside one";
            (void)view.DragAccepted();
            if (!view.BordersPainter() || view.GroupHeaderView() != &w->header) failure = "the view's parts are not its own";
            (void)view.AutoScrollStepX(), (void)view.AreaAnchor(), (void)view.AreaPoint(), (void)view.MouseDownShift();
            (void)view.IdleInterval(), (void)view.Cursor(), (void)c->PartialPending();
            if (TesselSelectedItems* sel = view.GetSelectedItems()) {
              if (sel->Global()) failure = "the view's selection is the collection's";
              sel->SelectionBeginChange();
              sel->SelectionEndChange();
            }
            break;
          case 7: {
            int k = 0;
            for (TesselItem* item = col.GetFirstItem(); item && failure.empty(); item = col.GetNextItem(item), ++k)
              if (item != col.GetItem(k)) failure = "GetNextItem leaves the order at " + std::to_string(k);
            if (failure.empty() && k != n) failure = "the walk met " + std::to_string(k) + " of " + std::to_string(n);
            break;
          }
        }
        break;
      }
      case tBulk:
        col.BeginUpdate();
        for (int k = 0; k < o.a; ++k) col.Add(new TesselStandardListItem(QString("Bulk %1").arg(++made)));
        col.EndUpdate();
        break;
      case tHeader: {
        // The header shown with columns; the column's cell and its right divider are found on
        // the header (the cell under each point), and the input goes there through the server.
        TesselStackView& view = *w->view;
        if (view.GetColumns()->GetCount() == 0) {
          w->columns.push_back(std::make_unique<TesselColumn>(QString("Col %1").arg(w->columns.size())));
          w->columns.back()->SetWidth(60);
          view.GetColumns()->Add(w->columns.back().get());
        }
        if (w->view && !view.UseColumns()) view.SetUseColumns(true);
        if (w->view && !view.ShowColumnHeader()) view.SetShowColumnHeader(true);
        if (!w->container || !w->view) break;
        Pump();
        if (!w->container || !w->view) break;
        TesselColumns* columns = view.GetColumns();
        TesselColumn* target = columns->GetItem(o.b % std::max(1, columns->GetCount()));
        const vcl::TRect header = columns->HeaderArea;
        const int y = (header.Top + header.Bottom) / 2;
        int cell = -1, divider = -1;
        for (int x = std::max(0, header.Left); x <= std::min(header.Right, c->width() - 1); ++x)
          if (columns->GetColumnAt(x, y) == target) {
            if (cell < 0) cell = x + 3;
            divider = x + 1;
          }
        if (cell < 0 || y < 0 || y >= c->height()) break;
        const QPoint on(std::min(cell, c->width() - 1), y), edge(std::min(divider, c->width() - 1), y);
        synthetic = true;
        if (o.a == 0) {
          QTest::mouseMove(window, on);
          if (w->container) QTest::mouseClick(window, Qt::LeftButton, {}, on);
        } else if (o.a == 1) {
          QTest::mouseMove(window, edge);
          if (w->container) QTest::mouseDClick(window, Qt::LeftButton, {}, edge);
        } else {
          QTest::mouseMove(window, edge);
          if (w->container) QTest::mousePress(window, Qt::LeftButton, {}, edge);
          for (int k = 1; k <= 3 && w->container; ++k) QTest::mouseMove(window, edge + QPoint((o.c * 40 - 40) * k / 3, 0));
          if (w->container) QTest::mouseRelease(window, Qt::LeftButton, {}, edge + QPoint(o.c * 40 - 40, 0));
        }
        synthetic = false;
        break;
      }
      case tSort: {
        TesselColumns* columns = w->view->GetColumns();
        if (o.a)
          columns->SetForwardSort(!columns->ForwardSort());
        else
          columns->SetSortedColumn(o.b);
        break;
      }
      case tTimerFree: {
        QPointer<TesselContainer> target = c;
        QTimer::singleShot(o.a / 2, c, [&w, target] {
          if (target && target == w->container) w->Free();
        });
        QTest::qWait(o.a);
        break;
      }
    }
    Pump();
    if (!w->container || !w->view) continue;
    checking = true;
    if (failure.empty()) failure = TesselInvariants(*w, bracket);
    if (failure.empty()) failure = sizesDiffer(*w->view);
    checking = false;
    if (failure.empty() && o.kind == tLeave) {
      QWidget* hint = w->view->HintWindow();
      if (hint && hint->isVisible()) failure = "a hint window stays after the mouse left";
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeTesselOp(o) + "): " + failure;
  }
  if (failure.empty() && bracket) {
    w->collection.EndUpdate();
    Pump();
    bracket = false;
    checking = true;
    if (w->container && w->view) failure = TesselInvariants(*w, false);
    checking = false;
    if (!failure.empty()) failure = "after the closing EndUpdate: " + failure;
  }
  // The handlers end with the run: the world's own destruction raises some of them.
  if (TesselStackView* v = w->view.get()) {
    v->OnClick = v->OnDblClick = nullptr;
    v->OnScrollOffsetsChanged = nullptr;
    v->OnSelectionChange = nullptr;
    v->OnIdle = nullptr;
    v->OnBeginDrag = nullptr;
    v->OnSortColumn = nullptr;
    v->OnColumnFitSizeRequest = nullptr;
    v->GetColumns()->OnClick = nullptr;
    v->GetColumns()->OnColumnTrack = nullptr;
    if (TesselSelectedItems* sel = v->GetSelectedItems()) sel->OnChange = nullptr;
  }
  w->collection.OnSelectionChange = nullptr;
  w->Drop();
  w.reset();
  Pump();
  return failure;
}

TEST(RandomTessel, StackViewWithGroupsAndColumns) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  RunSeeds("tessel", 1, 8, [](std::mt19937& rng, uint32_t) { return GenerateTessel(rng, 70); }, RunTessel,
           DescribeTesselOp);
}

}  // namespace
