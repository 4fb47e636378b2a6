// The tree's mouse, wheel, key and timer handling.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>

#include "lists/orb_ext_tree_view.h"

namespace orb {

// Turns raw mouse, wheel, key and timer input into selection, expansion, check changes, editing,
// column resizing, hints, drags and scrolling. A press stores what it began (a pending edit, the
// press point, a pressed or resizing section); MouseMove resizes or starts a drag from that state,
// and MouseUp ends it and opens a pending editor. Points with y below HeaderBand() belong to the
// header, and row code works with y minus that band. One timer serves drag scrolling, showing a
// hint and hiding it, with timerMode_ telling which. Handlers may free nodes or the tree, so code
// guards itself with a QPointer and with FreeMark/Held pairs around stored node pointers.
int TOrbExtTreeView::MouseX(int clientX) const {
  return clientX + (hScroll_->isVisibleTo(this) ? hScroll_->value() : 0);
}

void TOrbExtTreeView::ScrollBy(skin::TspSkinScrollBar* bar, int delta) { bar->setValue(bar->value() + delta); }

// The root font applies only to level 0 nodes, and only while useSkinRootFont_ is set. TextWidthOf
// measures through here, so hit tests, cut-text hints and column fitting follow the same choice.
const vcl::TFont& TOrbExtTreeView::FontOf(const TOrbExtTreeViewNode* node) const {
  return useSkinRootFont_ && node->GetLevel() == 0 ? RootItemFont : ItemFont;
}

int TOrbExtTreeView::TextWidthOf(const TOrbExtTreeViewNode* node, const QString& text) {
  // The one-pixel bitmap only supplies a canvas to measure with; nothing is drawn on it.
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font = FontOf(node);
  return scratch.Canvas().TextWidth(text);
}

void TOrbExtTreeView::HideHint() { hintWindow_->ReleaseHandle(); }

// Scrolls by the smallest amount that shows the row. With a row height of 20 and a client height
// of 200, a row at 190 ends at 210, so the bar moves by 10; a row at -15 moves it by -15. When
// control_ is set, its height plus one takes the place of the row height.
void TOrbExtTreeView::ScrollIntoView(TOrbExtTreeViewNode* node) {
  int h = control_ ? control_->height() + 1 : itemHeight_;
  int q = GetItemPosition(node);
  if (q < 0) ScrollBy(vScroll_, q);
  else if (q + h > GetClientHeight()) ScrollBy(vScroll_, q + h - GetClientHeight());
}

// Takes x in content coordinates, that is with the horizontal scroll added, and y in the
// coordinates of DisplayRect. Parts are tested in the order expand button, check box, image, text,
// so the earlier one wins where two touch. Only the first section holds these parts, hence the
// early exit beyond its width.
TTreeHitTest TOrbExtTreeView::GetHitTestInfo(int x, int y, TOrbExtTreeViewNode* node) {
  if (!node || x < 0 || x > GetSectionWidth(0)) return thNowhere;
  // Relative to the row top, in 64 bits: a point at the int limits lies off every part.
  y = int(std::clamp<int64_t>(int64_t(y) - node->DisplayRect(drBounds).Top, INT_MIN, INT_MAX));
  // Both ends count as inside, so neighbouring parts may share an edge pixel.
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  TRect e = GetExpandRect(node);
  if (node->GetHasChildren() && in(x, e.Left, e.Right) && in(y, e.Top, e.Bottom)) return thExpandButton;
  TRect c = GetCheckRect(node);
  if (showCheckBoxes_ && in(x, c.Left, c.Right) && in(y, c.Top, c.Bottom)) return thCheckBox;
  if (images_ && ImageIndexOf(node) >= 0) {
    int ix = GetItemOffSet(node, 1), iy = (itemHeight_ - images_->Height()) / 2;
    if (in(x, ix, ix + images_->Width()) && in(y, iy, iy + images_->Height())) return thImage;
  }
  int tx = GetItemOffSet(node, 0);
  if (in(x, tx, tx + TextWidthOf(node, node->Text()))) return thText;
  return thNowhere;
}

// Starting one mode cancels the other two, because they share the timer: a drag scroll drops a
// pending hint, and a newly armed hint drops a pending hide.
void TOrbExtTreeView::SetTimerEvent(TTimerEvents mode) {
  timer_.stop();
  switch (mode) {
    case teDragScroll: timer_.setInterval(100); break;
    case teHintShow: timer_.setInterval(500); break;        // the application's hint pause
    case teHintHide: timer_.setInterval(2500); break;       // its hint hide pause
  }
  timerMode_ = mode;
  timer_.start();
}

void TOrbExtTreeView::OnTimer() {
  switch (timerMode_) {
    case teDragScroll: {
      // A tick carries no mouse position, so the cursor is read afresh; it may lie outside the
      // tree, which is the case that scrolls.
      QPoint p = mapFromGlobal(QCursor::pos());
      // The step grows with the distance from the edge. At y = -25 the division gives -2 and the
      // step is -5; 40 pixels below the bottom it is 4 + 3 = 7.
      if (p.y() < 0) ScrollBy(vScroll_, p.y() / 10 - 3);
      else if (p.y() > height()) ScrollBy(vScroll_, (p.y() - height()) / 10 + 3);
      break;
    }
    case teHintShow: {
      // The hint's text lies over the cut text: at the hint point, centred on the row.
      const int screenWidth = screen() ? screen()->geometry().width() : 0;
      TRect r = hintWindow_->CalcHintRect(screenWidth - hintPoint_.X - 50, hintText_);
      // hintPoint_.X was stored in content coordinates, so the horizontal scroll is taken off
      // again before mapping to the screen.
      const QPoint at = mapToGlobal(QPoint(hintPoint_.X - (hScroll_->isVisibleTo(this) ? hScroll_->value() : 0),
                                           hintPoint_.Y));
      // Centres the hint on the row, one pixel higher: a row height of 20 and a hint height of 16
      // give an offset of 2 - 1 = 1.
      r.Offset(at.x(), at.y() + (itemHeight_ - r.Height()) / 2 - 1);
      hintWindow_->ActivateHint(r, hintText_);
      SetTimerEvent(teHintHide);
      break;
    }
    case teHintHide:
      HideHint();
      // Ends the show and hide cycle; MouseMove arms the timer again when the pointer reaches
      // another cut text.
      timer_.stop();
      break;
  }
}

// Handles a press in the order focus, open editor, header, row. The header branch returns early,
// so OnMouseDown and lastPressMs_ concern only the area below the header.
void TOrbExtTreeView::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int cx, int y) {
  if (shift & vcl::ssDouble) return;  // the second press of a double click goes to DblClick only
  // Every handler below may free the tree: the press ends where one did.
  QPointer<TOrbExtTreeView> self(this);
  int x = MouseX(cx);
  if (!hasFocus()) {
    if (editor_->isVisible() && editor_->LineEdit()->hasFocus()) HideEditor(false);
    setFocus();
  }
  // Each new press drops an edit that an earlier one left pending; only the tests below can set it
  // again.
  editPending_ = false;
  if (editor_->isVisible()) EndEditing();
  if (!self) return;
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  int hb = HeaderBand();
  if (y < hb) {
    // Within the resize zone a press sizes a column, so the section is not shown as pressed.
    if (hotSection_ != -1 && !inResizeZone_) {
      pressedSection_ = hotSection_;
      Invalidate();
    }
    clickedSection_ = GetColumn(x);
    if (inResizeZone_) {
      resizingSection_ = sections_.BorderSection(x, kResizeZone);
      if (resizingSection_ != -1) {
        // The start position and width stay fixed for the whole resize. MouseMove derives each
        // width from them rather than from the last move, and DblClick uses resizeStartX_ to find
        // the border again.
        resizeStartX_ = x;
        resizeStartWidth_ = sections_.items[resizingSection_].Width;
        if (OnSectionTrack) OnSectionTrack(this, resizingSection_, resizeStartWidth_, tsTrackBegin);
        if (!self) return;
      }
    }
    if (OnHeaderMouseDown) OnHeaderMouseDown(this, button, shift, x, y);
    return;
  }
  TOrbExtTreeViewNode* p = GetItemAt(x, y - hb);
  if (p) {
    if (button == vcl::TMouseButton::mbLeft) {
      int tx = GetItemOffSet(p, 0);
      // A press on the text of the node that is already the selected one asks for an edit, but
      // only more than 700 ms after the last row press. After a press at 1000 ms, one at 1500 does
      // not qualify, while a next one at 2300 does, being 800 ms later. MouseUp opens the editor,
      // not the press.
      if (!(shift & (vcl::ssShift | vcl::ssCtrl)) && p->Selected() && GetSelected() == p && !readOnly_ &&
          x >= tx && x <= GetSectionWidth(0) && now - lastPressMs_ > 700)
        editPending_ = true;
      pressPoint_ = {x, y};
      leftPress_ = true;
      int rowTop = GetItemPosition(p);
      // The check and expand rectangles are relative to the row's top, so they are moved to the
      // row's position, and y is taken without the header band to match.
      auto inRow = [&](TRect r) {
        r.Offset(0, rowTop);
        return x >= r.Left && x <= r.Right && y - hb >= r.Top && y - hb <= r.Bottom;
      };
      if (showCheckBoxes_ && inRow(GetCheckRect(p))) {
        ChangeCheckState(p);
        // The check, expand and select branches exclude one another: a press on the check box
        // changes no selection here, and with AutoExpand a press anywhere else on a node with
        // children toggles it instead of selecting it.
        if (!self) return;
      } else if (p->GetHasChildren() && (inRow(GetExpandRect(p)) || AutoExpand)) {
        // The selection handlers may free nodes, p among them.
        const uint64_t mark = FreeMark();
        if (p->Expanded()) {
          std::vector<TOrbExtTreeViewNode*> below;
          // The run of deeper levels right after p is its visible subtree. It is deselected before
          // the collapse, so that no hidden node stays selected, and it is collected first because
          // the handlers run by SetSelected may change the tree during a walk.
          for (auto* d = p->GetNextVisible(); d && d->GetLevel() > p->GetLevel(); d = d->GetNextVisible())
            below.push_back(d);
          for (auto* d : below)
            if (Held(d, mark) && d->Selected()) d->SetSelected(false);
        }
        if (!self) return;
        if (Held(p, mark)) p->SetExpanded(!p->Expanded());
        if (!self) return;
        ChangeScrollSize();
      } else if (multiSelect_) {
        // Without Shift the pressed node becomes the anchor, with Ctrl toggling just that node.
        // With Shift the anchor stays where it is, so repeated Shift presses span ranges from the
        // same start; a hidden anchor gives way to the selected node.
        if (!(shift & vcl::ssShift)) {
          const uint64_t mark = FreeMark();
          if (shift & vcl::ssCtrl) p->SetSelected(!p->Selected());
          else SelectAlone(p);
          if (!self) return;
          if (Held(p, mark)) anchor_ = p;
        } else if (!GetSelected()) {
          anchor_ = p;
          p->SetSelected(true);
        } else {
          SelectRange(anchor_ && anchor_->GetVisible() ? anchor_ : GetSelected(), p);
        }
        if (!self) return;
      } else {
        bool none = GetSelected() == nullptr;
        const uint64_t mark = FreeMark();
        p->SetSelected(true);
        if (!self) return;
        if (none) ChangeScrollSize();
        if (Held(p, mark)) ScrollIntoView(p);
      }
    } else if (button == vcl::TMouseButton::mbRight && !p->Selected()) {
      SelectAlone(p);
      if (!self) return;
    }
    Invalidate();
  }
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y - hb);
  if (!self) return;
  // Stores the time taken at the start of the press, so time spent in handlers does not count
  // towards the 700 ms pause.
  lastPressMs_ = now;
}

