/*
 * Turns mouse, key and drag-and-drop input on a timeline of tracks and groups into selection,
 * resizing, row moves and clip moves. A press finds its row through HitTest and sets dragState_;
 * the first move turns 1 into 1000 for a row drag or 4 into 1001 for a clip drag, and the release
 * commits the result and returns to 0. In between, targetIndex_, dropGroup_, dragAccept_,
 * moveMode_ and the Param edit positions hold the proposed drop. Callbacks may free a clip, a row
 * or the container, hence the many QPointer and Alive() checks after them.
 */
#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QToolTip>

#include "timeline/orb_cursors.h"
#include "timeline/orb_line_container3.h"

namespace orb::tl {

// ---- Hit test and selection --------------------------------------------------------------------------------

int TOrbLineContainer3::HitTest(int x, int y, int g) {
  // Result codes: 0 is outside the area that takes presses, 1 is not on this row, 2 the head, 3
  // the clip area, 7 the lower edge and 8 the splitter. A group row answers with the code of its
  // own HitTest. Callers go on to the next row after a 1.
  if (x < 2 || y < 2 || x > width() - 2 || y > height() - 2) return 0;
  TOrbBaseLine3* it = Item(g);
  if (!it || !ItemIsVisible(it) || !it->DrawRect.Contains({x, y})) return 1;
  // Tested before the row kind and the splitter, so the lower edge wins where the zones overlap.
  // With Bottom at 60 the strip begins at y 57.
  if (ResizeLine && y > it->DrawRect.Bottom - 4) return 7;
  if (it->Kind == 1) return it->HitTest({x, y}, nullptr);
  const int hw = Param.HeadWidth;
  // For a head 120 wide the splitter takes x from 113 to 123, reaching further into the head than
  // into the clip area.
  if ((Param.HeadStyle & 1) && hw - 8 < x && x < hw + 4) return 8;
  if (x < hw) return 2;
  return 3;
}

// Tracks one clip in SelectSelection and one row in ActivedLine. A null item goes the same way as
// a clip: the current clip and the active row are deselected, and OnSelectItem is told of the null
// item.
void TOrbLineContainer3::SelectItemInContainer(TObject*, TOrbDrawItem3* item) {
  // During a press or drag this mode switches the new item straight off again and leaves the
  // method before ActivedLine, SelectSelection or the handler come into play.
  if (MoveOnlySelectedObject && dragState_ != 0) {
    if (item) item->SetSelected(false);
    return;
  }
  auto* clip = dynamic_cast<TOrbSelection3*>(item);
  if (!item || clip) {
    if (SelectSelection && SelectSelection != clip) SelectSelection->SetSelected(false);
    if (clip) {
      auto* t = clip->Track();
      if (t) {
        // The track learns of its clip before it is selected. The row branch further down ends by
        // selecting the track's own SelectSelection, so a track chosen through one of its clips
        // comes up with that clip.
        t->SelectSelection = clip;
        if (!t->Selected) {
          SelectSelection = nullptr;
          // Selecting the track raises OnSelectItem for it, whose handler may free it.
          const auto clipAlive = clip->Alive();
          t->SetSelected(true);
          if (clipAlive.expired()) return;  // also when the handler freed the whole timeline
        }
      }
    } else if (ActivedLine) {
      const QPointer<TOrbLineContainer3> self(this);
      ActivedLine->SetSelected(false);
      if (!self) return;  // a handler of the change freed the whole timeline
    }
    SelectSelection = clip;
    if (OnSelectItem) OnSelectItem(Sender(), item);
    return;
  }
  auto* row = static_cast<TOrbBaseLine3*>(item);
  if (row == ActivedLine) return;
  // Each change below raises handlers that may free the whole timeline.
  const QPointer<TOrbLineContainer3> self(this);
  const auto rowAlive = row->Alive();
  if (ActivedLine) ActivedLine->SetSelected(false);
  if (!self || rowAlive.expired()) return;
  // The old clip is deselected but kept in mind: if it lies in the newly chosen row, it becomes
  // SelectSelection again after the handler has run.
  TOrbSelection3* aside = SelectSelection;
  const auto asideAlive = aside ? aside->Alive() : std::weak_ptr<const char>();
  if (SelectSelection) SelectSelection->SetSelected(false);
  if (!self || rowAlive.expired()) return;
  // Both fields are settled before the handler is called, so it finds the new row active and no
  // clip current.
  ActivedLine = row;
  SelectSelection = nullptr;
  // The handler may free the row, the clip set aside, or both.
  const auto alive = row->Alive();
  if (OnSelectItem) OnSelectItem(Sender(), item);
  if (alive.expired()) return;
  // The token is tested first because ParentItem can't be read from a clip the handler has
  // deleted.
  if (aside && !asideAlive.expired() && aside->ParentItem == row) SelectSelection = aside;
  if (auto* t = dynamic_cast<TOrbLine3*>(row); t && t->SelectSelection && !t->SelectSelection->Selected)
    t->SelectSelection->SetSelected(true);
}

// ---- Press -----------------------------------------------------------------------------------------------

void TOrbLineContainer3::MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  // The second press of a double click is left to DblClick. From here to the last line
  // inMouseDown_ is true, so a MouseMove that arrives while a handler runs goes no further than
  // the base class.
  if (updateCount_ > 0 || (s & vcl::ssDouble)) return;
  // Every handler below may free the whole timeline, this container with it: the press ends there.
  const QPointer<TOrbLineContainer3> self(this);
  inMouseDown_ = true;
  lastMouseX_ = x;
  lastMouseY_ = y;
  if (TabStop()) setFocus();
  TOrbDrawItem3* selected = nullptr;
  for (int g = 0; g < ItemCount(); ++g) {
    TOrbBaseLine3* row = Param.Items[g];
    if (!row->IsVisible()) continue;
    const int c = HitTest(x, y, g);
    // Just code 1 moves on to the next row. Every other code, 0 included, ends the search at this
    // row.
    if (c == 1) continue;
    if (c > 1 && c != 5) pressedItem_ = row;
    // hoverAccept_ is left over from the last hover move, where OnTryChangeCursor may have turned
    // it off, so a refusal there also blocks the drag here. The right button gives state 7, which
    // MouseMove does not turn into a drag.
    if (hoverAccept_ && (c == 2 || c == 4 || c == 6)) {
      dragState_ = b == vcl::TMouseButton::mbRight ? 7 : 1;
      targetIndex_ = g;
      selected = pressedItem_;
    } else if (c == 3) {
      targetIndex_ = g;
      auto* t = static_cast<TOrbLine3*>(row);
      const auto alive = t->Alive();
      const int e = t->MouseDown(b, s, x, y);
      if (!self) return;
      if (alive.expired()) {  // a handler of the press freed the track
        dragState_ = 0;
        selected = nullptr;
        break;
      }
      // A clip drag needs a clip index from the track and its MouseState at 2. The clip's edges
      // are copied into the edit positions, so the proposed place starts out as the present one.
      if (e >= 0 && t->MouseState == 2 && hoverAccept_ && t->GetSelection(e)) {
        draggedClip_ = t->GetSelection(e);
        Param.EditStartPos = draggedClip_->StartPos;
        Param.EditEndPos = draggedClip_->EndPos;
        dragState_ = 4;
        selected = draggedClip_;
      } else {
        // State 2 leaves the gesture to the track: MouseMove and MouseUp hand the following events
        // on to it. The track is selected unless its hovered clip lies under the pointer.
        dragState_ = 2;
        selected = t;
        if (TOrbSelection3* h = t->GetSelection(t->HoverIndex())) {
          // Clip rectangles are compared with an x that starts at the right end of the head: with
          // a head of 120, a press at x 150 counts as 30.
          const int cx = x - Param.HeadWidth;
          if (h->DrawRect.Left <= cx && cx <= h->DrawRect.Right) selected = h;
        }
        draggedClip_ = t->HoverIndex() >= 0 && e >= 0 ? t->GetSelection(e) : nullptr;
      }
    } else if (hoverAccept_ && c == 7) {
      dragState_ = 5;
      selected = row;
    } else if (hoverAccept_ && c == 8) {
      dragState_ = 6;
      selected = row;
    } else if (c == 5) {
      // No case in MouseMove handles state 3, and the selecting step further down leaves it out,
      // so a press that folds or unfolds a group neither starts a drag nor selects the group.
      dragState_ = 3;
      selected = row;
      const auto alive = row->Alive();
      if (row->Enabled) CollapseExpand(g, !row->Expanded);
      if (!self) return;
      if (alive.expired()) selected = nullptr;  // a handler of the change freed the group
    }
    break;
  }
  // A disabled item may be pressed, and the handler still hears of it, but no drag can grow out of
  // the press.
  if (selected && !selected->Enabled) dragState_ = 0;
  // Held still beyond the rows, the mouse sends no moves, so a timer drives the scrolling in
  // OnTimer. It is started on the press, before the drag proper, and MouseUp stops it.
  if (ScrollBar && !ScrollBar->isHidden() && (dragState_ == 1 || dragState_ == 4)) {
    timer_.SetInterval(50);
    timer_.SetEnabled(true);
  }
  if (selected && selected->Enabled && dragState_ != 3 && dragState_ != 5) {
    // Selecting raises OnSelectItem, whose handler may free the item.
    const auto alive = selected->Alive();
    selected->SetSelected(true);
    if (!self) return;
    if (alive.expired()) selected = nullptr;
  }
  // The handlers get parent coordinates, so the container's own offset is added to the point.
  if (OnItemMouseDown) OnItemMouseDown(Sender(), b, s, x + this->x(), y + this->y(), selected);
  if (!self) return;
  skin::TspSkinCustomControl::MouseDown(b, s, x, y);
  if (!self) return;
  RedrawLines(true);
  inMouseDown_ = false;
}

