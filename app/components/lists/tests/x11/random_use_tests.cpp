// A seeded random tester of the tree, the panel list and the file-name edit on a real X server: random public
// calls and input events (presses, moves, releases, double clicks, wheel, keys with modifiers,
// the clipboard and the X selection), handlers that at random free what they are told of, and
// invariants after every step: the selection (tree, panel list) and the text (edit) equal to a
// small model of the documented behaviour, every row reachable by scrolling, scroll bars,
// editor and embedded control inside the control, header sections reaching the list's edge, no
// hint or warning window left once its reason is gone.
//
// CI runs a fixed slice of seeds. CLIPWAVE_LONG=1 runs the seeds of CLIPWAVE_SEEDS=first-last
// (default 1-1000000) for CLIPWAVE_LONG_SECONDS (default 600). A failure prints the seed and the
// shortest failing sequence found; CLIPWAVE_TRACE=1 prints each step as it runs (for a crash).
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lists/orb_ext_tree_view.h"
#include "lists/orb_file_name_edit.h"
#include "lists/orb_panel_list_view.h"
#include "orb/orb_skin_data.h"
#include "skin/skin_data.h"
#include "vcl/inifiles.h"
#include "qxtest/random_testing.h"
#include "x11_testing.h"

using namespace orb;

namespace {

using namespace random_testing;


// ---------------------------------------------------------------------------------------------
// The tree.

enum TreeOpKind {
  tPress, tRightPress, tArrow, tCtrlA, tWheel, tMove, tDoubleClick, tAdd, tDelete, tSelectCall,
  tMultiSelect, tResize, tHeaderDrag, tLeave, tFree, tExpandCall, tLookCall, tOtherKey, tWait, tDrag, tSort,
  tEditCommit, tMember, tTreeKinds
};

// The members the other steps leave out, each with a number at the type's limits or near them.
const int kTreeLimits[] = {INT_MIN, -1, 0, 1, 2, 7, 300, INT_MAX};
enum TreeMemberCall {
  mcIndent, mcMinSectionWidth, mcEditMaxLength, mcShowGrid, mcShowLineFirstLevel, mcShowLines, mcShowHScroll,
  mcReadOnly, mcHitTest, mcBGColor, mcUseBGColor, mcNodeSelectedIndex, mcChildWalk, mcMakeVisible, mcEditText,
  mcDisplayRect, mcSubItemAdd, mcSubItemImage, mcSubItemDelete, mcUseSkinRootFont, mcSectionWidth, mcItemHeight,
  mcTreeMembers
};
const char* const kTreeMemberNames[] = {
    "SetIndent", "SetMinSectionWidth", "SetEditMaxLength", "SetShowGrid", "SetShowLineFirstLevel", "SetShowLines",
    "SetShowHScroll", "SetReadOnly", "GetHitTestInfo", "node SetBGColor", "node SetUseBGColor",
    "node SetSelectedIndex", "GetNextChild/GetPrevChild walk", "node MakeVisible", "node EditText",
    "node DisplayRect", "SubItems Add", "sub-item SetImageIndex/SetSelectedIndex", "SubItems Delete/Clear",
    "SetUseSkinRootFont", "SetSectionWidth", "SetItemHeight"};

// The tree's look as its setters leave it: values <= 0 (below 5 for the section minimum) are
// ignored, and values past the tree's limits (an indent of 1024, a row of 4096, a section of
// 65536 pixels) are the limit.
struct TreeLook {
  int indent = 19, minSection = 10, itemHeight = 16;
  bool showHeader = true;
  void SetIndent(int v) { if (std::min(v, 1024) > 0) indent = std::min(v, 1024); }
  void SetMinSection(int v) { if (v >= 5) minSection = std::min(v, 1 << 16); }
  void SetItemHeight(int v) { if (std::min(v, 4096) > 0) itemHeight = std::min(v, 4096); }
  std::string Differs(TOrbExtTreeView* t) const {
    auto what = [](const char* name, int got, int set) {
      return std::string(name) + " " + std::to_string(got) + ", the setters give " + std::to_string(set);
    };
    if (t->Indent() != indent) return what("Indent", t->Indent(), indent);
    if (t->MinSectionWidth() != minSection) return what("MinSectionWidth", t->MinSectionWidth(), minSection);
    if (t->ItemHeight() != itemHeight) return what("ItemHeight", t->ItemHeight(), itemHeight);
    if (t->ShowHeader() != showHeader) return what("ShowHeader", t->ShowHeader(), showHeader);
    return "";
  }
};

std::string DescribeTreeOp(const Op& o) {
  static const char* mods[] = {"", "Ctrl+", "Shift+"};
  std::ostringstream s;
  switch (o.kind) {
    case tPress: s << mods[o.c] << "press at x " << o.a << ", row " << o.b; break;
    case tRightPress: s << "right press at row " << o.b; break;
    case tArrow: s << mods[o.c] << (o.a ? "Down" : "Up"); break;
    case tCtrlA: s << "Ctrl+A"; break;
    case tWheel: s << "wheel " << (o.a ? "+120" : "-120") << " at row " << o.b; break;
    case tMove: s << "move to (" << o.a << ", " << o.b << ")"; break;
    case tDoubleClick: s << "double click at (" << o.a << ", " << o.b << ")"; break;
    case tAdd: s << "add node " << (o.a ? "as child of node #" + std::to_string(o.b) : std::string("at the end")); break;
    case tDelete: s << "delete node #" << o.a; break;
    case tSelectCall: {
      static const char* calls[] = {"SetSelected(null)", "Select(#)", "Deselect(#)", "ClearSelection(true)",
                                    "ClearSelection(false)", "SetSelected(#)"};
      s << calls[o.a] << " with # = " << o.b;
      break;
    }
    case tMultiSelect: s << "SetMultiSelect(" << (o.a ? "true" : "false") << ")"; break;
    case tResize: s << "resize to " << o.a << "x" << o.b; break;
    case tHeaderDrag: s << "header drag from x " << o.a << " to x " << o.b; break;
    case tLeave: s << "mouse leaves"; break;
    case tFree: s << "free the tree, make a new one"; break;
    case tExpandCall: s << (o.a == 0 ? "FullExpand" : o.a == 1 ? "FullCollapse" : "toggle expansion of #") << " " << o.b; break;
    case tLookCall: s << (o.a == 0 ? "SetShowHeader(" : o.a == 1 ? "SetItemHeight(" : "AddSection(") << o.b << ")"; break;
    case tOtherKey: s << (o.a == 0 ? "Left" : o.a == 1 ? "Right" : o.a == 2 ? "Space" : "F2"); break;
    case tWait: s << "wait " << o.a << " ms"; break;
    case tDrag: s << "drag from row " << o.a << " to y " << o.b << (o.c ? " and hold" : ""); break;
    case tSort: s << "Sort(" << (o.a ? "ascending" : "descending") << ")"; break;
    case tEditCommit: s << "type \"" << std::string(size_t(o.a), 'x') << "\" and Return in the editor"; break;
    case tMember: s << kTreeMemberNames[o.a] << " with " << kTreeLimits[o.b % 8] << " on node #" << o.c; break;
  }
  return s.str();
}

// Model runs (even seeds) use a flat list of nodes and read-only rows, so that every step has
// a documented effect on the selection; chaos runs (odd seeds) add children, expansion, header
// drags, editors and handlers that free the node they are told of.
Sequence GenerateTree(std::mt19937& rng, bool chaos, int length) {
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  Sequence seq;
  for (int i = 0; i < 6 + pick(20); ++i) seq.push_back({tAdd, 0, 0});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = pick(tTreeKinds);
    if (!chaos && (o.kind == tHeaderDrag || o.kind == tExpandCall || o.kind == tOtherKey || o.kind == tDrag ||
                   o.kind == tSort || o.kind == tEditCommit || o.kind == tMember))
      continue;
    o.a = pick(400);
    o.b = pick(30);
    o.c = pick(3);
    switch (o.kind) {
      case tArrow: o.a = pick(2); break;
      case tWheel: o.a = pick(2); break;
      case tMove: o.b = pick(320) - 10; break;
      case tDoubleClick: o.b = pick(300); break;
      case tAdd: o.a = chaos ? pick(2) : 0; break;
      case tDelete: o.a = pick(40); break;
      case tSelectCall: o.a = pick(6); break;
      case tMultiSelect: o.a = pick(4) != 0; break;
      case tResize: o.a = 60 + pick(300); o.b = 40 + pick(300); break;
      case tHeaderDrag: o.a = pick(250); o.b = pick(500) - 100; break;
      case tFree: if (pick(4)) continue; break;
      case tExpandCall: o.a = pick(3); break;
      case tLookCall: o.a = pick(3); o.b = o.a == 1 ? 8 + pick(30) : pick(2); break;
      case tOtherKey: o.a = pick(4); break;
      case tWait: o.a = pick(8) ? 5 : 300 + pick(900); break;
      case tDrag: o.a = pick(12); o.b = pick(260) - 40; o.c = pick(4) == 0; break;
      case tSort: o.a = pick(2); break;
      case tEditCommit: o.a = pick(3) ? pick(4) : 300; break;
      case tMember: o.a = pick(mcTreeMembers); o.b = pick(8); o.c = pick(40); break;
    }
    seq.push_back(o);
  }
  return seq;
}