// Copies the node pointers, since handlers may free nodes and so change items_->nodes_ during a
// loop over it. The pointers own nothing: callers take a FreeMark and ask Held before using each
// one.
std::vector<TOrbExtTreeViewNode*> TOrbExtTreeView::NodesNow() const {
  std::vector<TOrbExtTreeViewNode*> nodes;
  nodes.reserve(items_->nodes_.size());
  for (const auto& n : items_->nodes_) nodes.push_back(n.get());
  return nodes;
}

// Deselects the others first and selects p last, without ever deselecting p itself. Returns false
// when a handler freed p or the tree; the caller must then touch neither without a check of its
// own.
bool TOrbExtTreeView::SelectAlone(TOrbExtTreeViewNode* p) {
  QPointer<TOrbExtTreeView> self(this);  // a handler may free the tree: the walk ends there
  const uint64_t mark = FreeMark();
  for (auto* n : NodesNow())
    if (self && n != p && Held(n, mark)) n->SetSelected(false);
  if (!self || !Held(p, mark)) return false;
  p->SetSelected(true);
  return self && Held(p, mark);
}

void TOrbExtTreeView::SelectRange(TOrbExtTreeViewNode* a, TOrbExtTreeViewNode* p) {
  // The nodes between a and p, walking from a toward p in display order, taken before any
  // handler runs: a handler that frees some of them leaves the others to be selected.
  std::vector<TOrbExtTreeViewNode*> between;
  if (a != p) {
    // The row positions give the direction of the walk. With a on row 5 and p on row 2 it goes
    // upwards and collects rows 4 and 3; the ends are left out and selected separately below.
    const bool down = GetItemPosition(a) <= GetItemPosition(p);
    for (auto* n = down ? a->GetNextVisible() : a->GetPrevVisible(); n && n != p;
         n = down ? n->GetNextVisible() : n->GetPrevVisible())
      between.push_back(n);
  }
  QPointer<TOrbExtTreeView> self(this);  // a handler may free the tree: the walk ends there
  const uint64_t mark = FreeMark();
  for (auto* n : NodesNow())
    if (self && Held(n, mark)) n->SetSelected(false);
  // The ends are selected before the rows between them. When a and p are the same node, between is
  // empty and just that node ends up selected.
  if (self && Held(a, mark)) a->SetSelected(true);
  if (self && Held(p, mark)) p->SetSelected(true);
  for (auto* n : between)
    if (self && Held(n, mark)) n->SetSelected(true);
}