// ---- Move ------------------------------------------------------------------------------------------------

bool TOrbLineContainer3::TrackTarget(int, int y) {
  // Moves targetIndex_ to the next eligible row when y has left the current target row, one such
  // step per call. Returns true whenever y is outside that row, even if no other row could be
  // taken and the target stays. The index may equal the row count, so it is clamped before it is
  // used to fetch a row.
  const int count = ItemCount();
  const int t = std::min(targetIndex_, count - 1);
  TOrbBaseLine3* row = Item(t);
  if (!row) return false;
  // Groups qualify when Visible is set; tracks must also be visible in the layout and expanded.
  // Hidden tracks of a folded group are skipped this way.
  auto eligible = [this](int i) {
    TOrbBaseLine3* e = Item(i);
    return e && e->Visible && (e->Kind == 1 || (ItemIsVisible(e) && e->Expanded));
  };
  if (y < row->DrawRect.Top) {
    int i = t - 1;
    while (i >= 0 && !eligible(i)) --i;
    targetIndex_ = i >= 0 ? i : t;
    return true;
  }
  if (y > row->DrawRect.Bottom) {
    int i = t + 1;
    while (i < count && !eligible(i)) ++i;
    // Below the last eligible row the target becomes the row count, meaning after the end,
    // provided the last row is visible. With five rows that is index 5, while the last row itself
    // is 4.
    targetIndex_ = i < count ? i : (Param.Items.back()->Visible ? count : t);
    return true;
  }
  return false;
}

bool TOrbLineContainer3::SelectGroupHeader(int d, int x, int y) {
  // Works out which group would receive the dragged track and moves the header highlight to it. A
  // dragged group gets no receiver, since groups are not put into groups here. The result is true
  // just when the receiver changes, which tells the caller to raise the drag event and repaint.
  if (pressedItem_ && pressedItem_->Kind == 1) return false;
  TOrbLineGroup3* candidate = nullptr;
  TOrbBaseLine3* row = Item(d);
  if (row && row->Kind == 1) {
    const int c = row->HitTest({x, y}, nullptr);
    // On a group row the pointer has to be on the parts with code 4 or 5; over a track, the
    // track's own group is taken, which may be null.
    if (c == 4 || c == 5) candidate = static_cast<TOrbLineGroup3*>(row);
  } else if (row) {
    candidate = static_cast<TOrbLine3*>(row)->Group;
  }
  if (candidate == dropGroup_) return false;
  if (dropGroup_) dropGroup_->SelectHeader(false);
  dropGroup_ = candidate;
  if (dropGroup_) dropGroup_->SelectHeader(true);
  return true;
}