// The selection as the documented rules give it, for a flat list of visible nodes.
struct TreeModel {
  std::vector<TOrbExtTreeViewNode*> nodes;  // display order
  std::set<TOrbExtTreeViewNode*> selected;
  TOrbExtTreeViewNode* anchor = nullptr;
  bool multi = false;

  int IndexOf(TOrbExtTreeViewNode* n) const {
    auto it = std::find(nodes.begin(), nodes.end(), n);
    return it == nodes.end() ? -1 : int(it - nodes.begin());
  }
  TOrbExtTreeViewNode* First() const {
    for (auto* n : nodes)
      if (selected.count(n)) return n;
    return nullptr;
  }
  void SelectAlone(TOrbExtTreeViewNode* n) { selected = {n}; }
  void SelectOne(TOrbExtTreeViewNode* n) {  // a node's SetSelected(true)
    if (!multi) selected.clear();
    selected.insert(n);
  }
  void Press(int row, int mods /*0 none, 1 ctrl, 2 shift*/) {
    if (row < 0 || row >= int(nodes.size())) return;
    TOrbExtTreeViewNode* p = nodes[row];
    if (!multi) {
      SelectOne(p);
      return;
    }
    if (mods != 2) {
      if (mods == 1) {
        if (selected.count(p)) selected.erase(p);
        else selected.insert(p);
      } else {
        SelectAlone(p);
      }
      anchor = p;
    } else if (selected.empty()) {
      anchor = p;
      selected.insert(p);
    } else {
      TOrbExtTreeViewNode* a = anchor ? anchor : First();
      int from = IndexOf(a), to = row;
      selected.clear();
      for (int i = std::min(from, to); i <= std::max(from, to); ++i) selected.insert(nodes[i]);
    }
  }
  void RightPress(int row) {
    if (row < 0 || row >= int(nodes.size())) return;
    if (!selected.count(nodes[row])) SelectAlone(nodes[row]);
  }
  void Arrow(bool down, int mods) {
    if (nodes.empty() || mods == 1) return;
    const int n = int(nodes.size());
    auto sel = [&](int i) { return i >= 0 && i < n && selected.count(nodes[i]) != 0; };
    if (mods == 2 && multi && !selected.empty()) {
      int p = IndexOf(anchor ? anchor : First());
      bool downward;
      if (down && p == 0) downward = true;
      else if (!down && p == n - 1) downward = false;
      else downward = (down && !sel(p - 1)) || (!down && sel(p + 1));
      // p walks over selected nodes to the first unselected one; n or -1 stand for the end.
      if (downward) while (p < n && sel(p)) ++p;
      else while (p >= 0 && sel(p)) --p;
      const bool end = p < 0 || p >= n;
      if (down == downward) {
        if (!end) selected.insert(nodes[p]);
      } else if (down) {
        int q = end ? 0 : p + 1;
        if (q < n) selected.erase(nodes[q]);
      } else {
        int q = end ? n - 1 : p - 1;
        if (q >= 0) selected.erase(nodes[q]);
      }
      return;
    }
    if (!selected.empty()) {
      int p = IndexOf(anchor ? anchor : First());
      if (down && p + 1 < n) ++p;
      if (!down && p > 0) --p;
      SelectAlone(nodes[p]);
      if (multi) anchor = nodes[p];
      return;
    }
    SelectOne(nodes[0]);
  }
  void Remove(TOrbExtTreeViewNode* node) {
    nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    selected.erase(node);
    if (anchor == node) anchor = nullptr;
  }
  void SetMulti(bool on) {
    multi = on;
    if (!multi && selected.size() > 1) SelectAlone(First());
  }
  void ClearSelection(bool keepFirst) {
    if (selected.empty()) return;
    TOrbExtTreeViewNode* first = First();
    selected.clear();
    if (keepFirst) selected.insert(first);
  }
};

std::string Names(const std::vector<TOrbExtTreeViewNode*>& list) {
  std::string s;
  for (auto* n : list) s += (s.empty() ? "" : " ") + n->Text().toStdString();
  return "{" + s + "}";
}

// The invariants that hold after every step, whatever came before.
std::string TreeInvariants(TOrbExtTreeView* tree, bool editorOpened) {
  auto* items = tree->Items();
  std::vector<TOrbExtTreeViewNode*> visible;
  for (auto* p = items->GetFirstNode(); p; p = p->GetNextVisible()) {
    visible.push_back(p);
    if (visible.size() > size_t(items->GetItemsCount())) return "the visible walk does not end";
  }
  int count = 0;
  for (auto* n : visible) count += n->Selected() ? 1 : 0;
  if (tree->GetSelectionCount() != count) return "GetSelectionCount differs from the selected visible nodes";
  const QRect inside = tree->rect();
  for (QWidget* part : {static_cast<QWidget*>(tree->VScrollBar()), static_cast<QWidget*>(tree->HScrollBar())})
    if (part->isVisibleTo(tree) && !inside.contains(part->geometry()))
      return "a scroll bar lies outside the tree";
  // The editor opens where it can be seen (a resize after that may leave it beyond the edge).
  if (editorOpened && !inside.intersects(tree->Editor()->geometry())) return "the editor lies outside the tree";
  // Across, the editor just opened lies within the rows' area, the scroll bar not covered.
  if (editorOpened && tree->GetItemsDisplayRect().Width() > 0) {
    const QRect editor = tree->Editor()->geometry();
    if (editor.left() < 0 || editor.left() + editor.width() > tree->GetItemsDisplayRect().Right)
      return "the editor reaches past the rows' area";
  }
  // Every row can be scrolled fully into view: at the bar's end the last row ends inside.
  if (!visible.empty() && tree->GetClientHeight() > 0) {
    auto* bar = tree->VScrollBar();
    const int saved = bar->value();
    if (bar->isVisibleTo(tree)) bar->setValue(bar->maximum());
    auto* last = visible.back();
    const int end = tree->GetItemPosition(last) + tree->RowHeight(last);
    const int firstAt = [&] {
      bar->setValue(bar->minimum());
      return tree->GetItemPosition(visible.front());
    }();
    bar->setValue(saved);
    if (tree->RowHeight(last) <= tree->GetClientHeight() && end > tree->GetClientHeight())
      return "the last row cannot be scrolled into view (it ends at " + std::to_string(end) + " of " +
             std::to_string(tree->GetClientHeight()) + ")";
    if (firstAt != 0) return "the first row is not at the top at the bar's start";
  }
  return "";
}