void TOrbExtTreeView::MouseMove(vcl::TShiftState shift, int cx, int y) {
  if (dragging_) {
    // While a drag runs the moves go to the drag alone, as drag-over reports.
    inMove_ = true;
    QPointer<TOrbExtTreeView> self(this);
    DragMoveTo(cx, y);
    if (self) inMove_ = false;
    return;
  }
  QPointer<TOrbExtTreeView> self(this);  // the handlers below may free the tree
  int x = MouseX(cx);
  inMove_ = true;
  int oldHot = hotSection_;
  inResizeZone_ = false;
  // During a resize the hot section is kept, even when the pointer strays from the header.
  if (resizingSection_ == -1) hotSection_ = -1;
  int hb = HeaderBand();
  if (resizingSection_ != -1) {
    // A column 100 wide, pressed at x = 98 and dragged to 130, becomes 132 before clamping. The
    // 64-bit sum keeps extreme positions from overflowing.
    int w = int(std::clamp<int64_t>(int64_t(resizeStartWidth_) + x - resizeStartX_, minSectionWidth_, kMaxSectionWidth));
    if (w != sections_.items[resizingSection_].Width) {
      SetSectionWidth(resizingSection_, w);
      // The scroll range is left as it is while the view is scrolled sideways and the sections
      // still reach past its right edge. With sections 500 wide, a scroll of 100 and a view of
      // 300, the remaining 400 exceed 300 and the update waits for MouseUp.
      if (!(hScroll_->isVisibleTo(this) && hScroll_->value() != 0 &&
            GetSectionsWidth() - hScroll_->value() > width()))
        ChangeScrollSize();
      if (OnSectionTrack) OnSectionTrack(this, resizingSection_, w, tsTrackMove);
      if (!self) return;
      Invalidate();
    }
    inResizeZone_ = true;
    HideHint();
  } else if (y < hb) {
    int left = 0, i = 0;
    for (; i < GetSectionsCount(); ++i) {
      // A pixel exactly on a border counts to the section on its left.
      if (x <= left + sections_.items[i].Width) break;
      left += sections_.items[i].Width;
    }
    hotSection_ = i;
    if (i < GetSectionsCount()) {
      int right = left + sections_.items[i].Width;
      // Either side of a border can be grabbed. The left edge of section 0 is excluded, as no
      // section lies before it to be sized.
      bool nearLeft = x - left <= kResizeZone && !(i == 0 && x <= kResizeZone);
      bool nearRight = right - x <= kResizeZone;
      inResizeZone_ = nearLeft || nearRight;
    }
    hotNode_ = -1;
    Invalidate();
    if (OnHeaderMouseMove) OnHeaderMouseMove(this, shift, x, y);
    if (!self) return;
    HideHint();
  } else if (TOrbExtTreeViewNode* p = GetItemAt(x, y - hb)) {
    int c = GetColumn(x);
    QString hint;
    int rowTop = GetItemPosition(p);
    if (c == 0) {
      int tx = GetItemOffSet(p, 0);
      // A hint is offered only for text that the section cuts off. Text starting at 40 and 70 wide
      // ends at 110, past the limit of 98 in a section 100 wide.
      if (x >= tx && x <= GetSectionWidth(0) && tx + TextWidthOf(p, p->Text()) > GetSectionWidth(0) - 2) {
        hint = p->Text();
        hintPoint_ = {tx - 5, rowTop + 1 + hb};
      }
    } else if (c > 0 && p->SubItems()->Count() >= c) {
      TOrbExtTreeSubItem* cell = p->SubItems()->GetSubItem(c - 1);
      int start = 0;
      for (int i = 0; i < c; ++i) start += sections_.items[i].Width;
      int end = start + sections_.items[c].Width;
      int x0 = start + kMargin + 1;
      int img = p->Selected() ? cell->SelectedIndex() : cell->ImageIndex();
      if (images_ && img >= 0) x0 += images_->Width() + kMargin;
      if (x >= x0 && x <= end && x0 + TextWidthOf(p, cell->Text()) > end - 2) {
        hint = cell->Text();
        hintPoint_ = {x0 - 5, rowTop + 1 + hb};
      }
    }
    // Moves within one cell must not restart the hint timer. Entering another cell or row rearms
    // it, and arming the timer clears the flag. The comparison needs the old hintCell_ and
    // hotNode_, so both are updated only afterwards.
    if (!hintRearm_) hintRearm_ = c != hintCell_ || p->GetAbsoluteIndex() != hotNode_;
    if (hintRearm_) HideHint();
    if (!hint.isEmpty() && hintRearm_) {
      hintText_ = hint;
      SetTimerEvent(teHintShow);
      hintRearm_ = false;
    }
    hintCell_ = c;
    if (p->GetAbsoluteIndex() != hotNode_) {
      hotNode_ = p->GetAbsoluteIndex();
      Invalidate();
    }
  } else {
    HideHint();
    hotNode_ = -1;
    Invalidate();
  }
  THeaderSections::FollowBorderCursor(*this, inResizeZone_, savedCursor_);
  if (oldHot != hotSection_) Invalidate();
  // A drag starts once the pointer is more than 3 pixels from the press point on either axis.
  // After a press at (50, 40), a move to (53, 40) is still a click and (54, 40) begins the drag.
  if (leftPress_ && DragMode == TDragMode::dmAutomatic && !dragging_ &&
      (std::abs(x - pressPoint_.X) > 3 || std::abs(y - pressPoint_.Y) > 3)) {
    BeginAutoDrag(cx, y);
    DragMoveTo(cx, y);  // the drag enters the tree it starts in
    if (self) inMove_ = false;
    return;
  }
  if (y >= hb && OnMouseMove) OnMouseMove(this, shift, x, y - hb);
  if (self) inMove_ = false;
}