void TOrbLineContainer3::RaiseMoveDrag() {
  // Acceptance starts as true for each event, so a refusal lasts until the next change of target
  // and a missing handler means yes.
  dragAccept_ = true;
  const int n = targetIndex_;
  if (auto* t = dynamic_cast<TOrbLine3*>(pressedItem_)) {
    if (OnMoveLineDrag) {
      const int g = dropGroup_ ? dropGroup_->GlobalIndex : -1;
      // The header and the first track both give position 0. With the header at 3, target 3 gives
      // 0, target 4 gives 0 and target 5 gives 1.
      const int inGroup = dropGroup_ ? n - g - (n > g ? 1 : 0) : -1;
      OnMoveLineDrag(Sender(), t, dropGroup_, GlobalIndexToLineIndex(n), inGroup, n, dragAccept_);
    }
  } else if (auto* g = dynamic_cast<TOrbLineGroup3*>(pressedItem_)) {
    if (OnMoveGroupDrag) OnMoveGroupDrag(Sender(), g, GlobalIndexToGroupIndex(n), n, dragAccept_);
  }
}

void TOrbLineContainer3::MouseMove(vcl::TShiftState s, int x, int y) {
  // Repeated positions are dropped, so a press followed by a move event at the same point does not
  // start a drag.
  if (updateCount_ > 0 || inMouseDown_ || (x == lastMouseX_ && y == lastMouseY_)) {
    skin::TspSkinCustomControl::MouseMove(s, x, y);
    return;
  }
  lastMouseX_ = x;
  lastMouseY_ = y;
  // Every handler below may free the whole timeline, this container with it: the move ends there.
  const QPointer<TOrbLineContainer3> self(this);
  // The first real move after a press on a head asks whether the drag may start. A refusal gives
  // state 8, which no case below handles, so the rest of the gesture does nothing until MouseUp.
  // An accepted drag goes on into case 1000 within this same call.
  if (dragState_ == 1) {
    bool accept = true;
    if (auto* t = dynamic_cast<TOrbLine3*>(pressedItem_); t && t->Enabled && OnStartLineDrag)
      OnStartLineDrag(Sender(), t, accept);
    if (!self) return;
    if (auto* g = dynamic_cast<TOrbLineGroup3*>(pressedItem_); g && g->Enabled && OnStartGroupDrag)
      OnStartGroupDrag(Sender(), g, accept);
    if (!self) return;
    dragState_ = accept && pressedItem_ && pressedItem_->Enabled ? 1000 : 8;
  }
  if (dragState_ == 4 && draggedClip_) {
    bool accept = true;
    if (OnStartSelDrag) OnStartSelDrag(Sender(), dynamic_cast<TOrbLine3*>(Item(targetIndex_)), draggedClip_, accept);
    if (!self) return;
    if (!draggedClip_) accept = false;  // the handler freed the clip (or its track)
    if (accept) {
      SetCursor(crTLCloseHand);
      const double t = Q(ipPixelToPos, x - Param.HeadWidth);
      // The offsets keep the clip at the same place under the mouse. A clip from 100 to 160
      // grabbed at 110 gives 10 and -50; with the mouse at 210, SendOnMoveSelection then proposes
      // 200 to 260.
      grabStartOffset_ = t - draggedClip_->StartPos;
      grabEndOffset_ = t - draggedClip_->EndPos;
      lastMoveX_ = x;
      dragState_ = 1001;
    } else {
      dragState_ = 8;
    }
  }
  switch (dragState_) {
    case 0: {
      // Permission is granted afresh on each hover move and then offered to the query handler;
      // MouseDown reads what remains.
      hoverAccept_ = true;
      int cursor = vcl::crDefault;
      TOrbDrawItem3* hover = nullptr;
      bool trackSets = false;
      for (int g = 0; g < ItemCount(); ++g) {
        TOrbBaseLine3* row = Param.Items[g];
        if (!row->IsVisible()) continue;
        const int c = HitTest(x, y, g);
        if (c == 1) continue;
        if (c == 0) break;
        hover = row;
        // The cursor query's handler may free the row or the whole timeline.
        const auto rowAlive = row->Alive();
        if (c == 8) {
          if (OnTryChangeCursor) OnTryChangeCursor(Sender(), row, 0, hoverAccept_);
          if (!self) return;
          if (hoverAccept_) cursor = crTLMoveH;
        } else if (c == 7) {
          if (OnTryChangeCursor) OnTryChangeCursor(Sender(), row, row->Kind == 0 ? 1 : 2, hoverAccept_);
          if (!self) return;
          if (hoverAccept_) cursor = crTLMoveV;
        } else if (c == 3) {
          auto* t = static_cast<TOrbLine3*>(row);
          // Copying the callback keeps the function object alive for the length of the track's
          // call.
          const TOrbTryChangeCursor query = OnTryChangeCursor;  // the handler may free this container's copy
          const int e = t->MouseMove(s, x, y, query, hoverAccept_);
          if (!self) return;
          if (!rowAlive.expired() && e >= 0) hover = t->GetSelection(e);
          trackSets = true;
        }
        if (rowAlive.expired()) hover = nullptr;
        break;
      }
      // Over a clip area the cursor is left to the track's MouseMove; setting one here would
      // overwrite its choice.
      if (!trackSets) SetCursor(cursor);
      // The hint is renewed on a change of item and not on each move, so a tooltip stays up while
      // the mouse wanders within one item.
      if (hover != hintItem_) {
        hintItem_ = hover;
        QToolTip::hideText();
        SetHint(hover && hover->Enabled && hover->ShowHint ? hover->Hint : QString());
      }
      if (hover && !hover->Enabled) SetCursor(vcl::crDefault);
      if (OnItemMouseMove) OnItemMouseMove(Sender(), s, x + this->x(), y + this->y(), hintItem_);
      if (!self) return;
      break;
    }
    case 5:
      ChangeSize(x, y);
      if (!self) return;
      LayoutChanged();
      break;
    case 1000: {
      // The order matters: the group is looked up from the target row that TrackTarget has just
      // settled. The |= below also makes sure SelectGroupHeader runs when the row has already
      // changed.
      bool changed = TrackTarget(x, y);
      SetCursor(crTLCloseHand);
      const int d = std::min(targetIndex_, ItemCount() - 1);
      changed |= SelectGroupHeader(d, x, y);
      if (changed) {
        RaiseMoveDrag();
        if (!self) return;
        Invalidate();
      }
      break;
    }
    case 1001:
      if (draggedClip_) {
        // Sideways movement counts as a change too, since it shifts the clip in time within the
        // same track.
        const bool changed = TrackTarget(x, y) || x != lastMoveX_;
        lastMoveX_ = x;
        // A clip has to land in an existing row, so the index after the end that TrackTarget can
        // give is pulled back to the last row.
        targetIndex_ = std::min(targetIndex_, ItemCount() - 1);
        if (changed && Item(targetIndex_) && Item(targetIndex_)->Kind == 0) {
          dragAccept_ = true;
          SendOnMoveSelection();
          if (!self) return;
        }
        if (changed) Invalidate();
      }
      break;
    case 6:
      SetLineHeadWidth(DragHeadWidth(x));
      if (!self) return;
      break;
    case 2:
      if (auto* t = dynamic_cast<TOrbLine3*>(pressedItem_)) {
        const TOrbTryChangeCursor query = OnTryChangeCursor;
        t->MouseMove(s, x, y, query, hoverAccept_);
        if (!self) return;
      }
      break;
    default:
      break;
  }
  skin::TspSkinCustomControl::MouseMove(s, x, y);
}