std::string RunTree(const Sequence& seq, uint32_t seed) {
  // A right click on a scroll bar opens its menu, which waits for an answer.
  lists_x11::PopupAnswerer answerer(seed, Tracing());
  const bool chaos = seed % 2 == 1;
  std::mt19937 handlerRng(seed * 7919u + 1);
  QPointer<TOrbExtTreeView> tree;
  TreeModel model;
  TreeLook look;
  int made = 0;
  auto build = [&] {
    delete tree.data();
    look = TreeLook();
    tree = new TOrbExtTreeView;
    tree->setGeometry(200, 200, 220, 180);
    tree->AddSection("Name");
    tree->AddSection("Size");
    tree->SetSectionWidth(0, 120);
    tree->SetReadOnly(!chaos);
    tree->show();
    model = TreeModel();
    if (chaos) {
      // Handlers that free what they are told of, now and then.
      tree->OnChangeSelected = [&, t = tree](TObject*, TOrbExtTreeViewNode* n) {
        const uint32_t r = handlerRng();
        if (n && t && r % 23 == 0) n->Delete();
        // Inside the event, a right press's too (Qt sends its context menu event after it).
        else if (t && r % 151 == 1) delete t.data();
      };
      tree->OnExpanded = tree->OnCollapsed = [&](TObject*, TOrbExtTreeViewNode* n) {
        if (n && handlerRng() % 5 == 0) n->DeleteChildren();
      };
      tree->OnSectionClick = [&, t = tree](TObject*, int) {
        if (t && handlerRng() % 3 == 0) t->DeleteSection();
      };
      tree->OnClick = [&, t = tree](TObject*) {
        const uint32_t r = handlerRng();
        if (t && r % 40 == 0) t->deleteLater();  // freed once the event is over
        else if (t && r % 40 == 1) delete t.data();  // freed inside it
      };
      // Drag and drop, sorting, editing and the header: answers at the limits, moves, and
      // handlers that free the node, a section or the whole tree they are told of.
      tree->DragMode = TDragMode::dmAutomatic;
      tree->OnDragOver = [&, t = tree](TObject*, TObject*, int, int, TDragState, TOrbExtTreeViewNode* n, bool& accept) {
        accept = handlerRng() % 4 != 0;
        if (n && t && handlerRng() % 30 == 0) n->Delete();
      };
      tree->OnDragDrop = [&, t = tree](TObject*, TObject*, int, int, TOrbExtTreeViewNode* n) {
        if (!t) return;
        const uint32_t r = handlerRng();
        TOrbExtTreeViewNode* moved = t->GetSelected();
        if (n && moved && r % 3 == 0) moved->MoveTo(n, TNodeAttachMode(r / 3 % 5));
        else if (n && r % 20 == 1) n->Delete();
        else if (r % 40 == 2) delete t.data();
      };
      tree->OnEndDrag = [&, t = tree](TObject*, TObject*, int, int, TOrbExtTreeViewNode* n) {
        if (n && t && handlerRng() % 20 == 0) n->Delete();
      };
      tree->OnCompare = [&, t = tree](TObject*, TOrbExtTreeViewNode* a, TOrbExtTreeViewNode*, int& compare) {
        static const int answers[] = {INT_MIN, -1, 0, 1, INT_MAX};
        const uint32_t r = handlerRng();
        compare = answers[r % 5];
        if (t && r % 97 == 0) a->Delete();
      };
      tree->OnEdited = [&, t = tree](TObject*, TOrbExtTreeViewNode* n, QString& text) {
        const uint32_t r = handlerRng();
        if (r % 4 == 0) text.clear();
        else if (r % 4 == 1) text = QString(300, QLatin1Char('w'));
        if (t && n && r % 7 == 0) n->Delete();
        else if (t && r % 11 == 0) t->SetSelected(nullptr);
        else if (t && r % 13 == 0) delete t.data();
      };
      tree->OnHeaderMouseDown = tree->OnHeaderMouseUp = [&, t = tree](TObject*, vcl::TMouseButton, vcl::TShiftState,
                                                                     int, int) {
        const uint32_t r = handlerRng();
        if (t && r % 20 == 0) t->DeleteSection();
        else if (t && r % 10 == 1) t->AddSection("added");
        else if (t && r % 97 == 2) delete t.data();
      };
      tree->OnHeaderMouseMove = [&, t = tree](TObject*, vcl::TShiftState, int, int) {
        if (t && handlerRng() % 50 == 0) t->SetSectionWidth(0, handlerRng() % 2 ? 0 : 4000);
      };
      // Keys: the key answered at its limits, handlers that free the selection or the tree.
      tree->OnWMChar = [&, t = tree](TObject*, vcl::Word& key) {
        const uint32_t r = handlerRng();
        if (r % 5 == 0) key = 0;
        else if (r % 5 == 1) key = 0xFFFF;
        if (!t) return;
        if (r % 17 == 2 && t->GetSelected()) t->GetSelected()->Delete();
        else if (r % 17 == 3) t->SetSelected(nullptr);
        else if (r % 31 == 4) delete t.data();
      };
      // Drawing: draws outside the row, frees the node drawn or another one, changes the look.
      // (Not the tree: a widget is not freed inside its own paint event in Qt.)
      tree->OnCustomDrawItem = [&, t = tree](TObject*, vcl::TCanvas& c, TOrbExtTreeViewNode* n, TRect r) {
        const uint32_t h = handlerRng();
        c.Pen.Color = vcl::TColor(h & 0xFFFFFF);
        c.MoveTo(r.Left - 1000, r.Top);
        c.LineTo(r.Right + 1000, r.Bottom + 1000);
        if (!t || !n) return;
        if (h % 60 == 0) n->Delete();
        else if (h % 60 == 1 && t->Items()->GetFirstNode() != n) t->Items()->GetFirstNode()->Delete();
        else if (h % 60 == 2) n->SetText(QString(h % 200, QLatin1Char('d')));
        else if (h % 60 == 3) t->SetIndent(kTreeLimits[h / 60 % 8]);
      };
      tree->OnCustomDrawAfterItems = [&, t = tree](TObject*, vcl::TCanvas& c) {
        const uint32_t h = handlerRng();
        c.Brush.Color = vcl::TColor(h & 0xFFFFFF);
        c.FillRect(TRect{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, 3});
        if (t && h % 40 == 0 && t->Items()->GetFirstNode()) t->Items()->GetFirstNode()->Delete();
        else if (t && h % 40 == 1) t->SetShowGrid(!t->ShowGrid());
      };
      tree->OnSectionDblClick = [&, t = tree](TObject*, int) {
        const uint32_t r = handlerRng();
        if (t && r % 3 == 0) t->DeleteSection();
        else if (t && r % 30 == 1) t->deleteLater();
        else if (t && r % 30 == 2) delete t.data();
      };
    }
  };
  build();
  const bool x11 = lists_x11::WaitExposed(tree);
  if (!x11) return "the tree did not show";
  std::string failure;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeTreeOp(o).c_str());
    if (!tree) {
      build();
      lists_x11::WaitExposed(tree);
    }
    auto* items = tree->Items();
    const bool editorShown = tree->Editor()->isVisibleTo(tree);
    const int hb = tree->HeaderBand();
    const int vbar = tree->VScrollBar()->isVisibleTo(tree) ? tree->VScrollBar()->width() : 0;
    const int rowX = std::clamp(o.a % std::max(1, tree->width() - vbar), 0, std::max(0, tree->width() - vbar - 1));
    const int clientH = std::max(1, tree->GetClientHeight());
    // A row on screen now and the node the documented geometry puts there.
    const int rowInView = std::clamp(o.b % std::max(1, clientH / std::max(1, tree->ItemHeight())), 0, 1000);
    const int y = hb + rowInView * tree->ItemHeight() + tree->ItemHeight() / 2;
    const int rowOfY = (y - hb + tree->VScrollBar()->value()) / std::max(1, tree->ItemHeight());
    const bool onClient = y < hb + clientH;
    QWindow* window = tree->windowHandle();
    static const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier};
    // Clicks and keys event by event: a handler may free the tree (and its window) after any.
    auto click = [&](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
      QTest::mousePress(window, b, m, p);
      if (tree) QTest::mouseRelease(window, b, m, p);
    };
    // The modifiers go as keys of their own, as from a keyboard: a key handler may free the tree
    // at any of them.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
      const char ascii = QTest::keyToAscii(k);
      const QString text = ascii ? QString(QLatin1Char(ascii)) : QString();
      if (m & Qt::ShiftModifier) QTest::simulateEvent(tree.data(), true, Qt::Key_Shift, {}, QString(), false);
      if (tree && (m & Qt::ControlModifier))
        QTest::simulateEvent(tree.data(), true, Qt::Key_Control, m & Qt::ShiftModifier, QString(), false);
      if (tree) QTest::simulateEvent(tree.data(), true, k, m, text, false);
      if (tree) QTest::simulateEvent(tree.data(), false, k, m, text, false);
      if (tree && (m & Qt::ControlModifier))
        QTest::simulateEvent(tree.data(), false, Qt::Key_Control, m & Qt::ShiftModifier, QString(), false);
      if (tree && (m & Qt::ShiftModifier)) QTest::simulateEvent(tree.data(), false, Qt::Key_Shift, {}, QString(), false);
    };
    auto nodeNo = [&](int i) -> TOrbExtTreeViewNode* {
      return items->GetItemsCount() ? items->GetItem(i % items->GetItemsCount()) : nullptr;
    };
    switch (o.kind) {
      case tPress:
        if (!onClient) break;
        click(Qt::LeftButton, mods[o.c], QPoint(rowX, y));
        model.Press(rowOfY, o.c);
        break;
      case tRightPress:
        if (!onClient) break;
        click(Qt::RightButton, {}, QPoint(rowX, y));
        model.RightPress(rowOfY);
        break;
      case tArrow:
        key(o.a ? Qt::Key_Down : Qt::Key_Up, mods[o.c]);
        model.Arrow(o.a, o.c);
        break;
      case tCtrlA:
        key(Qt::Key_A, Qt::ControlModifier);
        if (model.multi) model.selected.insert(model.nodes.begin(), model.nodes.end());
        break;
      case tWheel: {
        const QPointF at(rowX, y);
        QWheelEvent wheel(at, tree->mapToGlobal(at), QPoint(), QPoint(0, o.a ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree.data(), &wheel);
        break;
      }
      case tMove:
        QTest::mouseMove(window, QPoint(rowX, std::clamp(o.b, 0, tree->height() - 1)));
        break;
      case tDoubleClick: {
        // A double click on a row is a press (and a second one) as well; the row is the one
        // under the pointer before the press scrolls anything.
        const int yy = std::clamp(o.b, 0, tree->height() - 1);
        const int row = (yy - hb + tree->VScrollBar()->value()) / tree->ItemHeight();
        click(Qt::LeftButton, {}, QPoint(rowX, yy));  // the second press within the interval doubles
        if (tree) click(Qt::LeftButton, {}, QPoint(rowX, yy));
        if (!chaos && yy >= hb && yy < hb + clientH) model.Press(row, 0);
        break;
      }
      case tAdd: {
        TOrbExtTreeViewNode* parent = o.a ? nodeNo(o.b) : nullptr;
        auto* n = parent ? items->AddChild(parent, QString("c%1").arg(++made))
                         : items->Add(nullptr, QString("n%1 with a longer text that may be cut").arg(++made));
        if (!chaos) model.nodes.push_back(n);
        break;
      }
      case tDelete:
        if (auto* n = nodeNo(o.a)) {
          if (!chaos) model.Remove(n);
          n->Delete();
        }
        break;
      case tSelectCall: {
        TOrbExtTreeViewNode* n = nodeNo(o.b);
        switch (o.a) {
          case 0: tree->SetSelected(nullptr); model.selected.clear(); break;
          case 1: if (n && !model.selected.count(n)) model.SelectOne(n); tree->Select(n); break;
          case 2: if (n) model.selected.erase(n); tree->Deselect(n); break;
          case 3: model.ClearSelection(true); tree->ClearSelection(true); break;
          case 4: model.ClearSelection(false); tree->ClearSelection(false); break;
          case 5: if (n) model.SelectOne(n); tree->SetSelected(n); break;
        }
        break;
      }
      case tMultiSelect:
        tree->SetMultiSelect(o.a);
        model.SetMulti(o.a);
        break;
      case tResize:
        // On an X server with a window manager a top-level window takes its new size only once
        // the server confirms it; the next step's geometry must be the new one.
        tree->resize(o.a, o.b);
        lists_x11::PumpUntil([&] { return tree && tree->size() == QSize(o.a, o.b); }, 1000);
        break;
      case tHeaderDrag: {
        const int w = tree->width() - 1;
        // A handler's deleteLater frees the window at the end of an event: the drag ends there.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(std::clamp(o.a, 0, w), 3));
        if (tree) QTest::mouseMove(window, QPoint(std::clamp(o.b, 0, w), 3));
        if (tree) QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(std::clamp(o.b, 0, w), 3));
        break;
      }
      case tLeave: {
        // The pointer leaves for real before the leave is told: a leave with the pointer still
        // over the tree is the hint window showing up under it, which the tree does not take for
        // leaving (the pointer rests at the screen's centre, inside a tree grown large enough).
        const QPoint away = tree->mapToGlobal(QPoint(-30, -30));
        QCursor::setPos(away);
        lists_x11::PumpUntil([&] { return QCursor::pos() == away; }, 1000);
        if (!tree) break;  // freed by a handler of the real leave
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tree.data(), &leave);
        if (lists_x11::VisibleHintCount() != 0) failure = "a hint window stays after the mouse left";
        break;
      }
      case tFree:
        build();
        lists_x11::WaitExposed(tree);
        if (lists_x11::VisibleHintCount() != 0) failure = "a hint window outlives its tree";
        break;
      case tExpandCall:
        if (o.a == 0) tree->FullExpand();
        else if (o.a == 1) tree->FullCollapse();
        else if (auto* n = nodeNo(o.b)) n->SetExpanded(!n->Expanded());
        break;
      case tLookCall:
        if (o.a == 0) {
          tree->SetShowHeader(o.b);
          look.showHeader = o.b;
        } else if (o.a == 1) {
          tree->SetItemHeight(o.b);
          look.SetItemHeight(o.b);
        }
        else tree->AddSection(QString("S%1").arg(o.b));
        break;
      case tOtherKey: {
        static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Space, Qt::Key_F2};
        key(keys[o.a]);
        break;
      }
      case tWait:
        QTest::qWait(o.a);
        break;
      case tDrag: {
        // A press on a row, moves past the drag threshold and a release on a row or beyond
        // the tree; held still there for a while (the drag scroll) when asked.
        // (Synthetic events stay inside the window; the real pointer beyond it is a plain test's.)
        const int from = hb + (o.a % std::max(1, clientH / std::max(1, tree->ItemHeight()))) * tree->ItemHeight() + 2;
        const int to = std::clamp(o.b, 0, tree->height() - 1);
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(rowX, from));
        for (int k = 1; k <= 3 && tree; ++k) QTest::mouseMove(window, QPoint(rowX, from + (to - from) * k / 3));
        if (tree && o.c) QTest::qWait(250);
        if (tree) QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(rowX, to));
        if (tree && tree->Dragging()) failure = "the drag runs on after the release";
        break;
      }
      case tSort:
        tree->Sort(o.a);
        break;
      case tEditCommit:
        if (tree->Editor()->isVisibleTo(tree)) {
          QLineEdit* line = tree->Editor()->LineEdit();
          line->setText(QString(o.a, QLatin1Char('x')));
          QTest::keyClick(line, Qt::Key_Return);
        }
        break;      case tMember: {
        const int v = kTreeLimits[o.b % 8];
        TOrbExtTreeViewNode* n = nodeNo(o.c);
        switch (o.a) {
          case mcIndent: tree->SetIndent(v); look.SetIndent(v); break;
          case mcMinSectionWidth: tree->SetMinSectionWidth(v); look.SetMinSection(v); break;
          case mcEditMaxLength:
            // The editor's own maximum length, as the line edit keeps it.
            tree->SetEditMaxLength(v);
            if (tree->EditMaxLength() != tree->Editor()->LineEdit()->maxLength()) failure = "EditMaxLength is not the editor's";
            break;
          case mcShowGrid: case mcShowLineFirstLevel: case mcShowLines: case mcReadOnly: case mcUseSkinRootFont: {
            // A switch reads back as it was set.
            using Get = bool (TOrbExtTreeView::*)() const;
            using Set = void (TOrbExtTreeView::*)(bool);
            static const std::pair<Get, Set> switches[] = {
                {&TOrbExtTreeView::ShowGrid, &TOrbExtTreeView::SetShowGrid},
                {&TOrbExtTreeView::ShowLineFirstLevel, &TOrbExtTreeView::SetShowLineFirstLevel},
                {&TOrbExtTreeView::ShowLines, &TOrbExtTreeView::SetShowLines},
                {&TOrbExtTreeView::ReadOnly, &TOrbExtTreeView::SetReadOnly},
                {&TOrbExtTreeView::UseSkinRootFont, &TOrbExtTreeView::SetUseSkinRootFont}};
            const int k = o.a == mcShowGrid ? 0 : o.a == mcShowLineFirstLevel ? 1 : o.a == mcShowLines ? 2 : o.a == mcReadOnly ? 3 : 4;
            const bool was = (tree->*switches[k].first)();
            (tree->*switches[k].second)(!was);
            if (tree && (tree->*switches[k].first)() == was) failure = std::string(kTreeMemberNames[o.a]) + " does not read back";
            if (tree) (void)tree->ShowCheckBoxes();
            break;
          }
          case mcShowHScroll: tree->SetShowHScroll(v & 1); break;
          case mcHitTest:
            (void)tree->GetHitTestInfo(v, o.c * 7, n);
            (void)tree->GetHitTestInfo(o.c * 5, v, n);
            (void)tree->HotSection();
            (void)tree->CheckBoxHeight();
            (void)tree->ShowHeader();
            break;
          case mcBGColor:
            if (n) {
              n->SetBGColor(vcl::TColor(v));
              if (n->BGColor() != vcl::TColor(v)) failure = "a node's BGColor does not read back";
            }
            break;
          case mcUseBGColor:
            if (n) {
              const bool was = n->UseBGColor();
              n->SetUseBGColor(!was);
              if (n->UseBGColor() == was) failure = "a node's UseBGColor does not read back";
            }
            break;
          case mcNodeSelectedIndex:
            if (n) {
              n->SetSelectedIndex(v);
              if (n->SelectedIndex() != v) failure = "a node's SelectedIndex does not read back";
            }
            break;
          case mcChildWalk:
            if (n) {
              int steps = 0;
              for (auto* c = n->GetFirstChild(); c && steps <= items->GetItemsCount(); c = n->GetNextChild(c)) ++steps;
              for (auto* c = n->GetLastChild(); c && steps <= 2 * items->GetItemsCount(); c = n->GetPrevChild(c)) ++steps;
              if (steps > 2 * items->GetItemsCount()) failure = "a walk over a node's children does not end";
              (void)n->GetNextChild(nullptr);
              (void)n->GetPrevChild(n);
            }
            break;
          case mcMakeVisible: if (n) n->MakeVisible(); break;
          case mcEditText: if (n) n->EditText(); break;
          case mcDisplayRect:
            if (n)
              for (auto code : {skin::drBounds, skin::drIcon, skin::drLabel, skin::drSelectBounds}) (void)n->DisplayRect(code);
            break;
          case mcSubItemAdd: if (n) n->SubItems()->Add(QString("s%1").arg(v)); break;
          case mcSubItemImage:
            if (n && n->SubItems()->Count()) {
              TOrbExtTreeSubItem* cell = n->SubItems()->GetSubItem(o.c % n->SubItems()->Count());
              cell->SetImageIndex(v);
              if (cell->ImageIndex() != v) failure = "a cell's ImageIndex does not read back";
              cell->SetSelectedIndex(kTreeLimits[(o.b + 3) % 8]);
              if (failure.empty() && cell->SelectedIndex() != kTreeLimits[(o.b + 3) % 8])
                failure = "a cell's SelectedIndex does not read back";
            }
            break;
          case mcSubItemDelete:
            if (n && (v & 1)) n->SubItems()->ClearSubItems();
            else if (n) n->SubItems()->Delete(v);
            break;

          case mcSectionWidth: tree->SetSectionWidth(o.c % 3, v); break;
          case mcItemHeight: tree->SetItemHeight(v); look.SetItemHeight(v); break;
        }
        if (tree) (void)tree->Items()->Updating();
        break;
      }
    }
    Pump();
    if (!failure.empty()) break;
    if (!tree) continue;  // freed by a handler: a new one comes with the next step
    if (failure.empty()) failure = TreeInvariants(tree, !editorShown && tree->Editor()->isVisibleTo(tree));
    // Handlers of chaos runs change the look too.
    if (failure.empty() && !chaos) failure = look.Differs(tree);
    if (failure.empty() && !chaos) {
      std::vector<TOrbExtTreeViewNode*> real, expected;
      tree->GetSelections(real);
      for (auto* n : model.nodes)
        if (model.selected.count(n)) expected.push_back(n);
      if (real != expected) failure = "selection " + Names(real) + ", the rules give " + Names(expected);
      else if (model.multi && tree->Anchor() != model.anchor)
        failure = "anchor " + (tree->Anchor() ? tree->Anchor()->Text().toStdString() : "none") + ", the rules give " +
                  (model.anchor ? model.anchor->Text().toStdString() : "none");
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeTreeOp(o) + "): " + failure;
  }
  delete tree.data();
  Pump();
  if (failure.empty() && lists_x11::VisibleHintCount() != 0) failure = "a hint window outlives its tree";
  return failure;
}