// Finishes what the press began, in the order pending edit, resize, pressed section, drag.
// OnMouseUp comes last and only below the header.
void TOrbExtTreeView::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int cx, int y) {
  if (inMove_) return;
  QPointer<TOrbExtTreeView> self(this);  // the handlers below may free the tree
  int x = MouseX(cx);
  // Kept for DblClick, which receives no position of its own.
  releasePoint_ = {x, y};
  leftPress_ = false;
  int hb = HeaderBand();
  if (y < hb && OnHeaderMouseUp) OnHeaderMouseUp(this, button, shift, x, y);
  if (!self) return;
  if (editPending_ && GetSelected()) {
    editPending_ = false;
    StartEditing(GetSelected());
    if (!self) return;
  }
  bool ended = false;
  if (resizingSection_ != -1) {
    ChangeScrollSize();
    const int section = resizingSection_;
    // Cleared before the handler runs, so that a handler reaching back into the tree finds the
    // resize already over.
    resizingSection_ = -1;
    if (OnSectionTrack) OnSectionTrack(this, section, sections_.items[section].Width, tsTrackEnd);
    if (!self) return;
    clickedSection_ = -1;  // no section click after a resize
    ended = true;
  }
  if (pressedSection_ != -1) {
    pressedSection_ = -1;
    ended = true;
  }
  if (ended) Invalidate();
  if (dragging_) {
    EndAutoDrag(cx, y);
    if (!self) return;
  }
  if (y >= hb && OnMouseUp) OnMouseUp(this, button, shift, x, y - hb);
}