// The splitter follows the mouse, but only as far as its grab zone stays inside the area that
// takes presses (x from 2 to width - 2) and some clip area stays right of it.
int TOrbLineContainer3::DragHeadWidth(int x) const {
  // std::clamp needs its upper bound to be no less than the lower one. In a container too narrow
  // for both minimums, hi falls back to kMinHeadWidth and the head keeps that width.
  const int hi = std::max(kMinHeadWidth, width() - kMinClipWidth);
  return std::clamp(x, kMinHeadWidth, hi);
}

void TOrbLineContainer3::ChangeSize(int, int y) {
  // Stretches the pressed row down to the mouse. The limits are applied again after the handler,
  // because it receives h by reference and can answer with another height. With a minimum of 20
  // and the row's top at 100, y 130 gives 30 and y 105 gives 20.
  if (!pressedItem_) return;
  const int m = pressedItem_->Kind == 1 ? Param.GroupHeight : Param.LineHeight;
  long h = std::max(y - pressedItem_->DrawRect.Top, m);
  // Makes MouseUp report the final height through OnLineResize, once for the whole drag.
  resized_ = true;
  const QPointer<TOrbLineContainer3> self(this);
  if (OnLineResizeing) OnLineResizeing(Sender(), pressedItem_, h);
  if (!self || !pressedItem_) return;  // the handler freed the row (its deletion laid the rest out)
  if (h < m) h = m;
  if (h > kMaxRowHeight) h = kMaxRowHeight;  // a handler's answer past what the layout adds up
  pressedItem_->Height = int(h);
  TRect r = pressedItem_->DrawRect;
  r.Bottom = r.Top + int(h);
  pressedItem_->SetDrawRect(r, true);
  Relayout();
  RedrawLines(true);
}

void TOrbLineContainer3::OnTimer() {
  if (!ScrollBar || ScrollBar->isHidden()) return;
  // The pointer is asked for directly, since a timer tick carries no position and the mouse may be
  // standing still.
  const QPoint p = mapFromGlobal(QCursor::pos());
  const int fb = FixedBottom();
  TOrbBaseLine3* row = draggedClip_ ? static_cast<TOrbBaseLine3*>(draggedClip_->Track()) : pressedItem_;
  const int before = targetIndex_;
  // Scrolling back is held off for a dragged row among the first fixedCount_ ones. After each
  // scroll step the rows have shifted under the pointer, so the target is worked out anew.
  if (p.y() < fb && row && row->GlobalIndex >= fixedCount_) {
    ScrollBar->SetPosition(ScrollBar->Position() - ScrollBar->singleStep());
    TrackTarget(p.x(), p.y());
  } else if (p.y() > height()) {
    ScrollBar->SetPosition(ScrollBar->Position() + ScrollBar->singleStep());
    TrackTarget(p.x(), p.y());
  }
  // The drag events below are raised on a change of target row; a tick that finds the same target
  // ends here. In states 1 and 4, before the first move, no drag event is raised either.
  if (targetIndex_ == before) return;
  dragAccept_ = true;
  const QPointer<TOrbLineContainer3> self(this);
  if (dragState_ == 1001 && draggedClip_) {
    targetIndex_ = std::min(targetIndex_, ItemCount() - 1);
    if (auto* t = dynamic_cast<TOrbLine3*>(Item(targetIndex_))) {
      dragAccept_ = t->Enabled;
      if (dragAccept_) SendOnMoveSelection();
    }
  } else if (dragState_ == 1000) {
    RaiseMoveDrag();
  }
  if (self) Invalidate();  // unless a handler freed the whole timeline
}

// ---- Release -----------------------------------------------------------------------------------------------