// ---------------------------------------------------------------------------------------------
// The panel list.

enum PanelOpKind {
  pPress, pRightPress, pHeaderClick, pHeaderDrag, pHeaderDoubleClick, pMove, pLeave, pWheel, pKey, pAdd, pInsert,
  pDelete, pClear, pBracket, pSelectIndex, pSelectRow, pOwnerData, pSetCount, pControl, pLook, pSections, pResize,
  pFree, pWait, pMember, pPanelKinds
};

// The members the other steps leave out, with numbers at the limits where they take one.
const int kPanelLimits[] = {INT_MIN, -1, 0, 1, 3, 40, INT_MAX};
const char* const kPanelMemberNames[] = {"row SetChecked", "row ClearSubItems", "SetShowGrid", "SetSelectedIndex",
                                         "SetSectionWidth", "GetSelected and the look's getters",
                                         "SetSectionTextAlign (section: the number for an odd row, else row % 4; alignment: row % 3)",
                                         "SetHeaderHeight"};

std::string DescribePanelOp(const Op& o) {
  std::ostringstream s;
  switch (o.kind) {
    case pPress: s << "press at x " << o.a << ", row " << o.b; break;
    case pRightPress: s << "right press at x " << o.a << ", row " << o.b; break;
    case pHeaderClick: s << "header click at x " << o.a; break;
    case pHeaderDrag: s << "header drag from x " << o.a << " to x " << o.b; break;
    case pHeaderDoubleClick: s << "header double click at x " << o.a; break;
    case pMove: s << "move to (" << o.a << ", " << o.b << ")"; break;
    case pLeave: s << "mouse leaves"; break;
    case pWheel: s << "wheel " << (o.a ? "+120" : "-120"); break;
    case pKey: s << (o.a == 0 ? "Up" : o.a == 1 ? "Down" : "Space"); break;
    case pAdd: s << "Add"; break;
    case pInsert: s << "Insert(" << o.a << ")"; break;
    case pDelete: s << "Delete(" << o.a << ")"; break;
    case pClear: s << "Clear"; break;
    case pBracket: s << (o.a ? "EndUpdate" : "BeginUpdate"); break;
    case pSelectIndex: s << "SetSelectedIndex(" << o.a << ")"; break;
    case pSelectRow: s << "SetSelected(" << (o.a < 0 ? std::string("null") : "row " + std::to_string(o.a)) << ")"; break;
    case pOwnerData: s << "SetOwnerData(" << (o.a ? "true" : "false") << ")"; break;
    case pSetCount: s << "SetCount(" << o.a << ")"; break;
    case pControl: s << (o.a == 0 ? "SetControl(a new control " + std::to_string(o.b) + " high)"
                                  : o.a == 1 ? std::string("SetControl(null)") : std::string("free the control"));
      break;
    case pLook: s << (o.a == 0 ? "SetItemHeight(" : o.a == 1 ? "SetShowHeader(" : "SetShowStateImages(") << o.b << ")"; break;
    case pSections: s << (o.a == 0 ? "AddSection" : o.a == 1 ? "DeleteSection" : "ClearSections"); break;
    case pResize: s << "resize to " << o.a << "x" << o.b; break;
    case pFree: s << "free the list, make a new one"; break;
    case pWait: s << "wait " << o.a << " ms"; break;
    case pMember: s << kPanelMemberNames[o.a] << " with " << kPanelLimits[o.b] << " on row " << o.c; break;
  }
  return s.str();
}

