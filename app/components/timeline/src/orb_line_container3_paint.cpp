/*
 * Keeps the track rows in an offscreen buffer and lays the changing parts, such as drag frames,
 * guide lines and the move cursor, over a copy of it at each paint. RedrawLines only raises a flag
 * and invalidates; Paint then decides whether BuildItemBuffer has to run. An open update bracket
 * keeps the old buffer on screen. The move cursor holds one such bracket itself, which
 * RedrawOutsideMoveCursor closes for the length of a redraw. Draw handlers may free the timeline,
 * hence the checks after calls that reach them.
 */
#include <algorithm>

#include <QPointer>

#include "timeline/orb_line_container3.h"

namespace orb::tl {

void TOrbLineContainer3::RedrawLines(bool full) {
  // A call can raise this flag but not lower it: passing false later does not cancel a full redraw
  // that is still waiting for BuildItemBuffer.
  if (full) needFull_ = true;
  Invalidate();
}

void TOrbLineContainer3::InvalidateTL(bool withClips) {
  for (TOrbBaseLine3* it : Param.Items) {
    it->NeedRedraw = true;
    if (withClips)
      if (auto* t = dynamic_cast<TOrbLine3*>(it))
        for (auto& c : t->Selections) c->NeedRedraw = true;
  }
  RedrawLines(true);
}

void TOrbLineContainer3::Zoom(bool full) {
  // Remembered first because EndMoveCursor clears it; the mode is reopened after the rows have
  // zoomed only if it was on before.
  const bool mode = moveCursorMode_;
  if (mode) EndMoveCursor();
  for (TOrbBaseLine3* it : Param.Items) it->Zoom();
  if (mode) BeginMoveCursor();
  RedrawLines(true);
  (void)full;
}

void TOrbLineContainer3::BeginMoveCursor() {
  moveCursorMode_ = true;
  // The bracket is opened once however often this is called, so a single EndMoveCursor closes it.
  if (!moveCursorActive_) {
    BeginUpdate();
    moveCursorActive_ = true;
  }
}

void TOrbLineContainer3::EndMoveCursor() {
  moveCursorMode_ = false;
  if (!moveCursorActive_) return;
  moveCursorActive_ = false;
  EndUpdate();
  // Other brackets are still open. The count is set to 1 so that EndUpdate acts as the outermost
  // close, the redraw is requested, and the old depth is put back: with 3 open it goes to 1,
  // closes, reopens, and returns to 3.
  if (updateCount_ > 0) {
    const int u = updateCount_;
    updateCount_ = 1;
    EndUpdate();
    RedrawLines(true);
    BeginUpdate();
    updateCount_ = u;
  }
  Invalidate();
}

void TOrbLineContainer3::RedrawOutsideMoveCursor(const std::function<void()>& redraw) {
  if (!moveCursorActive_) {
    redraw();
    return;
  }
  // Mode and count are saved because closing and reopening the move cursor changes both. The saved
  // count is written back at the end, so the redraw callback must leave its own brackets balanced.
  const bool mode = moveCursorMode_;
  const int count = updateCount_;
  moveCursorMode_ = true;
  updateCount_ = 1;
  EndMoveCursor();
  redraw();
  BeginMoveCursor();
  moveCursorMode_ = mode;
  updateCount_ = count;
}

void TOrbLineContainer3::DrawMoveCursor(double x) {
  // The position is stored only while the move cursor is active; the repaint is requested either
  // way.
  if (moveCursorActive_) moveCursorPos_ = x;
  Invalidate();
}

void TOrbLineContainer3::DrawDropRect(TOrbLine3* track, int start, int end) {
  // A missing, hidden or collapsed track switches the drop rectangle off instead of leaving the
  // previous one standing.
  if (track && track->IsLineVisible() && track->Expanded) {
    dropRectLine_ = track;
    dropStartPos_ = start;
    dropEndPos_ = end;
    dropRectActive_ = true;
  } else {
    dropRectLine_ = nullptr;
    dropRectActive_ = false;
  }
  Invalidate();
}

void TOrbLineContainer3::BuildItemBuffer() {
  // Both flags are cleared before the rows draw, so a redraw requested by a draw handler is kept
  // for the next paint.
  forceRedraw_ = false;
  needFull_ = false;
  itemBuffer_.SetSize(width(), height());
  TCanvas& c = itemBuffer_.Canvas();
  c.Font = Font;
  const TRect r{0, 0, width(), height()};
  if (!(Param.OnGetParametr && Param.OnGetParametr(ipDrawBackground, 0) != 0))
    FillOpaque(c, r, Color(icpBackground, 0, ColorChannelsChange(vcl::clBtnFace, -25)));
  DrawReadableAlignText(c, Caption(), r, &Font, textAlign_, skin::SkinColoursOf(SkinData()));
  // Rows that scroll never show above the fixed ones, not even where a fixed row leaves its
  // indent unpainted.
  const int fixedBottom = FixedBottom();
  const QPointer<TOrbLineContainer3> self(this);
  // Rows are drawn from last to first, so where two overlap the one with the lower index ends up
  // on top.
  for (int i = ItemCount() - 1; i >= 0; --i) {
    if (i >= ItemCount()) continue;  // a draw handler freed items: go on with what is left
    TOrbBaseLine3* it = Param.Items[i];
    if (it->DrawRect.Top > height() || it->DrawRect.Bottom < 0) continue;
    // A row narrower than the control is widened before it draws, so that it reaches the right
    // edge.
    if (it->DrawRect.Width() < width()) {
      TRect wr = it->DrawRect;
      wr.Right = width();
      it->SetDrawRect(wr, true);
    }
    const bool scrolls = fixedBottom > 0 && i >= fixedCount_;
    const int level = scrolls ? c.SaveDC() : 0;
    if (scrolls) c.IntersectClipRect({0, fixedBottom, width(), height()});
    it->Draw(&itemBuffer_);
    // This test must come before RestoreDC, because the canvas belongs to the buffer that was
    // freed with the timeline.
    if (!self) return;  // a draw handler freed the whole timeline
    if (scrolls) c.RestoreDC(level);
  }
}

void TOrbLineContainer3::Paint() {
  TCanvas& frame = Canvas();
  // With both scale positions equal there is no span to map onto pixels, so nothing is drawn, not
  // even the old buffer.
  if (Param.OnGetParametr && Q(ipScalePos, 1) == Q(ipScalePos, 0)) return;
  // Frozen holds even if the size changed or a full redraw is waiting. An empty buffer, a forced
  // redraw or the move-cursor mode lifts it.
  const bool frozen = updateCount_ > 0 && !itemBuffer_.Empty() && !forceRedraw_ && !moveCursorMode_;
  // The draw handlers may free the whole timeline: the paint ends there.
  const QPointer<TOrbLineContainer3> self(this);
  if (!frozen && (needFull_ || itemBuffer_.Width() != width() || itemBuffer_.Height() != height() ||
                  forceRedraw_))
    BuildItemBuffer();
  if (!self) return;
  // From here on everything goes onto the frame and not into the buffer, so moving a cursor or
  // drag frame needs no row to be redrawn.
  frame.Draw(0, 0, itemBuffer_.Image());
  if (dragState_ == 1000) DrawMoveLineRect(frame);
  else if (dragState_ == 1001 && draggedClip_) DrawMoveSelectionRect(frame, false);  // not once the clip is gone
  else if (dragState_ == 2)
    if (auto* t = dynamic_cast<TOrbLine3*>(pressedItem_); t && (t->MouseState == 3 || t->MouseState == 4) &&
                                                          t->HoverIndex() >= 0) {
      // The frame belongs on the pressed track itself, so it becomes the target, and force skips
      // the drop acceptance test.
      targetIndex_ = t->GlobalIndex;
      DrawMoveSelectionRect(frame, true);
    }
  if (!self) return;
  if (dropRectActive_) DrawDropSelectionRect(frame);
  if (!self) return;
  DrawOverlayLines(frame);
  if (moveCursorActive_) DrawMoveCursorLine(frame);
}

void TOrbLineContainer3::DrawOverlayLines(TCanvas& c) {
  const int hw = Param.HeadWidth, h = height();
  const int dash = Param.OnGetParametr ? Trunc(Q(ipScalePos, -1)) : 0;
  const TColor full = Color(icpFullLine, 0, vcl::clGreen);
  for (int i = 0; i < Markers.Count(); ++i) {
    // These markers hold pixels counted from the clip area, so only the head width is added: 30
    // with a head of 100 gives 130.
    const int x = Trunc(Markers.GetMarker(i)->Value() + hw);
    if (x >= hw) DrawDotVertLineRect(c, x, 0, h, dash, full);
  }
  if (!Param.OnGetParametr) return;
  if (Q(ipScalePos, -5) != 0) {
    const int n = Trunc(Q(ipScalePosCount, 0)) - 10;
    for (int k = 0; k < n; ++k) {
      if (Q(ipMarkerFullDraw, k) == 0) continue;
      const double v = Q(ipMarkerPos, k);
      // A negative marker position becomes -1 and fails the range test below, which runs before
      // the head width is added.
      const int x = v >= 0 ? Trunc(Q(ipPosToPixel, v)) : -1;
      if (x >= 0 && x <= width() - hw) DrawDotVertLineRect(c, hw + x, 0, h, dash, Color(icpMarker, k, vcl::clGreen));
    }
  }
  if (Q(ipCommand, 8) != 0) {
    const int x = Trunc(Q(ipScalePos, 6));
    // Only a line inside the clip area (no pixel sum past the int range for one far away).
    if (x >= 0 && x <= width() - hw) DrawDotVertLineRect(c, hw + x, 0, h, dash, Color(icpCursor, 0, vcl::clGreen));
  }
}

void TOrbLineContainer3::DrawMoveCursorLine(TCanvas& c) {
  const double x = moveCursorPos_;
  if (Param.OnGetParametr && x < Q(ipScalePos, 0)) return;
  const int px = Trunc(Q(ipPosToPixel, x) + Param.HeadWidth);
  if (px < Param.HeadWidth || px > width() + 1) return;
  const int dash = Param.OnGetParametr ? Trunc(Q(ipScalePos, -1)) : 0;
  DrawDotVertLineRect(c, px, 0, height(), dash, Color(icpMoveCursor, 0, vcl::clGreen));
}

void TOrbLineContainer3::DrawMoveLineRect(TCanvas& c) {
  if (!dragAccept_ || Param.Items.empty()) return;
  const TColor color = Color(icpMoveRect, 0, vcl::clBtnFace);
  // Past the last row the index is pulled back to the row count, and the bar straddles the bottom
  // of the last visible row: a bottom of 120 gives 119 to 121. Otherwise it straddles the target's
  // top.
  if (targetIndex_ >= ItemCount()) {
    targetIndex_ = ItemCount();
    const TOrbBaseLine3* last = GetPreviosVisibleItem(ItemCount());
    if (!last) return;
    FillOpaque(c, {last->DrawRect.Left, last->DrawRect.Bottom - 1, last->DrawRect.Right, last->DrawRect.Bottom + 1},
               color);
    return;
  }
  const TOrbBaseLine3* row = Item(targetIndex_);
  FillOpaque(c, {row->DrawRect.Left, row->DrawRect.Top - 1, row->DrawRect.Right, row->DrawRect.Top + 1}, color);
}

void TOrbLineContainer3::SetDragMarks(int left, int right) {
  // Unchanged marks return early, since this runs inside a paint and Clear and AddMarker each send
  // a change notice.
  if (Markers.Count() == 2 && Markers.GetMarker(0)->Value() == left && Markers.GetMarker(1)->Value() == right) return;
  Markers.Clear();
  Markers.AddMarker(left);
  Markers.AddMarker(right);
}

void TOrbLineContainer3::DrawMoveSelectionRect(TCanvas& c, bool force) {
  auto* t = dynamic_cast<TOrbLine3*>(Item(targetIndex_));
  if (!t || !(dragAccept_ || force)) {
    // Off a track, or refused there: the marks show where the dragged clip still stands.
    if (dragState_ != 0 && SelectSelection && draggedClip_)
      SetDragMarks(draggedClip_->DrawRect.Left, draggedClip_->DrawRect.Right);
    return;
  }
  const TColor color = Color(icpMoveRect, 0, vcl::clBtnShadow);
  const int hw = Param.HeadWidth;
  bool defaultDraw = true;
  if (moveMode_ == 2 && dragState_ == 1001) {
    // The sign picks the side and the size picks the clip, counted from 1: 3 means after clip 2,
    // -1 means before clip 0.
    const int k = insertIndex_;
    TOrbSelection3* s = t->GetSelection(k >= 1 ? k - 1 : -k - 1);
    if (!s) return;
    const int left = (k >= 1 ? s->DrawRect.Right : s->DrawRect.Left) + hw - 2;
    const TRect bar{left, t->DrawRect.Top, left + 4, t->DrawRect.Bottom};
    const QPointer<TOrbLineContainer3> self(this);
    if (OnDragRectDraw) OnDragRectDraw(Sender(), &c, bar, defaultDraw);
    if (!self || !defaultDraw) return;
    DrawFrameRect(c, color, true, bar);
    const int mid = (bar.Top + bar.Bottom) / 2;
    // Column heights run 4, 4, 2, 2, 0 away from the bar, forming an arrow that points at the clip
    // the insertion is tied to.
    for (int i = 0; i < 5; ++i) {
      const int x = k >= 1 ? bar.Left - 1 - i : bar.Right + i;
      FillOpaque(c, {x, mid - 2 + i / 2, x + 1, mid + 2 - i / 2}, color);
    }
    return;
  }
  TRect r{Trunc(Q(ipPosToPixel, Param.EditStartPos) + hw), t->DrawRect.Top + t->TopMargin,
          Trunc(Q(ipPosToPixel, Param.EditEndPos) + hw), t->DrawRect.Bottom - t->BottomMargin};
  const QPointer<TOrbLineContainer3> self(this);
  // The handler gets the rectangle before it is limited to the clip area, so its edges may lie far
  // outside the control.
  if (OnDragRectDraw) OnDragRectDraw(Sender(), &c, r, defaultDraw);
  if (!self) return;  // the handler freed the whole timeline
  // Drawn inside the clip area (no pixel sum past the int range for a far position).
  r.Left = std::clamp(r.Left, hw, std::max(hw, width() + 1));
  r.Right = std::clamp(r.Right, hw, std::max(hw, width() + 1));
  if (defaultDraw) DrawFrameRect(c, color, true, r);
  // The guide lines follow the rectangle's edges, here and on the ruler.
  if (dragState_ != 0 && FullSelBound()) SetDragMarks(r.Left - hw, r.Right - hw - 1);
}

void TOrbLineContainer3::DrawDropSelectionRect(TCanvas& c) {
  // Checked again at paint time, because the track may have been hidden or collapsed since
  // DrawDropRect accepted it.
  if (!dropRectLine_ || !dropRectLine_->Visible || !dropRectLine_->Expanded) return;
  const int hw = Param.HeadWidth;
  TRect r{Trunc(Q(ipPosToPixel, dropStartPos_) + hw), dropRectLine_->DrawRect.Top + dropRectLine_->TopMargin,
          Trunc(Q(ipPosToPixel, dropEndPos_) + hw), dropRectLine_->DrawRect.Bottom - dropRectLine_->BottomMargin};
  bool defaultDraw = true;
  const QPointer<TOrbLineContainer3> self(this);
  if (OnDropRectDraw) OnDropRectDraw(Sender(), &c, r, defaultDraw);
  if (!self || !defaultDraw) return;
  // Drawn inside the clip area: positions far outside it draw at its edge, no pixel sum past
  // the int range.
  r.Left = std::clamp(r.Left, hw, std::max(hw, width() + 1));
  r.Right = std::clamp(r.Right, hw, std::max(hw, width() + 1));
  DrawFrameRect(c, Color(icpMoveRect, 0, vcl::clBtnFace), true, r);
}

}  // namespace orb::tl