void TOrbLineContainer3::MoveElement() {
  // Carries out the row drag that RaiseMoveDrag last announced, with layout updates bracketed. The
  // mouse methods return early or do nothing of their own while the bracket is open.
  BeginUpdate();
  const int count = ItemCount();
  if (auto* g = dynamic_cast<TOrbLineGroup3*>(pressedItem_)) {
    int target = targetIndex_;
    const bool capped = target > count - 1;
    target = std::min(target, count - 1);
    // 1 means move, -1 means the group stays but OnEndGroupDrag is still raised, and 0 means
    // nothing happens at all. A drop on a track of its own group gives -1, and a drop on a track
    // of the group directly after it gives 0, as the group already stands before that one. Tracks
    // of other groups stand for their group's header.
    int answer = 1;
    TOrbBaseLine3* row = Item(target);
    if (auto* t = dynamic_cast<TOrbLine3*>(row); t && t->Group) {
      if (t->Group == g) answer = -1;
      else if (t->Group->Index == g->Index + 1) answer = 0;
      else target = t->Group->GlobalIndex;
    }
    if (answer == 1 && target == g->GlobalIndex) answer = -1;
    // Moving down, the group first leaves the list and the rows behind it close up: from 1 to
    // target 5 it goes to 4. A target after the end was already lowered by the clamp, so it is not
    // reduced twice.
    if (answer == 1 && target > g->GlobalIndex && !capped) target -= 1;
    const int oldIndex = g->Index, oldGlobal = g->GlobalIndex;
    if (answer != 0) {
      // State 9 covers the move itself; the drag's own state is back before the handler runs.
      const int saved = dragState_;
      dragState_ = 9;
      if (answer == 1) MoveGroup(g, target);
      dragState_ = saved;
      const QPointer<TOrbLineContainer3> self(this);
      if (OnEndGroupDrag) OnEndGroupDrag(Sender(), g, oldIndex, oldGlobal);
      if (!self) return;  // the handler freed the whole timeline, its update bracket with it
    }
  } else if (auto* t = dynamic_cast<TOrbLine3*>(pressedItem_)) {
    int newIndex = targetIndex_;
    TOrbLineGroup3* group = dropGroup_;
    // Turns the row index into a position within the group: 0 on the header, the end for a folded
    // group, otherwise the distance behind the header. With the header at 3, target 6 gives 2; if
    // the track itself came from row 4 of that group, the correction below makes it 1.
    if (group) {
      const int gi = group->GlobalIndex;
      if (targetIndex_ == gi) newIndex = 0;
      else if (!group->Expanded) newIndex = group->LineCount;
      else newIndex = targetIndex_ - gi - 1;
      // Moved down inside its own group, the track leaves the group first, as it leaves the list
      // below: it lands where the band was drawn, above the target row.
      if (t->Group == group && group->Expanded && targetIndex_ != gi && targetIndex_ > t->GlobalIndex) newIndex -= 1;
    } else if (newIndex > t->GlobalIndex) {
      newIndex -= 1;  // the track leaves the list first
    }
    // Noted before MoveLine changes them, because OnEndLineDrag reports where the track came from.
    TOrbLineGroup3* oldGroup = t->Group;
    const int oldInGroup = t->GetIndexInGroup();
    const int saved = dragState_;
    dragState_ = 9;
    MoveLine(t, group, std::max(newIndex, 0));
    dragState_ = saved;
    const QPointer<TOrbLineContainer3> self(this);
    if (OnEndLineDrag) OnEndLineDrag(Sender(), t, oldGroup, oldInGroup);
    if (!self) return;  // the handler freed the whole timeline, its update bracket with it
  }
  EndUpdate();
}

void TOrbLineContainer3::MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (updateCount_ > 0) return;
  // With no last position, the first move after the release is handled even if it repeats the
  // release point.
  lastMouseX_ = lastMouseY_ = -1;
  timer_.SetEnabled(false);
  // Every handler below may free the whole timeline, this container with it: the release ends there.
  const QPointer<TOrbLineContainer3> self(this);
  if (dragState_ == 1000 && dragAccept_) {
    if (dropGroup_) dropGroup_->SelectHeader(false);
    MoveElement();
    if (!self) return;
    dropGroup_ = nullptr;
    SetCursor(vcl::crDefault);
  } else if (dragState_ == 1001 && draggedClip_) {
    auto* t = dynamic_cast<TOrbLine3*>(pressedItem_);
    // The source track finishes its own press first, then the clip is moved. When the drop is
    // refused, the track's hover index and MouseState are reset by hand instead, and the clip
    // stays where it was.
    if (dragAccept_) {
      if (t) t->MouseUp(b, s, x, y);
      if (!self) return;
      MoveSelection();
      if (!self) return;
    } else if (t) {
      t->SetHoverIndex(-1);
      t->MouseState = 0;
    }
    SetCursor(vcl::crDefault);
  } else if (dragState_ == 4 || dragState_ == 2) {
    if (auto* t = dynamic_cast<TOrbLine3*>(pressedItem_)) t->MouseUp(b, s, x, y);
    if (!self) return;
  }
  // Reports the item now under the pointer, which after a drop may differ from the pressed one.
  if (OnItemMouseUp) OnItemMouseUp(Sender(), b, s, x + this->x(), y + this->y(), GetObjectByCoordinate(x, y));
  if (!self) return;
  if (resized_) {
    resized_ = false;
    if (OnLineResize && pressedItem_) OnLineResize(Sender(), pressedItem_, pressedItem_->Height);
    if (!self) return;
  }
  // Common end of every gesture, also of one that was refused or did nothing: the drag pointers,
  // guide marks and edit positions are dropped so that the next press starts clean.
  draggedClip_ = nullptr;
  if (dropGroup_) dropGroup_->SelectHeader(false);
  dropGroup_ = nullptr;
  dragState_ = 0;
  Markers.Clear();
  Param.EditStartPos = Param.EditEndPos = -1;
  RedrawLines(true);
  if (!self) return;
  skin::TspSkinCustomControl::MouseUp(b, s, x, y);
}

void TOrbLineContainer3::DblClick() {
  if (updateCount_ > 0) return;
  const QPoint p = mapFromGlobal(QCursor::pos());
  TOrbBaseLine3* taken = nullptr;
  int code = 0;
  for (int g = 0; g < ItemCount(); ++g) {
    TOrbBaseLine3* row = Param.Items[g];
    if (!row->IsVisible()) continue;
    code = HitTest(p.x(), p.y(), g);
    // Unlike in MouseDown, code 0 does not end the loop here; it simply leaves taken null, and the
    // handler further down is then called without a row.
    if (code == 0 || code == 1) continue;
    // The track deals with double clicks in its clip area by itself; neither the row selection nor
    // Param.OnDblClick below is reached.
    if (code == 3) {
      static_cast<TOrbLine3*>(row)->DblClick({p.x(), p.y()});
      return;
    }
    taken = row;
    break;
  }
  // Code 5 is the folding spot of a group, already served by MouseDown, so it is neither selected
  // nor reported as a double click.
  if (taken && code != 5) {
    // Selecting raises OnSelectItem, whose handler may free the row: it is then not handed on.
    const auto alive = taken->Alive();
    const QPointer<TOrbLineContainer3> self(this);
    taken->SetSelected(true);
    if (!self) return;  // the handler freed the whole timeline
    if (alive.expired()) taken = nullptr;
  }
  // Ends whatever the press before the double click began, so the next move counts as hovering.
  dragState_ = 0;
  if (Param.OnDblClick && code != 5) Param.OnDblClick(Sender(), taken, code == 2 ? 1 : 0);
}