// Model runs (even seeds) leave out the embedded control, so that the selection follows the
// documented row geometry; chaos runs (odd seeds) add it and handlers that free rows, sections,
// the control or the list at the events they are told of.
Sequence GeneratePanel(std::mt19937& rng, bool chaos, int length) {
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  Sequence seq;
  for (int i = 0; i < 4 + pick(20); ++i) seq.push_back({pAdd});
  seq.push_back({pSections, 0});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = pick(pPanelKinds);
    if (!chaos && o.kind == pControl) continue;
    o.a = pick(300);
    o.b = pick(40);
    switch (o.kind) {
      case pHeaderDrag: o.b = pick(400) - 50; break;
      case pMove: o.b = pick(260) - 10; break;
      case pWheel: case pBracket: o.a = pick(2); break;
      case pKey: o.a = pick(3); break;
      case pInsert: case pDelete: o.a = pick(30) - 2; break;
      case pSelectIndex: o.a = pick(32) - 2; break;
      case pSelectRow: o.a = pick(30) - 1; break;
      case pOwnerData: o.a = pick(3) == 0; break;
      case pSetCount: {
        // Now and then a count at the limits: past the most rows it is ignored.
        static const int limits[] = {INT_MIN, INT_MAX, TOrbPanelListItems::kMaxCount + 1, TOrbPanelListItems::kMaxCount};
        o.a = pick(6) == 0 ? limits[pick(4)] : pick(40) - 2;
        break;
      }
      case pControl: {
        // Now and then a control of no height, one line high, or taller than any list here.
        static const int heights[] = {0, 1, 350, 700};
        o.a = pick(3);
        o.b = pick(8) == 0 ? heights[pick(4)] : 10 + pick(80);
        break;
      }
      case pLook: {
        static const int heights[] = {INT_MIN, INT_MAX, TOrbPanelListView::kMaxItemHeight + 1, 300};
        o.a = pick(3);
        o.b = o.a == 0 ? (pick(8) == 0 ? heights[pick(4)] : pick(30) - 2) : pick(2);
        break;
      }
      case pSections: o.a = pick(3); break;
      case pResize: o.a = 30 + pick(300); o.b = 20 + pick(300); break;
      case pFree: if (pick(4)) continue; break;
      case pWait: o.a = pick(8) ? 5 : 200; break;
      case pMember: o.a = pick(8); o.b = pick(7); o.c = pick(30); break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// The row count and the selected row as the documented rules give them.
struct PanelModel {
  int count = 0, selected = -1;
  bool ownerData = false;
  void Add() { if (!ownerData) ++count; }
  void Insert(int i) {
    if (ownerData) return;
    i = std::clamp(i, 0, count);
    ++count;
    if (selected >= i) ++selected;
  }
  void Delete(int i) {
    if (ownerData || i < 0 || i >= count) return;
    --count;
    if (selected == i) selected = -1;
    else if (selected > i) --selected;
  }
  void Clear() {
    if (count == 0) return;
    count = 0;
    selected = -1;
  }
  void SetCount(int n) {
    if (!ownerData || n < 0 || n > TOrbPanelListItems::kMaxCount) return;
    count = n;
    if (selected >= n) selected = -1;
  }
  void SetOwnerData(bool on) {
    if (on == ownerData) return;
    Clear();
    ownerData = on;
  }
  void SelectIndex(int i) {
    if (i == selected || i < -1 || i >= count) return;
    selected = i;
  }
};

// The invariants that hold after every step, whatever came before.
std::string PanelInvariants(TOrbPanelListView* view, bool bracketOpen) {
  auto* items = view->Items();
  if (view->SelectedIndex() < -1 || view->SelectedIndex() >= items->Count())
    return "selected index " + std::to_string(view->SelectedIndex()) + " of " + std::to_string(items->Count()) + " rows";
  if (view->GetSectionsCount() < 1) return "no header section";
  const TRect list = view->ListRect();
  int sum = 0;
  for (int i = 0; i < view->GetSectionsCount(); ++i) {
    if (view->GetSectionWidth(i) < 0) return "a section of negative width";
    sum += view->GetSectionWidth(i);
  }
  // A layout fits the sections to the list width; the section calls between two layouts keep
  // the total, so the header never ends short of the list's right edge.
  if (!bracketOpen && list.Width() >= 10 * view->GetSectionsCount() && sum < list.Width())
    return "the sections are " + std::to_string(sum) + " wide in a list " + std::to_string(list.Width()) + " wide";
  auto* bar = view->ScrollBar();
  if (bar->isVisibleTo(view) && !view->rect().contains(bar->geometry())) return "the scroll bar lies outside the list";
  if (QWidget* control = view->Control()) {
    // Inside an update bracket the list is not laid out again, and the control stays put.
    if (!bracketOpen && control->isVisibleTo(view) && view->SelectedIndex() < 0)
      return "the control shows with no row selected";
    // What shows of it (its mask, when it has one) lies inside the list area, and some of it does
    // (a control of no height shows nothing wherever it is).
    if (control->isVisibleTo(view) && !control->rect().isEmpty()) {
      QRegion shown(control->rect());
      if (!control->mask().isEmpty()) shown &= control->mask();
      shown.translate(control->pos());
      if (shown.isEmpty() || !view->rect().intersects(control->geometry())) return "the control lies outside the list";
      if (!(shown - QRegion(list.Left, list.Top, list.Width(), list.Height())).isEmpty())
        return "the control shows outside the list area";
    }
  }
  if (bracketOpen || items->Count() == 0) return "";
  // Every row can be scrolled fully into view: at the bar's end the last row ends inside.
  const int listH = list.Height();
  if (view->GetHeight() > listH && !bar->isVisibleTo(view)) return "rows below the list bottom and no scroll bar";
  const int saved = bar->value();
  bar->setValue(bar->maximum());
  const int last = items->Count() - 1;
  const int end = view->GetItemPosition(last) + view->RowHeight(last);
  bar->setValue(bar->minimum());
  const int firstAt = view->GetItemPosition(0);
  bar->setValue(saved);
  if (view->RowHeight(last) <= listH && end > listH)
    return "the last row cannot be scrolled into view (it ends at " + std::to_string(end) + " of " +
           std::to_string(listH) + ")";
  if (firstAt != 0) return "the first row is not at the top at the bar's start";
  return "";
}

// A skin whose panel list has check boxes, so that presses reach them (and OnDataStateChange).
skin::TspSkinData& CheckBoxSkin() {
  static skin::TspSkinData* data = [] {
    RegisterOrbSkinControls();
    QImage picture(40, 12, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QString box = "[box]\npictureindex=0\n";
    const char* keys[4] = {"checkimagerect", "activecheckimagerect", "uncheckimagerect", "activeuncheckimagerect"};
    for (int k = 0; k < 4; ++k) box += QString("%1=%2,0,%3,12\n").arg(keys[k]).arg(k * 10).arg(k * 10 + 10);
    vcl::TMemIniFile ini;
    ini.SetText("[SKINCONTROLS]\ncount=2\n0=OrbPanelListView:panellistview\n1=box:checkradio\n"
                "[OrbPanelListView]\npictureindex=0\nSkinCheckBoxName=box\n" + box);
    auto* d = new skin::TspSkinData;
    d->LoadFromIni(ini, {picture});
    return d;
  }();
  return *data;
}

std::string RunPanel(const Sequence& seq, uint32_t seed) {
  // A right click on a scroll bar opens its menu, which waits for an answer.
  lists_x11::PopupAnswerer answerer(seed, Tracing());
  const bool chaos = seed % 2 == 1;
  std::mt19937 handlerRng(seed * 7919u + 3);
  QPointer<TOrbPanelListView> view;
  QPointer<QWidget> control;
  PanelModel model;
  bool bracket = false;
  auto build = [&] {
    delete view.data();
    delete control.data();
    view = new TOrbPanelListView;
    view->setGeometry(200, 200, 240, 200);
    view->show();
    model = PanelModel();
    bracket = false;
    view->OnData = [](TObject*, int i, TOrbPanelListItem* row) {
      row->SetText(QString("data row %1 with a longer text").arg(i));
      row->AddSubItem(QString("cell %1").arg(i));
    };
    if (chaos) {
      // Handlers that free what they are told of, its owner or the list, now and then.
      view->OnChangeSelected = [&, v = view](TObject*, int index) {
        if (!v) return;
        switch (handlerRng() % 29) {
          case 0: v->Items()->Delete(index); break;
          case 1: v->Items()->Clear(); break;
          case 2: v->SetControl(nullptr); break;
          case 3: delete control.data(); break;
          case 4: delete v.data(); break;
          case 5: v->SetOwnerData(!v->OwnerData()); break;
          default: break;
        }
      };
      view->OnSectionClick = view->OnSectionDblClick = [&, v = view](TObject*, int) {
        if (v && handlerRng() % 3 == 0) v->DeleteSection();
      };
      view->OnSectionTrack = [&, v = view](TObject*, int, int, TPanelSectionTrackState) {
        if (!v) return;
        const uint32_t r = handlerRng() % 11;
        if (r == 0) v->DeleteSection();
        else if (r == 1) v->ClearSections();
      };
      view->OnHeaderMouseDown = [&, v = view](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
        if (v && handlerRng() % 9 == 0) v->ClearSections();
      };
      view->OnHeaderMouseUp = [&, v = view](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
        if (!v) return;
        const uint32_t r = handlerRng() % 23;
        if (r == 0) v->ClearSections();
        else if (r == 1) v->SetShowHeader(false);
        else if (r == 2) v->AddSection("up");
        else if (r == 3) delete v.data();
      };
      view->OnHeaderMouseMove = [&, v = view](TObject*, vcl::TShiftState, int, int) {
        if (!v) return;
        const uint32_t r = handlerRng() % 41;
        if (r == 0) v->SetSectionWidth(0, kPanelLimits[handlerRng() % 7]);
        else if (r == 1) v->DeleteSection();
        else if (r == 2) delete v.data();
      };
      view->OnWMChar = [&, v = view](TObject*, vcl::Word) {
        if (!v) return;
        const uint32_t r = handlerRng() % 19;
        if (r == 0) v->Items()->Delete(v->SelectedIndex());
        else if (r == 1) v->SetSelectedIndex(kPanelLimits[handlerRng() % 7]);
        else if (r == 2) v->Items()->Clear();
        else if (r == 3) delete v.data();
      };
      view->OnDataStateChange = [&, v = view](TObject*, int i, bool) {
        const uint32_t r = handlerRng();
        if (v && r % 3 == 0) v->Items()->SetCount(i);
        else if (v && r % 3 == 1 && r % 20 == 1) delete v.data();
      };
      // Check boxes in every other list, which presses near a row's start then toggle.
      if (handlerRng() % 2) {
        view->SetSkinData(&CheckBoxSkin());
        view->SetShowStateImages(true);
      }
      view->OnClick = [&, v = view](TObject*) {
        if (v && handlerRng() % 40 == 0) v->deleteLater();  // freed once the event is over
      };
    }
  };
  build();
  if (!lists_x11::WaitExposed(view)) return "the list did not show";
  std::string failure;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribePanelOp(o).c_str());
    if (!view) {
      build();
      lists_x11::WaitExposed(view);
    }
    auto* items = view->Items();
    const TRect list = view->ListRect();
    const int ih = std::max(1, view->ItemHeight());
    const int listH = std::max(1, list.Height());
    const int x = std::clamp(o.a % std::max(1, list.Width()), 0, std::max(0, list.Width() - 1));
    const int y = list.Top + std::clamp(o.b % std::max(1, listH / ih), 0, 1000) * ih + ih / 2;
    const bool onList = y < list.Bottom;
    const int offset = view->GetHeight() > listH ? view->ScrollBar()->value() : 0;
    const int rowOfY = (y - list.Top + offset) / ih;
    const int hb = list.Top;
    QWindow* window = view->windowHandle();
    switch (o.kind) {
      case pPress:
      case pRightPress:
        if (!onList) break;
        QTest::mouseClick(window, o.kind == pPress ? Qt::LeftButton : Qt::RightButton, {}, QPoint(x, y));
        if (!chaos && rowOfY < model.count) model.SelectIndex(rowOfY);
        break;
      case pHeaderClick:
        if (hb > 0) QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(std::min(o.a, view->width() - 1), hb / 2));
        break;
      case pHeaderDrag: {
        if (hb <= 0) break;
        const int w = view->width() - 1;
        // A handler's deleteLater frees the window at the end of an event: the drag ends there.
        QTest::mouseMove(window, QPoint(std::clamp(o.a, 0, w), hb / 2));
        if (view) QTest::mousePress(window, Qt::LeftButton, {}, QPoint(std::clamp(o.a, 0, w), hb / 2));
        if (view) QTest::mouseMove(window, QPoint(std::clamp(o.b, 0, w), hb / 2));
        if (view) QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(std::clamp(o.b, 0, w), hb / 2));
        break;
      }
      case pHeaderDoubleClick:
        if (hb <= 0) break;
        QTest::mouseMove(window, QPoint(std::min(o.a, view->width() - 1), hb / 2));
        if (view) QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(std::min(o.a, view->width() - 1), hb / 2));
        break;
      case pMove:
        QTest::mouseMove(window, QPoint(std::min(o.a, view->width() - 1), std::clamp(o.b, 0, view->height() - 1)));
        break;
      case pLeave: {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.data(), &leave);
        break;
      }
      case pWheel: {
        const QPointF at(x, std::min(y, view->height() - 1));
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, o.a ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.data(), &wheel);
        break;
      }
      case pKey:
        QTest::keyClick(view.data(), o.a == 0 ? Qt::Key_Up : o.a == 1 ? Qt::Key_Down : Qt::Key_Space);
        break;
      case pAdd:
        items->Add(QString("row %1 with a longer text").arg(step));
        model.Add();
        break;
      case pInsert:
        items->Insert(o.a, QString("inserted %1").arg(step));
        model.Insert(o.a);
        break;
      case pDelete:
        items->Delete(o.a);
        model.Delete(o.a);
        break;
      case pClear:
        items->Clear();
        model.Clear();
        break;
      case pBracket:
        if (o.a) {
          items->EndUpdate();
          bracket = false;
        } else {
          items->BeginUpdate();
          bracket = true;
        }
        break;
      case pSelectIndex:
        view->SetSelectedIndex(o.a);
        model.SelectIndex(o.a);
        break;
      case pSelectRow:
        if (o.a < 0) {
          view->SetSelected(nullptr);
          model.selected = -1;
        } else if (auto* row = items->GetItem(o.a)) {
          view->SetSelected(row);
          if (!model.ownerData) model.SelectIndex(o.a);
        }
        break;
      case pOwnerData:
        view->SetOwnerData(o.a);
        model.SetOwnerData(o.a);
        break;
      case pSetCount:
        items->SetCount(o.a);
        model.SetCount(o.a);
        break;
      case pControl:
        if (o.a == 0) {
          auto* c = new QWidget;
          c->resize(50, o.b);
          QWidget* old = view->Control();
          view->SetControl(c);
          delete old;  // handed back to the list's parent (none here)
          control = c;
        } else if (o.a == 1) {
          QWidget* old = view->Control();
          view->SetControl(nullptr);
          delete old;
        } else {
          delete control.data();
        }
        break;
      case pLook:
        if (o.a == 0) view->SetItemHeight(o.b);
        else if (o.a == 1) view->SetShowHeader(o.b);
        else view->SetShowStateImages(o.b);
        break;
      case pSections:
        if (o.a == 0) view->AddSection(QString("S%1").arg(step));
        else if (o.a == 1) view->DeleteSection();
        else view->ClearSections();
        break;
      case pResize:
        view->resize(o.a, o.b);
        lists_x11::PumpUntil([&] { return view && view->size() == QSize(o.a, o.b); }, 1000);
        break;
      case pFree:
        build();
        lists_x11::WaitExposed(view);
        break;
      case pWait:
        QTest::qWait(o.a);
        break;
      case pMember: {
        const int v = kPanelLimits[o.b];
        TOrbPanelListItem* row = items->GetItem(o.c);
        switch (o.a) {
          case 0: if (row) row->SetChecked(!row->Checked()); break;
          case 1: if (row) row->ClearSubItems(); break;
          case 2: view->SetShowGrid(!view->ShowGrid()); break;
          case 3:
            view->SetSelectedIndex(v);
            model.SelectIndex(v);
            break;
          case 4: view->SetSectionWidth(o.c % 3, v); break;
          case 5:
            if (view->GetSelected() != items->GetItem(view->SelectedIndex()))
              failure = "GetSelected is not the row of SelectedIndex";
            (void)view->ShowCheckBoxes();
            (void)view->CheckBoxWidth();
            (void)view->OwnerData();
            break;
          case 6: {
            // A section's alignment reads back as set; outside the sections nothing is set
            // and the read gives the left alignment.
            const int i = o.c % 2 ? v : o.c % 4;
            const auto a = skin::TAlignment(o.c % 3);
            view->SetSectionTextAlign(i, a);
            const bool inside = i >= 0 && i < view->GetSectionsCount();
            if (view->GetSectionTextAlign(i) != (inside ? a : skin::TAlignment::taLeftJustify))
              failure = "section " + std::to_string(i) + " has another alignment than was set";
            break;
          }
          case 7:
            // Negative heights are 0, heights past the tallest row that tall (no header images here).
            view->SetHeaderHeight(v);
            if (view->HeaderHeight() != std::clamp(v, 0, TOrbPanelListView::kMaxItemHeight))
              failure = "HeaderHeight " + std::to_string(view->HeaderHeight()) + " after SetHeaderHeight(" + std::to_string(v) + ")";
            break;
        }
        break;
      }
    }
    Pump();
    if (!view) continue;  // freed by a handler: a new one comes with the next step
    if (failure.empty()) failure = PanelInvariants(view, bracket);
    if (failure.empty() && view->Items()->Updating() != bracket) failure = "the update bracket is not as opened";
    if (failure.empty() && !chaos) {
      if (view->Items()->Count() != model.count)
        failure = std::to_string(view->Items()->Count()) + " rows, the rules give " + std::to_string(model.count);
      else if (view->SelectedIndex() != model.selected)
        failure = "row " + std::to_string(view->SelectedIndex()) + " selected, the rules give " +
                  std::to_string(model.selected);
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribePanelOp(o) + "): " + failure;
  }
  if (failure.empty() && view && bracket) {
    view->Items()->EndUpdate();
    Pump();
    failure = PanelInvariants(view, false);
    if (!failure.empty()) failure = "after the closing EndUpdate: " + failure;
  }
  delete view.data();
  delete control.data();
  Pump();
  return failure;
}