// Reports either a section click or a tree click. MouseDown chose which by setting clickedSection_
// on a header press, and it is used up here.
void TOrbExtTreeView::Click() {
  if (clickedSection_ != -1) {
    const int section = clickedSection_;
    clickedSection_ = -1;  // before the handler, which may free the tree
    if (resizingSection_ == -1 && OnSectionClick) OnSectionClick(this, section);
    return;
  }
  if (OnClick) OnClick(this);
}

// On a column border this fits the column to its contents; on a node's text it toggles the
// expansion. OnDblClick follows if the tree still exists.
void TOrbExtTreeView::DblClick() {
  QPointer<TOrbExtTreeView> self(this);  // the handlers below may free the tree
  if (hotSection_ != -1 && OnSectionDblClick) OnSectionDblClick(this, hotSection_);
  if (!self) return;
  if (inResizeZone_ && hotSection_ != -1) {
    int section = 0, right = 0;
    for (int i = 0; i < GetSectionsCount(); ++i) {
      right += sections_.items[i].Width;
      // Finds the border that was pressed by summing widths. With widths of 100 and 80 and a press
      // at 181, the border at 100 is too far away and the one at 180 picks section 1.
      if (std::abs(right - resizeStartX_) <= kResizeZone + 2) {
        section = i;
        break;
      }
    }
    // The new width is the widest content among the rows walked, and never less than the minimum
    // section width.
    int need = minSectionWidth_;
    for (auto* n = GetFirstVisibleNode(); n && GetItemPosition(n) < GetClientHeight(); n = n->GetNextVisible()) {
      if (section == 0) {
        need = std::max(need, GetItemOffSet(n, 0) + kMargin + TextWidthOf(n, n->Text()));
      } else if (n->SubItems()->Count() >= section) {
        TOrbExtTreeSubItem* cell = n->SubItems()->GetSubItem(section - 1);
        int w = TextWidthOf(n, cell->Text()) + 2 * kMargin;
        int img = n->Selected() ? cell->SelectedIndex() : cell->ImageIndex();
        if (images_ && img != -1) w += images_->Width() + kMargin;
        need = std::max(need, w);
      }
    }
    SetSectionWidth(section, need);
    ChangeScrollSize();
    Invalidate();
    MouseMove(0, 0, 0);
    if (!self) return;
  }
  // The last release point: that of the first click of the two.
  int hb = HeaderBand();
  int x = releasePoint_.X, y = releasePoint_.Y;
  if (y >= hb) {
    if (TOrbExtTreeViewNode* n = GetItemAt(x, y - hb)) {
      int tx = GetItemOffSet(n, 0);
      if (x >= tx && x <= tx + TextWidthOf(n, n->Text())) n->SetExpanded(!n->Expanded());
      if (!self) return;
    }
  }
  if (OnDblClick) OnDblClick(this);
}