void TOrbLineContainer3::DoContextPopup(TPoint pos, bool& handled) {
  // A menu asked for from the keyboard passes (-1, -1); a mouse point moves down by the
  // container's top, into the timeline's client coordinates.
  TPoint p = pos;
  if (!(pos.X == -1 && pos.Y == -1)) p.Y += y();
  if (OnTimelineContextPopup) {
    OnTimelineContextPopup(this, p);
    handled = true;
  }
}

// ---- Drag and drop, keys and hints ---------------------------------------------------------------------

void TOrbLineContainer3::DragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(Sender(), source, x, y);
}

void TOrbLineContainer3::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  // Having a handler counts as consent, which the handler may withdraw; without one the drag is
  // refused.
  accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(Sender(), source, x, y, state, accept);
}

void TOrbLineContainer3::DoEndDrag(TObject* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(Sender(), target, x, y);
}

bool TOrbLineContainer3::WMChar(TMessage& msg) {
  if (OnWMChar) OnWMChar(Sender(), msg);
  // msg belongs to the caller, so its Result can still be read after the handler has freed this
  // container. A nonzero Result means the key was used.
  return msg.Result != 0;
}

void TOrbLineContainer3::CMHintShow(TOrbHintInfo& info) const {
  info.HintControl = Sender();
  info.HintData = hintItem_;
}

void TOrbLineContainer3::keyPressEvent(QKeyEvent* e) {
  TMessage msg{CN_KEYDOWN, vcl::QtKeyToVK(e->key(), e->modifiers()), 0, 0};
  const QPointer<TOrbLineContainer3> self(this);
  // A used key goes no further, and neither does one whose handler freed the container, since the
  // base class call would then run on a deleted object.
  if (WMChar(msg) || !self) {
    e->accept();
    return;
  }
  skin::TspSkinCustomControl::keyPressEvent(e);
}

void TOrbLineContainer3::dragEnterEvent(QDragEnterEvent* e) {
  bool accept = false;
  // Remembered for dragLeaveEvent, because Qt's leave event brings neither a source nor a
  // position.
  dragSource_ = e->source();
  DragOver(e->source(), e->position().toPoint().x(), e->position().toPoint().y(), dsDragEnter, accept);
  // The drag keeps reaching the container; whether it may drop is decided per move.
  e->acceptProposedAction();
  if (!accept) e->setDropAction(Qt::IgnoreAction);
}

void TOrbLineContainer3::dragMoveEvent(QDragMoveEvent* e) {
  bool accept = false;
  dragSource_ = e->source();
  DragOver(e->source(), e->position().toPoint().x(), e->position().toPoint().y(), dsDragMove, accept);
  if (accept) e->acceptProposedAction();
  else e->ignore();
}

void TOrbLineContainer3::dragLeaveEvent(QDragLeaveEvent* e) {
  bool accept = false;
  const QPoint p = mapFromGlobal(QCursor::pos());
  // The answer in accept is of no use once the drag has left; the call just lets the handler see
  // dsDragLeave, with the position taken from the cursor.
  DragOver(dragSource_.data(), p.x(), p.y(), dsDragLeave, accept);
  dragSource_ = nullptr;
  e->accept();
}

void TOrbLineContainer3::dropEvent(QDropEvent* e) {
  dragSource_ = nullptr;
  DragDrop(e->source(), e->position().toPoint().x(), e->position().toPoint().y());
  e->acceptProposedAction();
}

// ---- Clip moves ---------------------------------------------------------------------------------------------

void TOrbLineContainer3::SendOnMoveSelection() {
  // Computes the clip's proposed place from the last mouse x and the grab offsets, then passes it
  // through the bounds, the handler and CorrectSuperPos in that order. The outcome stays in the
  // Param edit positions, dragAccept_ and moveMode_, from which MouseUp and MoveSelection work.
  if (!draggedClip_) return;
  const double t = Q(ipPixelToPos, lastMoveX_ - Param.HeadWidth);
  const double len = draggedClip_->EndPos - draggedClip_->StartPos;
  Param.EditStartPos = t - grabStartOffset_;
  Param.EditEndPos = t - grabEndOffset_;
  const double minPos = Q(ipScalePos, 4), maxPos = Q(ipScalePos, 5);
  // Both edges shift together, so the length survives. With a lower bound of 0, a clip of length
  // 60 proposed at -5 becomes 0 to 60. The lower bound is tried first, and the upper one is not
  // looked at once it has applied.
  if (Param.EditStartPos < minPos && Param.UseLBoundWhenMoveSelection) {
    Param.EditStartPos = minPos;
    Param.EditEndPos = minPos + len;
  } else if (Param.UseRBoundWhenMoveSelection && Param.EditEndPos > maxPos) {
    Param.EditEndPos = maxPos;
    Param.EditStartPos = maxPos - len;
  }
  dragAccept_ = true;
  auto* target = dynamic_cast<TOrbLine3*>(Item(targetIndex_));
  if (!target || !target->Enabled) {
    dragAccept_ = false;
    return;
  }
  if (OnMoveSelDrag) {
    // The handler may free the clip (which forgets the dragged clip) or the target track.
    const auto targetAlive = target->Alive();
    const QPointer<TOrbLineContainer3> self(this);
    OnMoveSelDrag(Sender(), draggedClip_, target, Param.EditStartPos, Param.EditEndPos, dragAccept_);
    if (!self) return;  // the handler freed the whole timeline
    if (!draggedClip_ || targetAlive.expired()) {
      dragAccept_ = false;
      return;
    }
  }
  // Runs after the handler, so positions the handler has altered are also fitted into the target
  // track.
  if (dragAccept_)
    moveMode_ = CorrectSuperPos(Param.EditStartPos, Param.EditEndPos, Param.EditStartPos < draggedClip_->StartPos,
                                target, draggedClip_, -1);
}

int TOrbLineContainer3::CorrectSuperPos(double& start, double& end, bool movingLeft, TOrbBaseLine3* line,
                                        TOrbSelection3* clip, int g) {
  // Returns the move mode: 0 for no move, 1 for a place written back to start and end, 2 for an
  // insertion at insertIndex_.
  auto* t = dynamic_cast<TOrbLine3*>(line);
  if (!t) return 0;
  // Reordering within the clip's own track goes by index and leaves start and end alone. Inserting
  // directly behind itself changes nothing: for clip 2, an insertIndex_ of 3 gives 0.
  if (clip && clip->ParentItem == t && superposition_ == spInsertAndMove) {
    insertIndex_ = t->GetInsertSelectionIndex(lastMoveX_, draggedClip_ ? draggedClip_ : clip);
    return insertIndex_ - 1 == clip->Index ? 0 : 2;
  }
  // A given clip brings its own align group; g counts when there is no clip, as in the
  // DragSelection calls.
  return t->CorrectSuperPos(start, end, clip, 3, clip ? clip->AlignGroup : g, movingLeft) ? 1 : 0;
}