// ---------------------------------------------------------------------------------------------
// The file-name edit.

enum EditOpKind {
  eType, eKey, ePaste, eCut, eMiddlePaste, eSetText, eReadOnly, eType2, eAllowCd, eFocusOut, eFocusIn, eSelect,
  eWait, eHide, eFree, eEditKinds
};

const char* const kChars = "abcC:\\/*?\"<>| .xyN";
const char* const kTexts[] = {"C:\\", "A:\\x", "x<y>*z?.flv", "C:file.txt", "C:\\docs\\file.txt", "\\\\srv\\share\\f",
                              "\\\\\\srv", "C:\\CON", "a\r\nb", "  C:\\x  ", "D:\\cd", "C:\\a \\b", ""};

std::string DescribeEditOp(const Op& o) {
  std::ostringstream s;
  switch (o.kind) {
    case eType: case eType2: s << "type '" << kChars[o.a] << "'"; break;
    case eKey: {
      static const char* keys[] = {"Backspace", "Delete", "Home", "End", "Left", "Right", "Ctrl+Z", "Enter"};
      s << keys[o.a];
      break;
    }
    case ePaste: s << (o.b ? "Ctrl+V" : "Shift+Insert") << " of \"" << o.s << "\""; break;
    case eCut: s << (o.b ? "Ctrl+X" : "Shift+Delete"); break;
    case eMiddlePaste: s << "middle click pasting the selection \"" << o.s << "\""; break;
    case eSetText: s << "SetText(\"" << o.s << "\")"; break;
    case eReadOnly: s << "SetReadOnly(" << (o.a ? "true" : "false") << ")"; break;
    case eAllowCd: s << "SetAllowSelectCd(" << (o.a ? "true" : "false") << ")"; break;
    case eFocusOut: s << "focus leaves"; break;
    case eFocusIn: s << "focus enters"; break;
    case eSelect: s << "select " << o.a << " characters from " << o.b; break;
    case eWait: s << "wait " << o.a << " ms"; break;
    case eHide: s << "hide and show the edit"; break;
    case eFree: s << "free the edit, make a new one"; break;
  }
  if (o.kind == eType2) s << " after SetFileNameType(" << o.b << ")";
  return s.str();
}