bool TOrbExtTreeView::DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) {
  // The wheel does not scroll while the editor is open, so the editor stays over its row.
  if (vScroll_->isVisibleTo(this) && !editor_->isVisible()) {
    int lines = QApplication::wheelScrollLines();
    if (lines <= 0) lines = 3;
    // A positive delta scrolls towards the top: 3 lines of 20 pixels move the bar by -60.
    ScrollBy(vScroll_, wheelDelta > 0 ? -lines * itemHeight_ : lines * itemHeight_);
  }
  // The base class still sees the wheel event, but the result is true whatever it returns.
  return skin::TspSkinCustomControl::DoMouseWheel(shift, wheelDelta, mousePos) || true;
}

void TOrbExtTreeView::DoContextPopup(vcl::TPoint mousePos, bool& handled) {
  // VCL passes -1 for a menu opened from the keyboard, so that value is not taken for a point in
  // the header.
  if (mousePos.Y != -1 && mousePos.Y < HeaderBand()) {
    handled = true;  // no menu in the header
    return;
  }
  skin::TspSkinCustomControl::DoContextPopup(mousePos, handled);
}

void TOrbExtTreeView::MouseLeave() {
  // The hint window appearing over the row under the pointer is no leaving.
  if (hintWindow_->Showing() && rect().contains(mapFromGlobal(QCursor::pos()))) return;
  skin::TspSkinCustomControl::MouseLeave();
  hotSection_ = -1;
  hotNode_ = -1;
  // Without this flag MouseMove starts no drag until the next left press.
  leftPress_ = false;
  hintCell_ = -1;
  HideHint();
  timer_.stop();
  Invalidate();
}