void TOrbLineContainer3::MoveSelection() {
  TOrbSelection3* clip = draggedClip_;
  // moveMode_ is the last verdict of CorrectSuperPos; 0 means no place was found or no move is
  // needed.
  if (!clip || moveMode_ == 0) return;
  targetIndex_ = std::min(targetIndex_, ItemCount() - 1);
  auto* target = dynamic_cast<TOrbLine3*>(Item(targetIndex_));
  if (!target) return;
  TOrbLine3* old = clip->Track();
  if (target == old && Param.EditStartPos == clip->StartPos && Param.EditEndPos == clip->EndPos) return;
  // DeleteSelectionInLine clears SelectSelection and draggedClip_ for a clip that goes, so the
  // flag is taken and the clip held in a local before it changes tracks.
  const bool wasSelected = SelectSelection == clip;
  if (target != old && old) {
    // The same object is inserted into the target next, so this removal has to leave it alive.
    old->DeleteSelection(clip->Index, false);
    target->InsertSelection(target->GetSelectionCount(), clip);
    if (wasSelected) SelectSelection = clip;
  }
  // An insertion passes the start under the mouse without the bounds applied earlier; an ordinary
  // move takes the corrected edit positions.
  if (moveMode_ == 2) {
    const double d = Q(ipPixelToPos, lastMoveX_ - Param.HeadWidth) - grabStartOffset_;
    target->SeparateContinualSelection(insertIndex_, clip, d, d);
  } else {
    clip->SetViewRect(Param.EditStartPos, Param.EditEndPos, true);
  }
  moveMode_ = 0;
  // Set before the track is selected, so that SelectItemInContainer finds this clip as the track's
  // own and selects it along with the track.
  target->SelectSelection = clip;
  if (target != old) {
    // Selecting the new track raises OnSelectItem, whose handler may free it, the clip or the
    // old track: the drop then ends here.
    const auto targetAlive = target->Alive(), clipAlive = clip->Alive();
    const auto oldAlive = old ? old->Alive() : std::weak_ptr<const char>();
    target->SetSelected(true);
    if (targetAlive.expired() || clipAlive.expired() || (old && oldAlive.expired())) return;  // or the timeline
  }
  target->IndexSelectionList();
  if (old) old->IndexSelectionList();
  // Redrawn before the application hears of the drop: its handler may delete the track or clip.
  target->RedrawMe();
  if (OnEndSelDrag) OnEndSelDrag(Sender(), target, clip, old);
}

// Moves a clip by index without a drag; its start and end are not touched here. Between tracks it
// is taken out and inserted, within one track it is reordered unless ReindexSelection is set.
void TOrbLineContainer3::MoveSelection(TOrbSelection3* clip, TOrbLine3* track, int index) {
  if (!clip || !track) return;
  TOrbLine3* old = clip->Track();
  const bool wasSelected = SelectSelection == clip;
  if (old != track) {
    if (old) old->DeleteSelection(clip->Index, false);
    track->InsertSelection(index, clip);
    if (clip->Selected && !track->Selected) clip->SetSelected(false);
  } else if (!track->ReindexSelection) {
    track->MoveSelection(clip->Index, index);
  }
  if (wasSelected) SelectSelection = clip;
  RedrawLines(true);
}

// ---- Snapping ------------------------------------------------------------------------------------------------

void TOrbLineContainer3::CheckAlign(double& p, double& q, int g, short type, bool startFirst, TOrbSelection3* clip) {
  // Snaps the start for type 1, the end for type 2 and either edge for type 3, where the other
  // edge follows at the whole-number length. From 10 to 50.6 the length is 40: a start snapped to
  // 12 gives an end of 52, an end snapped to 55 gives a start of 15.
  const double len = std::trunc(q - p);
  if ((!clip || clip->AlignGroup < 0) && g < 0) return;
  bool startSnapped = false, endSnapped = false;
  if (type == 1) {
    FindAlign(clip, p, false, g);
  } else if (type == 2) {
    // startFirst decides which edge is tried first for type 3; the second is tried only if the
    // first found nothing, so the two can't pull against each other.
    FindAlign(clip, p, true, g);
  } else if (startFirst) {
    startSnapped = FindAlign(clip, p, false, g);
    if (!startSnapped) endSnapped = FindAlign(clip, q, true, g);
  } else {
    endSnapped = FindAlign(clip, q, true, g);
    if (!endSnapped) startSnapped = FindAlign(clip, p, false, g);
  }
  if (type == 3) {
    if (startSnapped) q = p + len;
    else if (endSnapped) p = q - len;
  }
}

bool TOrbLineContainer3::FindAlign(TOrbSelection3* clip, double& pos, bool isEnd, int g) {
  const int w = Trunc(Q(ipDPixelToDPos, Q(ipCommand, 7)));
  if (g < 0 || w < 1) return true;
  // Other clips come before markers and markers before the cursor; the first hit ends the search
  // and later ones are not weighed against it.
  return FindAlignToSelection(clip, pos, isEnd, w, g) || FindAlignToMarker(pos, w) || FindAlignToCursor(pos, w);
}

bool TOrbLineContainer3::FindAlignToSelection(TOrbSelection3* clip, double& pos, bool isEnd, int w, int g) {
  // Holding Alt switches snapping off, here as for markers and the cursor.
  if ((AltKeyDown && AltKeyDown()) || w < 1) return false;
  for (TOrbBaseLine3* it : Param.Items) {
    auto* t = dynamic_cast<TOrbLine3*>(it);
    if (!t) continue;
    for (auto& c : t->Selections) {
      // The clip must not snap to itself. An AlignFilter of 0 offers a clip's edges to every
      // group, any other value just to the group with that number.
      if (c.get() == clip || (c->AlignFilter != 0 && c->AlignFilter != g)) continue;
      // The facing edge is tried first: a start looks for the other clip's end, which sets the two
      // side by side. The range excludes its limits, so with w 5 and an edge at 100 a position
      // must lie between 95 and 105. The first match in row order wins, not the nearest.
      const double first = isEnd ? c->StartPos : c->EndPos, second = isEnd ? c->EndPos : c->StartPos;
      for (double cand : {first, second})
        if (cand - w < pos && pos < cand + w) {
          pos = cand;
          return true;
        }
    }
  }
  return false;
}