Sequence GenerateEdit(std::mt19937& rng, int length) {
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  Sequence seq;
  while (int(seq.size()) < length) {
    Op o;
    o.kind = pick(eEditKinds);
    o.a = pick(int(std::strlen(kChars)));
    o.b = pick(3);
    o.s = kTexts[pick(int(std::size(kTexts)))];
    if (o.s.empty() && (o.kind == ePaste || o.kind == eMiddlePaste)) o.s = "x";
    switch (o.kind) {
      case eKey: o.a = pick(8); break;
      case eReadOnly: o.a = pick(4) == 0; break;
      case eAllowCd: o.a = pick(2); break;
      case eSelect: o.a = pick(6); o.b = pick(10); break;
      case eWait: o.a = pick(10) ? 10 : 1200; break;
      case eFree: case eHide: if (pick(3)) continue; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// The documented rules of the edit, for its text.
struct EditModel {
  TFileNameType type = fntFullName;
  bool readOnly = false, allowCd = false;
  QString text;
  int caret = 0, selStart = 0, selLen = 0;

  static bool Valid(QChar c) { return !QStringLiteral("\"*/:<>?|").contains(c); }
  QString Correct(const QString& name) const {
    QString out;
    for (int i = 0; i < name.size(); ++i)
      if (Valid(name[i]) || (i == 1 && name[i] == ':' && type != fntFileNameOnly)) out += name[i];
    QString one;
    for (QChar c : out)
      if (!(c == '\\' && one.endsWith('\\'))) one += c;
    if (type == fntFileNameOnly && one.contains('\\')) one = one.mid(one.lastIndexOf('\\') + 1);
    return one;
  }
  void Replace(const QString& with) {
    const int start = selLen ? selStart : caret;
    text = text.left(start) + with + text.mid(start + selLen);
    caret = start + int(with.size());
    selLen = 0;
  }
  void Type(QChar c) {
    if (readOnly) return;
    bool pass = Valid(c) && !(c == '\\' && type == fntFileNameOnly);
    const int pos = selLen ? selStart : caret;
    // The caret after the first character: the line edit's caret, which a selection leaves at
    // its end; the colon rule reads the caret, not the selection start.
    if (!pass && c == ':' && caret == 1 && type != fntFileNameOnly && (text.size() == 1 || text[1] != ':')) pass = true;
    (void)pos;
    if (pass) Replace(QString(c));
  }
  void Paste(QString clip) {
    if (readOnly || clip.isNull()) return;
    if (int cr = clip.indexOf('\r'); cr >= 0) clip.truncate(cr);
    if (int lf = clip.indexOf('\n'); lf >= 0) clip.truncate(lf);
    const int start = selLen ? selStart : caret;
    const QString after = text.mid(start + selLen);
    text = Correct(text.left(start) + clip + after);
    caret = std::max(0, int(text.size() - after.size()));
    selLen = 0;
  }
  void Cut() {
    if (readOnly || !selLen) return;
    text.remove(selStart, selLen);
    caret = selStart;
    selLen = 0;
  }
};

std::string RunEdit(const Sequence& seq, uint32_t seed) {
  QPointer<TOrbFileNameEdit> edit;
  EditModel model;
  auto build = [&] {
    delete edit.data();
    edit = new TOrbFileNameEdit;
    edit->setGeometry(300, 300, 320, 24);
    edit->show();
    lists_x11::WaitExposed(edit);
    model = EditModel();
  };
  build();
  std::string failure;
  std::mt19937 handlerRng(seed);
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, DescribeEditOp(o).c_str());
    if (!edit) build();
    QLineEdit* line = edit->LineEdit();
    switch (o.kind) {
      case eType2:
        edit->SetFileNameType(TFileNameType(o.b));
        model.type = TFileNameType(o.b);
        [[fallthrough]];
      case eType: {
        const QChar c = QLatin1Char(kChars[o.a]);
        model.Type(c);
        QTest::keyClick(line, c.toLatin1());
        break;
      }
      case eKey: {
        static const Qt::Key keys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End,
                                       Qt::Key_Left, Qt::Key_Right, Qt::Key_Z, Qt::Key_Return};
        QTest::keyClick(line, keys[o.a], o.a == 6 ? Qt::ControlModifier : Qt::NoModifier);
        // The line edit's own editing: the model takes its text and caret from it.
        model.text = line->text();
        model.caret = line->cursorPosition();
        model.selLen = int(line->selectedText().size());
        model.selStart = line->selectionStart();
        break;
      }
      case ePaste:
        QApplication::clipboard()->setText(QString::fromStdString(o.s));
        model.Paste(QString::fromStdString(o.s));
        QTest::keyClick(line, o.b ? Qt::Key_V : Qt::Key_Insert, o.b ? Qt::ControlModifier : Qt::ShiftModifier);
        break;
      case eCut:
        model.Cut();
        QTest::keyClick(line, o.b ? Qt::Key_X : Qt::Key_Delete, o.b ? Qt::ControlModifier : Qt::ShiftModifier);
        break;
      case eMiddlePaste: {
        QApplication::clipboard()->setText(QString::fromStdString(o.s), QClipboard::Selection);
        // The press puts the caret where it lands, the release pastes there: at the right edge
        // that is the end of the text only while the whole text fits; a longer one is scrolled to
        // where the caret was, and the click lands inside it.
        const QPoint end(line->width() - 2, line->height() / 2);
        const int at = line->cursorPositionAt(end);
        QTest::mouseClick(line, Qt::MiddleButton, {}, end);
        model.caret = at;
        model.selLen = 0;
        model.Paste(QString::fromStdString(o.s));
        break;
      }
      case eSetText:
        edit->SetText(QString::fromStdString(o.s));
        model.text = QString::fromStdString(o.s);
        model.caret = int(model.text.size());
        model.selLen = 0;
        break;
      case eReadOnly:
        edit->SetReadOnly(o.a);
        model.readOnly = o.a;
        break;
      case eAllowCd:
        edit->SetAllowSelectCd(o.a);
        model.allowCd = o.a;
        break;
      case eFocusOut: {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(line, &out);
        model.text = model.text.trimmed();
        model.caret = int(model.text.size());
        model.selLen = 0;
        if (lists_x11::VisibleHintCount() != 0) failure = "a warning stays after the edit was left";
        break;
      }
      case eFocusIn: {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(line, &in);
        // Entered by the Tab key, the line edit selects its whole text.
        model.caret = line->cursorPosition();
        model.selLen = int(line->selectedText().size());
        model.selStart = line->selectionStart();
        break;
      }
      case eSelect: {
        const int from = std::min(o.b, int(line->text().size()));
        const int n = std::min(o.a, int(line->text().size()) - from);
        line->setSelection(from, n);
        model.selStart = from;
        model.selLen = n;
        model.caret = from + n;
        if (n == 0) model.caret = line->cursorPosition();
        break;
      }
      case eWait:
        QTest::qWait(o.a);
        break;
      case eHide:
        edit->hide();
        Pump();
        if (lists_x11::VisibleHintCount() != 0) failure = "a warning stays while its edit is hidden";
        edit->show();
        break;
      case eFree:
        build();
        if (lists_x11::VisibleHintCount() != 0) failure = "a warning outlives its edit";
        break;
    }
    (void)handlerRng;
    Pump();
    if (failure.empty() && edit) {
      if (edit->Text() != model.text)
        failure = "text \"" + edit->Text().toStdString() + "\", the rules give \"" + model.text.toStdString() + "\"";
      else if (edit->FileNameType() != model.type || edit->AllowSelectCd() != model.allowCd)
        failure = "FileNameType or AllowSelectCd does not read back as set";
      // The warning window the edit holds is the one on screen.
      else if (edit->HintWindow().Showing() && lists_x11::VisibleHintCount() == 0)
        failure = "the edit's hint window is shown, and no warning is on screen";
      // What the edit says it shows is on screen, and nothing else is.
      else if (!edit->ShownWarning().isEmpty() && lists_x11::VisibleHint() != edit->ShownWarning() &&
               !lists_x11::PumpUntil([&] { return lists_x11::VisibleHint() == edit->ShownWarning(); }, 1000))
        failure = "the warning \"" + edit->ShownWarning().toStdString() + "\" is not on screen";
      else if (edit->ShownWarning().isEmpty() && lists_x11::VisibleHintCount() != 0)
        failure = "a warning window shows with no warning";
    }
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + DescribeEditOp(o) + "): " + failure;
  }
  delete edit.data();
  Pump();
  if (failure.empty() && lists_x11::VisibleHintCount() != 0) failure = "a warning outlives its edit";
  lists_x11::TakeSelectionBack();
  return failure;
}

class RandomUse : public ::testing::Test {
 protected:
  void SetUp() override { LISTS_REQUIRE_X11(); }
};

// Seeds alternate between model runs (even) and chaos runs (odd).
TEST_F(RandomUse, Tree) {
  RunSeeds("tree", 1, 16, [](std::mt19937& rng, uint32_t seed) { return GenerateTree(rng, seed % 2 == 1, 80); },
           RunTree, DescribeTreeOp);
}

TEST_F(RandomUse, PanelList) {
  RunSeeds("panel list", 1, 10, [](std::mt19937& rng, uint32_t seed) { return GeneratePanel(rng, seed % 2 == 1, 70); },
           RunPanel, DescribePanelOp);
}

TEST_F(RandomUse, FileNameEdit) {
  RunSeeds("file-name edit", 1, 10, [](std::mt19937& rng, uint32_t) { return GenerateEdit(rng, 60); }, RunEdit,
           DescribeEditOp);
}

}  // namespace