// Ctrl only scrolls, Shift grows or shrinks a multiple selection from the anchor, and a plain key
// moves the selection by one visible row. With nothing selected, the first node is taken.
void TOrbExtTreeView::KeyUpDown(bool down, vcl::TShiftState shift) {
  if (shift & vcl::ssCtrl) {
    if (vScroll_->isVisibleTo(this)) ScrollBy(vScroll_, down ? itemHeight_ : -itemHeight_);
    return;
  }
  TOrbExtTreeViewNode* p = nullptr;
  TOrbExtTreeViewNode* sel = GetSelected();
  // OnChangeSelected may free nodes, p among them, or the tree.
  QPointer<TOrbExtTreeView> self(this);
  const uint64_t mark = FreeMark();
  if ((shift & vcl::ssShift) && multiSelect_ && sel) {
    p = anchor_ && anchor_->GetVisible() ? anchor_ : sel;
    TOrbExtTreeViewNode* above = p->GetPrevVisible();
    TOrbExtTreeViewNode* below = p->GetNextVisible();
    bool downward;
    if (down && !above) downward = true;
    else if (!down && !below) downward = false;
    else downward = (down && !above->Selected()) || (!down && below && below->Selected());
    if (downward) {
      while (p && p->Selected()) p = p->GetNextVisible();
    } else {
      while (p && p->Selected()) p = p->GetPrevVisible();
    }
    // Here p is the first unselected node past the block's far end, or null when the block reaches
    // the end of the tree. A key pointing away from the anchor selects p; one pointing back
    // deselects the block's last node. For rows 3 to 5 with the anchor on 3, Down selects 6 and Up
    // deselects 5.
    if (down == downward) {
      if (p) p->SetSelected(true);
    } else if (down) {
      // Shrink at the top end: deselect the node below p (the first root for the end).
      TOrbExtTreeViewNode* n = p ? p->GetNextVisible() : items_->GetFirstNode();
      if (n) n->SetSelected(false);
    } else {
      TOrbExtTreeViewNode* n = nullptr;
      if (p) n = p->GetPrevVisible();
      else for (auto* v = items_->GetFirstNode(); v; v = v->GetNextVisible()) n = v;
      if (n) n->SetSelected(false);
    }
  } else if (sel) {
    // The anchor leads whether or not it is still selected (a Ctrl press may have deselected it).
    p = anchor_ && anchor_->GetVisible() ? anchor_ : sel;
    // At the first or last visible node there is no neighbour, so p stays where it is.
    if (auto* q = down ? p->GetNextVisible() : p->GetPrevVisible()) p = q;
    if (!SelectAlone(p)) return;
    if (multiSelect_) anchor_ = p;
  } else {
    p = items_->GetFirstNode();
    if (p) p->SetSelected(true);
  }
  if (!self || !Held(p, mark)) return;
  // After a shrink p is an unselected node next to the block, so the scroll allows for rows around
  // it: three rows when moving down, one less when moving up.
  int b = GetItemPosition(p) + (p->Selected() ? RowHeight(p) : (down ? 3 * itemHeight_ : -itemHeight_));
  if (b > GetClientHeight()) ScrollBy(vScroll_, b - GetClientHeight());
  // Measured again because the scroll above may have moved the row. For an unselected p, the row
  // height taken off below brings the row above it into view as well.
  b = GetItemPosition(p) + (p->Selected() ? RowHeight(p) : 0);
  int h = RowHeight(p);
  if (b - h < 0) ScrollBy(vScroll_, b - h);
}