bool TOrbLineContainer3::FindAlignToMarker(double& pos, int w) {
  if ((AltKeyDown && AltKeyDown()) || w < 1 || !Param.OnGetParametr) return false;
  const int n = Trunc(Q(ipScalePosCount, 0)) - 10;
  for (int i = 0; i < n; ++i) {
    const double m = Q(ipMarkerPos, i);
    // Markers with a negative position are passed over.
    if (m >= 0 && m - w < pos && pos < m + w) {
      pos = m;
      return true;
    }
  }
  return false;
}

bool TOrbLineContainer3::FindAlignToCursor(double& pos, int w) {
  if ((AltKeyDown && AltKeyDown()) || !Param.AlignToCursor || w <= 0 || !Param.OnGetParametr) return false;
  const double c = Q(ipScalePos, 8);
  if (c >= 0 && c - w < pos && pos < c + w) {
    pos = c;
    return true;
  }
  return false;
}

bool TOrbLineContainer3::DragSelection(TOrbDragDrop3& d) {
  // Places a clip of d.Length centred on the mouse: at position 100 with length 40 it is proposed
  // from 80 to 120. The row under the mouse becomes DropLine if CorrectSuperPos finds room,
  // otherwise DropLine is null and both positions are -1.
  const double t = Q(ipPixelToPos, double(d.X) - Param.HeadWidth);  // any X, without int overflow
  d.StartPos = t - d.Length * 0.5;
  d.EndPos = d.StartPos + d.Length;
  // Kept because CorrectSuperPos may shift StartPos for the drop track, while the second track
  // below starts from the unshifted place.
  const double centred = d.StartPos;
  for (int g = 0; g < ItemCount(); ++g) {
    TOrbBaseLine3* row = Param.Items[g];
    if (!row->IsVisible() || !row->Enabled) continue;
    const int c = HitTest(d.X, d.Y, g);
    if (c == 3) {
      if (CorrectSuperPos(d.StartPos, d.EndPos, true, row, nullptr, d.AlignGroup)) {
        d.DropLine = static_cast<TOrbLine3*>(row);
      } else {
        d.DropLine = nullptr;
        d.StartPos = d.EndPos = -1;
      }
      break;
    }
    if (c > 1) break;
  }
  if (!d.Line) return false;
  // d.Line is a second track with a place of its own. The result is true when it differs from
  // DropLine and has room; otherwise it is cleared along with its positions.
  if (d.Line != d.DropLine) {
    d.LineStartPos = centred;
    d.LineEndPos = centred + d.Length;
    if (CorrectSuperPos(d.LineStartPos, d.LineEndPos, true, d.Line, nullptr, d.AlignGroup)) return true;
  }
  d.Line = nullptr;
  d.LineStartPos = d.LineEndPos = -1;
  return false;
}

bool TOrbLineContainer3::DragSelection(double& start, double& end, TOrbLine3* line, int g) {
  return CorrectSuperPos(start, end, true, line, nullptr, g) != 0;
}

void TOrbLineContainer3::SelectionChangeing(TObject* s, TOrbTLSelChanging t, TOrbLine3* line, TOrbSelection3* clip,
                                            double& a, double& b, double& fi, double& fo) {
  // Lets the handler adjust the values first, so the guide marks below stand at what it answered
  // and not at what was asked.
  const auto alive = clip ? clip->Alive() : std::weak_ptr<const char>();
  const QPointer<TOrbLineContainer3> self(this);
  if (OnSelectionChangeing && line) OnSelectionChangeing(s, t, line, clip, a, b, fi, fo);
  if (!self || (clip && alive.expired())) return;  // the handler freed the clip (or the timeline): no guide marks
  if (!FullSelBound()) return;
  Markers.Clear();
  switch (t) {
    // 1 and 2 mark the clip's start and end. 3 and 4 mark a point inside it, fi to the right of
    // its left edge and fo to the left of its right edge.
    case 1: Markers.AddMarker(Trunc(Q(ipPosToPixel, a))); break;
    case 2: Markers.AddMarker(Trunc(Q(ipPosToPixel, b))); break;
    case 3:
      if (clip) Markers.AddMarker(clip->DrawRect.Left + Trunc(Q(ipDPosToDPixel, fi)));
      break;
    case 4:
      if (clip) Markers.AddMarker(clip->DrawRect.Right - Trunc(Q(ipDPosToDPixel, fo)));
      break;
    default: break;
  }
}

void TOrbLineContainer3::SelectionChange(TObject* s, TOrbTLSelChanging t, TOrbLine3* line, TOrbSelection3* clip,
                                         double a, double b, double fi, double fo) {
  // Guide marks belong to a change still in progress, so they go once the change made during a
  // drag is done.
  if (dragState_ != 0) Markers.Clear();
  if (OnSelectionChange) OnSelectionChange(s, t, line, clip, a, b, fi, fo);
}

void TOrbLineContainer3::DeleteSelectionInLine(TOrbSelection3* clip) {
  // Drops the container's pointers to a clip that is going away. Code elsewhere relies on this:
  // after a handler returns, a null draggedClip_ is how it learns that the dragged clip is gone.
  if (clip == SelectSelection) {
    // A clip drag that loses its selected clip falls back to state 2, so the remaining moves and
    // the release go to the pressed track.
    if (dragState_ == 4 || dragState_ == 1001) dragState_ = 2;
    SelectSelection = nullptr;
  }
  if (clip == draggedClip_) {
    // The guide lines stood at the edges of the clip that goes.
    draggedClip_ = nullptr;
    Markers.Clear();
  }
  // CMHintShow hands this pointer out and MouseMove passes it to OnItemMouseMove, so it must not
  // outlast the clip.
  if (clip == hintItem_) hintItem_ = nullptr;
}

}  // namespace orb::tl