void TOrbExtTreeView::KeyDown(vcl::Word& key, vcl::TShiftState shift) {
  QPointer<TOrbExtTreeView> self(this);  // the handlers below may free the tree
  bool own = true;
  switch (key) {
    case vcl::VK_SPACE:
      if (showCheckBoxes_ && GetSelected()) {
        // The new state comes from the one node GetSelected() returns and goes to the whole
        // selection, so a mixed selection ends up uniform instead of each node being flipped.
        TOrbCheckState s = GetSelected()->Checked() == chkChecked ? chkUnchecked : chkChecked;
        std::vector<TOrbExtTreeViewNode*> list;
        GetSelections(list);
        // The notices of the state changes may free nodes of the list.
        const uint64_t mark = FreeMark();
        for (auto* n : list)
          if (self && Held(n, mark)) n->SetChecked(s);
      }
      break;
    case vcl::VK_LEFT:
    case vcl::VK_RIGHT: {
      std::vector<TOrbExtTreeViewNode*> list;
      GetSelections(list);
      // The expansion handlers may free nodes of the list (a collapse its children, say).
      const uint64_t mark = FreeMark();
      for (auto* n : list)
        if (self && Held(n, mark)) n->SetExpanded(key == vcl::VK_RIGHT);
      break;
    }
    case vcl::VK_UP:
    case vcl::VK_DOWN:
      if (items_->GetItemsCount() > 0) KeyUpDown(key == vcl::VK_DOWN, shift);
      break;
    case 'A':
      if ((shift & vcl::ssCtrl) && multiSelect_) {
        const uint64_t mark = FreeMark();
        for (auto* n : NodesNow())
          if (self && Held(n, mark)) n->SetSelected(true);
        if (self) Invalidate();
      }
      break;
    case vcl::VK_F1 + 1:  // F2
      if (!readOnly_ && GetSelected()) StartEditing(GetSelected());
      break;
    default:
      own = false;
  }
  if (!self) return;
  // The handler gets the key before it is zeroed below, so it also hears of the keys the tree uses
  // itself.
  if (OnWMChar) OnWMChar(this, key);
  if (!self) return;
  if (own) {
    Invalidate();
    // A zeroed key marks it as used, and the base class is not called for it.
    key = 0;
    return;
  }
  skin::TspSkinCustomControl::KeyDown(key, shift);
}

}  // namespace orb
