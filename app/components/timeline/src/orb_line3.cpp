/*
 * Runs one track of a timeline: it owns the track's clips, lays them out, turns mouse input into
 * edge drags and paints the row. Clips work in track coordinates, with x counted from the right
 * edge of the header and y from the top of the track, so mouse input is shifted before it reaches
 * them. A hover in MouseMove decides whether a press is accepted, MouseDown turns the hit code
 * into MouseState, and later moves and MouseUp act on that state and on EditIndex. Handlers may
 * free a clip or the track during a call, so the mouse and paint paths hold Alive tokens and stop
 * once these expire.
 */
#include <algorithm>
#include <cmath>

#include "timeline/orb_cursors.h"
#include "timeline/orb_timeline_items.h"

namespace orb::tl {

TOrbLine3::TOrbLine3() {
  Kind = 0;
  Selected = false;
  PaintRect = {};
  SkinName = QStringLiteral("OrbLine");
  SetHeightParagraph();
}

// The callbacks and links are cut first, so removing the clips cannot ask for a redraw of a track
// that is going away.
TOrbLine3::~TOrbLine3() {
  OnRedraw = nullptr;
  SelectSelection = nullptr;
  Group = nullptr;
  // Going from the back keeps the remaining indices valid, and the handler gets each clip while
  // the list still owns it.
  for (int i = GetSelectionCount() - 1; i >= 0; --i) {
    if (OnDeleteSelection) OnDeleteSelection(Selections[i].get());
    Selections.pop_back();
  }
  ClearControls(true);
}

// ---- Clips ------------------------------------------------------------------------------------------------

TOrbSelection3* TOrbLine3::GetSelection(int i) const {
  return i >= 0 && i < GetSelectionCount() ? Selections[i].get() : nullptr;
}

void TOrbLine3::SetSelectionProperty(TOrbSelection3* clip) {
  clip->Param = Param;
  clip->TLTextAlign = TLTextAlign;
  clip->SetEnabled(Enabled);
  clip->Visible = Visible;
  clip->Transparency = Transparency;
  clip->SetShowHint(ShowHint);
  clip->SetEvents();
  clip->GetSkinData();
}

// The lambdas look up the track's handlers when they fire, so a handler assigned to the track
// later is still reached. The "changeing" relay passes its values by reference, which lets the
// outer handler alter them for the clip.
void TOrbLine3::SetSelectionEvent(TOrbSelection3* clip) {
  clip->OnRedraw = [this](TOrbDrawItem3*) { RedrawMe(); };
  // Goes through SelectionChange rather than straight to the outer handler, so that the list can
  // be put in order first.
  clip->OnSelectionChange = [this](TObject* s, TOrbTLSelChanging t, TOrbLine3* l, TOrbSelection3* c, double a, double b,
                                   double fi, double fo) { SelectionChange(s, t, l, c, a, b, fi, fo); };
  clip->OnSelectionChangeing = [this](TObject* s, TOrbTLSelChanging t, TOrbLine3* l, TOrbSelection3* c, double& a,
                                      double& b, double& fi, double& fo) {
    if (OnSelectionChangeing) OnSelectionChangeing(s, t, l, c, a, b, fi, fo);
  };
  clip->OnAddEnvelopePoint = RelayEnvPointEvent(this, &TOrbLine3::OnAddEnvelopePoint);
  clip->OnDeleteEnvelopePoint = RelayEnvPointEvent(this, &TOrbLine3::OnDeleteEnvelopePoint);
  clip->OnChangeEnvelopePoint = RelayEnvPointEvent(this, &TOrbLine3::OnChangeEnvelopePoint);
  clip->SetEvents();
}

// Makes an empty clip that has no width yet. The track owns it through InsertSelection; the
// returned pointer is only for the caller to fill it in.
TOrbSelection3* TOrbLine3::InsertSimpleSelection(int i) {
  auto* clip = new TOrbSelection3;
  // One pixel past the last clip in the list: if that ends at 120, the new one gets Left and Right
  // 121. In an empty track it starts at 0.
  const int left = Selections.empty() ? 0 : Selections.back()->DrawRect.Right + 1;
  clip->ParentItem = this;
  SetSelectionProperty(clip);
  clip->DrawRect = {left, TopMargin, left, Height - BottomMargin};
  clip->PaintRect = clip->DrawRect;
  clip->Height = clip->DrawRect.Height();
  InsertSelection(i, clip);
  return clip;
}

// Takes ownership of the clip. Null is ignored and an index out of range is clamped, so too large
// a value appends.
void TOrbLine3::InsertSelection(int i, TOrbSelection3* clip) {
  if (!clip) return;
  i = std::clamp(i, 0, GetSelectionCount());
  Selections.emplace(Selections.begin() + i, clip);
  // Keeps EditIndex on the same clip when the list shifts: inserting at 1 turns 3 into 4, while -1
  // stays as it is.
  if (EditIndex >= i) ++EditIndex;
  clip->ParentItem = this;
  clip->Param = Param;
  // The clip gets the header width without the group indent, as in the other places where the
  // indent or header changes.
  clip->SetHeaderWidth(WidthHead() - HeadOffset);
  // Provisional only: IndexSelectionList below may sort the list and renumber it.
  clip->Index = i;
  clip->SetVisible(Visible);
  SetSelectionEvent(clip);
  IndexSelectionList();
  if (!SelectSelection) SelectSelection = clip;
  RedrawMe();
}

// With destroy set the clip dies on return and the result is null. Otherwise the caller receives
// the pointer and must free it or insert it again. An index out of range also gives null.
TOrbSelection3* TOrbLine3::DeleteSelection(int i, bool destroy) {
  if (i < 0 || i >= GetSelectionCount()) return nullptr;
  // The local pointer keeps the clip alive until the end of the method, so OnDeleteSelection sees
  // a valid clip that is already out of the list.
  std::unique_ptr<TOrbSelection3> clip = std::move(Selections[i]);
  Selections.erase(Selections.begin() + i);
  if (clip.get() == SelectSelection) {
    SelectSelection = Selections.empty() ? nullptr : Selections.front().get();
    EditIndex = Selections.empty() ? -1 : 0;
  }
  // A drag in progress is dropped: MouseMove has no case for state 1, so further moves do nothing
  // until MouseUp sets the state back to 0.
  if (MouseState >= 2 && MouseState <= 5) MouseState = 1;
  if (OnDeleteSelection) OnDeleteSelection(clip.get());
  TOrbSelection3* kept = nullptr;
  if (!destroy) {
    clip->OnRedraw = nullptr;
    clip->ParentItem = nullptr;
    kept = clip.release();
  }
  // Follows the edited clip down: removing 1 turns EditIndex 3 into 2. The 0 set above for a
  // removed selected clip is not touched, since i is at least 0.
  if (i < EditIndex) --EditIndex;
  IndexSelectionList();
  RedrawMe();
  return kept;
}

void TOrbLine3::ClearSelections() {
  for (int i = GetSelectionCount() - 1; i >= 0; --i) {
    if (OnDeleteSelection) OnDeleteSelection(Selections[i].get());
    Selections.pop_back();
  }
  SelectSelection = nullptr;
  EditIndex = -1;
  RedrawMe();
}

// Makes each clip's Index equal its place in the list. The sort by StartPos runs only with
// ReindexSelection set, and being stable it keeps clips with equal starts in their present order.
void TOrbLine3::IndexSelectionList() {
  if (ReindexSelection)
    std::stable_sort(Selections.begin(), Selections.end(),
                     [](const auto& a, const auto& b) { return a->StartPos < b->StartPos; });
  for (int i = 0; i < GetSelectionCount(); ++i) Selections[i]->Index = i;
}

// Moves a clip within the list without changing its times. With ReindexSelection set the sort
// follows, so the new order lasts only among clips with the same StartPos.
void TOrbLine3::MoveSelection(int from, int to) {
  if (Selections.empty()) return;
  from = std::clamp(from, 0, GetSelectionCount() - 1);
  to = std::clamp(to, 0, GetSelectionCount() - 1);
  if (from == to) return;
  auto c = std::move(Selections[from]);
  Selections.erase(Selections.begin() + from);
  // Since the clip is taken out first, "to" is its final index: moving 0 to 2 in A, B, C leaves B,
  // C, then gives B, C, A.
  Selections.insert(Selections.begin() + to, std::move(c));
  IndexSelectionList();
  RedrawMe();
}

// Places a clip at pixels l to r and pushes the clips it meets to one side, each new push widening
// the occupied span. Clips are placed as the scan finds them, before it is known that all fit, so
// a call with test set is the way to learn the outcome without moving anything.
bool TOrbLine3::MoveSelection(int l, int r, bool test, bool toRight, TOrbSelection3* clip, int minL, int maxR) {
  const int width = r - l;
  if (l < minL) {
    l = minL;
    r = l + width;
  }
  if (r > maxR) {
    r = maxR;
    l = r - width;
  }
  // The range is wider than the room. With limits 0 and 100, -5 to 110 becomes 0 to 115, then -15
  // to 100, and is refused.
  if (l < minL) return false;
  auto place = [this](TOrbSelection3* c, int left, int right) {
    c->SetDrawRect({left, TopMargin, right, Height - BottomMargin}, true);
  };
  // The clips' spans as they move (the real ones unless testing).
  const int n = GetSelectionCount();
  std::vector<std::pair<int, int>> spans(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) spans[i] = {Selections[i]->DrawRect.Left, Selections[i]->DrawRect.Right};
  // A clip is pushed at most once, which guarantees that the restarted scan comes to an end.
  std::vector<bool> visited(static_cast<size_t>(n), false);
  int spanL = l, spanR = r;
  for (bool pushed = true; pushed;) {
    pushed = false;
    for (int i = 0; i < n && !pushed; ++i) {
      TOrbSelection3* c = Selections[i].get();
      if (c == clip || visited[i]) continue;
      auto& [left, right] = spans[i];
      // Spans are half open, so a clip that merely touches the occupied span stays where it is.
      if (!((left >= spanL && left < spanR) || (spanL >= left && spanL < right))) continue;
      visited[i] = true;
      const int w = right - left;
      // Pushing right from a span of 10 to 30, a clip at 20 to 40 goes to 30 to 50 and the span
      // becomes 10 to 50. A clip at 45 to 55 is then hit too and goes to 50 to 60.
      if (toRight) {
        left = spanR;
        spanR += w;
        if (spanR > maxR) return false;
      } else {
        spanL -= w;
        if (spanL < minL) return false;
        left = spanL;
      }
      right = left + w;
      if (!test) place(c, left, right);
      pushed = true;  // the scan starts again
    }
  }
  // Clip may be null, in which case the call only makes room.
  if (!test && clip) place(clip, l, r);
  return true;
}

void TOrbLine3::SetEvents() {
  for (auto& c : Selections) SetSelectionEvent(c.get());
}

void TOrbLine3::SetVisibleSelection(bool) {
  for (auto& c : Selections) c->SetVisible(Visible);
}

void TOrbLine3::SelectionChange(TObject* sender, TOrbTLSelChanging t, TOrbLine3* line, TOrbSelection3* s, double a,
                                double b, double fi, double fo) {
  // Kind 1 is what MouseMove reports for a dragged left edge. A changed start can change the
  // order, so the list is renumbered before the outer handler looks at it.
  if (t == 1) IndexSelectionList();
  if (OnSelectionChange) OnSelectionChange(sender, t, line, s, a, b, fi, fo);
}

// Only marks the track and its clips as stale and asks for no redraw itself. It matters only in
// the mode where clips may overlap.
void TOrbLine3::FullRepaint() {
  if (Superposition != spInsertIn || Selections.empty()) return;
  NeedRedraw = true;
  for (auto& c : Selections) c->NeedRedraw = true;
}

void TOrbLine3::ChangeHeadWidth(int w) {
  DropSkinCache();
  if (Param) Param->HeadWidth = w;
  for (auto& c : Selections) c->SetHeaderWidth(w - HeadOffset);
  // Controls are cut to end at the new header edge but are not widened again here: with w 100, one
  // at x 20 and width 90 shrinks to 80, and one starting beyond the edge gets width 0.
  for (auto& c : Controls)
    if (c && c->x() + c->width() > w) c->resize(std::max(0, w - c->x()), c->height());
  RedrawMe();
}

// Takes the gaps above and below the clips from the skin, or 2 and 3 pixels without one, and then
// fits the clips between them at their present horizontal place.
void TOrbLine3::SetHeightParagraph() {
  const auto* s = Skin<orb::TOrbLineSkinData>();
  TopMargin = s ? s->TopSelectionOffset : 2;
  BottomMargin = s ? s->BottomSelectionOffset : 3;
  for (auto& c : Selections)
    c->SetDrawRect({c->DrawRect.Left, TopMargin, c->DrawRect.Right, Height - BottomMargin}, true);
}

// ---- Geometry and state -------------------------------------------------------------------------------------

void TOrbLine3::SetDrawRect(const TRect& rect, bool) {
  TRect r = rect;
  if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
  // A hidden track or one in a collapsed group only remembers its rectangle. Height, clips and
  // controls are left until it is laid out again.
  if ((Group && !Expanded) || !Visible) {
    DrawRect = r;
    return;
  }
  // Both comparisons must come before DrawRect is overwritten.
  const bool sizeChanged = r.Width() != DrawRect.Width() || r.Height() != DrawRect.Height();
  // Compared with Height, not with the old rectangle, because the branch above can store a new
  // rectangle without updating Height. If Height is 30 and 50 was stored while hidden, the same
  // rectangle coming in later still resizes the clips.
  const bool heightChanged = r.Height() != Height;
  DrawRect = r;
  if (sizeChanged) {
    DropSkinCache();
    Width = r.Width();
    NeedRedraw = true;
  }
  if (heightChanged) {
    Height = r.Height();
    for (auto& c : Selections)
      c->SetDrawRect({c->DrawRect.Left, TopMargin, c->DrawRect.Right, Height - BottomMargin}, true);
    NeedRedraw = true;
  }
  PaintRect = ViewRectOf();
  SetViewRect(PaintRect);
}

void TOrbLine3::SetFixedHeight(int h) {
  if (h == FixedHeight) return;
  if (Updating) FixedHeightPending = true;
  FixedHeight = h;
  // A track inside the fixed area re-places its controls against the new limit.
  if (DrawRect.Top > 0 && DrawRect.Bottom > 0 && DrawRect.Top < h && DrawRect.Bottom < h) SetViewRect(ViewRectOf());
}

void TOrbLine3::SetVisible(bool v) {
  // A track cannot be shown while its group is hidden and set to hide its lines. Hiding it is not
  // restricted.
  if (v && Group && !Group->Visible && Group->HideLineIfHideGroup) return;
  if (v == Visible) return;
  TOrbBaseLine3::SetVisible(v);
  SetVisibleControl(v);
  for (auto& c : Selections) c->Visible = v;
}

void TOrbLine3::SetSelected(bool v) {
  if (v != Selected) TOrbBaseLine3::SetSelected(v);
}

void TOrbLine3::SetEnabled(bool v) {
  if (v != Enabled) {
    Enabled = v;
    DropSkinCache();
    for (auto& c : Controls)
      if (c) c->setEnabled(v);
    for (auto& c : Selections) c->SetEnabled(v);
  }
  RedrawMe();
}

void TOrbLine3::SetFont(const vcl::TFont* f) {
  if (!f || f == Font.get()) return;
  *Font = *f;
  for (auto& c : Selections) c->SetFont(f);
  RedrawMe();
}

void TOrbLine3::SetShowHint(bool v) {
  if (v == ShowHint) return;
  TOrbBaseLine3::SetShowHint(v);
  for (auto& c : Selections) c->SetShowHint(v);
}

void TOrbLine3::SetParagraph(int p) {
  if (p == Paragraph) return;
  DropSkinCache();
  const int dx = p - HeadOffset;
  Paragraph = p;
  if (Group && Expanded) {
    for (auto& c : Controls)
      if (c) SetControlPos(c, c->x() + dx, c->y(), c->width(), c->height(), false, PaintRect);
    // The controls already stand at the new indent; the next view change must not move them again.
    controlOrigin_.Left += dx;
    RedrawMe();
  }
}

// Applies the layout for joining group g, or for leaving with a negative g. It does not set Group
// itself.
void TOrbLine3::LineToGroup(int g) {
  if (!Group && g >= 0) NeedRedraw = true;
  DropSkinCache();
  TOrbLineGroup3* grp = g >= 0 && GroupByIndex ? GroupByIndex(g) : nullptr;
  // The indent is dropped outside a group, and also when the group is hidden but leaves its lines
  // showing, since there is then no group row to indent under.
  HeadOffset = g < 0 || (grp && !grp->Visible && !grp->HideLineIfHideGroup) ? 0 : Paragraph;
  // Must follow the new HeadOffset: a header of 120 with an indent of 15 gives the clips 105.
  for (auto& c : Selections) c->SetHeaderWidth(WidthHead() - HeadOffset);
  PaintRect = ViewRectOf();
  SetViewRect(ViewRectOf());
}

void TOrbLine3::ExpandCollapse(bool v) {
  if (v == Expanded) return;
  Expanded = v;
  SetVisibleControl(Visible);
  for (auto& c : Selections) c->SetHeaderWidth(WidthHead() - HeadOffset);
}

// With a handler attached, the container is asked to apply the height and nothing is stored here.
// Otherwise an expanded track goes through SetDrawRect, which also refits the clips, and a
// collapsed one just keeps the value.
void TOrbLine3::SetHeight(int h) {
  h = RowHeightInRange(h);
  if (h == Height) return;
  if (OnChangeHeight) {
    // The container raises OnLineResize, whose handler may free the track.
    const auto alive = Alive();
    OnChangeHeight(nullptr, this, h);
    if (alive.expired()) return;
  } else if (Expanded) {
    TRect r = DrawRect;
    r.Bottom = r.Top + h;
    SetDrawRect(r, true);
  } else {
    Height = h;
  }
  RedrawMe();
}

void TOrbLine3::SetTransparent(float t) {
  // The sign is dropped and the result capped: -0.4 becomes 0.4 and 2.5 becomes 1.
  t = std::min(std::fabs(t), 1.0f);
  Transparency = t;
  for (auto& c : Selections) c->Transparency = t;
  if (Superposition == spInsertIn) RedrawMe();
}

void TOrbLine3::Zoom() {
  for (auto& c : Selections) c->Zoom();
  NeedRedraw = true;
  DropSkinCache();
}

bool TOrbLine3::IsVisible() {
  if (Group && !Expanded) return false;
  return TOrbBaseLine3::IsVisible();
}

// Tests the track against the window and the fixed area at the top. With FixedHeight 40, a track
// ending at 30 is out of sight, while one ending exactly at 40 still counts as visible. Without an
// owner the right and bottom limits are not tested.
bool TOrbLine3::IsLineVisible() {
  if (!Visible || DrawRect.Bottom < FixedHeight || DrawRect.Right < 0) return false;
  return !Param || !Param->Owner || (OwnerHeight() >= DrawRect.Top && OwnerWidth() >= DrawRect.Left);
}

TRect TOrbLine3::GetRectForPaint() {
  const auto* s = Skin<orb::TOrbLineSkinData>();
  // The picture starts after the group indent, so x 0 in DrawItem is HeadOffset pixels into the
  // track.
  return {DrawRect.Left + HeadOffset, DrawRect.Top - (s ? s->DrawOffset : 0), DrawRect.Right, DrawRect.Bottom};
}

// The group row comes directly before its first line: a group at 4 and a line at 7 give 2.
int TOrbLine3::GetIndexInGroup() const { return Group ? GlobalIndex - Group->GlobalIndex - 1 : Index; }

// The first clip that takes the double click ends the search; otherwise the base class handles it.
// The result is true either way.
bool TOrbLine3::DblClick(TPoint pt) {
  const TPoint local{pt.X - WidthHead(), pt.Y - DrawRect.Top};
  for (auto& c : Selections)
    if (c->DblClick(local)) return true;
  TOrbBaseLine3::DblClick(pt);
  return true;
}

// ---- Hit tests ---------------------------------------------------------------------------------------------

int TOrbLine3::HitTest(TPoint pt, TOrbDrawItem3* item) {
  // Returns 2 for the header, 1000 for nothing, 1001 for the clip's body, 1002 and 1003 for its
  // left and right edge, and 1004 for a part the clip itself recognised. The item must be a clip
  // of this track or null.
  const int hw = WidthHead();
  if (pt.X < hw) return 2;
  auto* clip = static_cast<TOrbSelection3*>(item);
  if (!clip) return 1000;
  const int own = clip->HitTest({pt.X - hw, pt.Y - DrawRect.Top});
  // These two clip codes win over the edge zones, while 2001 and 2002 are looked at only after
  // them.
  if (own == 2003 || own == 2004) return 1004;
  TRect c = clip->DrawRect;
  c.Offset(hw, DrawRect.Top);
  const int x = pt.X;
  auto otherEndsAtOrRight = [&] {
    for (auto& s : Selections)
      if (s.get() != clip && s->DrawRect.Right + hw >= x) return true;
    return false;
  };
  auto otherStartsAtOrLeft = [&] {
    for (auto& s : Selections)
      if (s.get() != clip && s->DrawRect.Left + hw <= x) return true;
    return false;
  };
  // The edge zones span the whole track height: a press in the margin above or below a clip's
  // edge still grabs the edge.
  if (c.Left <= x && x < c.Left + 3) return 1002;
  if (c.Left - 6 < x && x < c.Left) return otherEndsAtOrRight() ? 1000 : 1002;
  if (c.Right - 3 < x && x < c.Right) return 1003;
  if (c.Right <= x && x < c.Right + 6) return otherStartsAtOrLeft() ? 1000 : 1003;
  if (own == 2001 || own == 2002) return 1004;
  return c.Contains(pt) ? 1001 : 1000;
}

// Finds the clip under the pointer and its code, with index -1 when there is none. Code 1004 is
// reported as 1001, so callers pass such a press on to the clip.
int TOrbLine3::FullHitTest(TPoint pt, int& index) {
  index = -1;
  int currentCode = 1000;
  if (Selected && SelectSelection && SelectSelection->IsVisible()) {
    currentCode = HitTest(pt, SelectSelection);
    // The selected clip is asked first and its edges win at once. A hit on its body (1001) is only
    // provisional, so that the edge of another clip beneath it can still be grabbed.
    if (currentCode > 1001) {
      index = SelectSelection->Index;
      return currentCode == 1004 ? 1001 : currentCode;
    }
  }
  int code = currentCode;
  for (int i = 0; i < GetSelectionCount(); ++i) {
    TOrbSelection3* c = Selections[i].get();
    if (!c->Enabled || !c->IsVisible() || (Selected && c == SelectSelection)) continue;
    code = HitTest(pt, c);
    // Another clip's body counts only if the selected clip was missed; its edges count in either
    // case.
    if (code > 1001 || (code == 1001 && currentCode == 1000)) {
      index = i;
      return code == 1004 ? 1001 : code;
    }
  }
  if (currentCode == 1001 && SelectSelection) {
    index = SelectSelection->Index;
    return 1001;
  }
  if (pt.X < WidthHead()) return 2;
  return code;
}

// ---- Mouse -------------------------------------------------------------------------------------------------

int TOrbLine3::MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  // Returns the index of the pressed clip, or -1 if there is none or it was freed. MouseAccepted
  // still holds the answer from the last hover, so a refused hover also blocks the drag.
  if (!Visible) return -1;
  int index;
  const int code = FullHitTest({x, y}, index);
  hoverIndex_ = index;
  if (code == 1001 && index >= 0) {
    EditIndex = index;
    // The clip's handlers may free the clip or this track: the press then ends here.
    const auto self = Alive(), clipAlive = Selections[index]->Alive();
    const int r = Selections[index]->MouseDown(b, s, x - WidthHead(), y - DrawRect.Top);
    if (self.expired()) return -1;
    if (clipAlive.expired()) {
      EditIndex = hoverIndex_ = -1;
      MouseState = 0;
      return -1;
    }
    // State 5 means the clip handles the drag itself, 2 is a press on its body and 6 a right
    // click, for which MouseMove does nothing.
    MouseState = !MouseAccepted ? 0 : r > 0 ? 5 : b == vcl::TMouseButton::mbRight ? 6 : 2;
  } else if (MouseAccepted && (code == 1002 || code == 1003) && index >= 0) {
    EditIndex = index;
    TOrbSelection3* c = Selections[index].get();
    if (Param) {
      // Edge drags work on these two positions, so they start from the clip's present range.
      Param->EditStartPos = c->StartPos;
      Param->EditEndPos = c->EndPos;
    }
    MouseState = b == vcl::TMouseButton::mbRight ? 6 : code == 1002 ? 3 : 4;
    const auto self = Alive(), clipAlive = c->Alive();
    c->BeginExternChange(MouseState == 4);
    if (self.expired()) return -1;
    if (clipAlive.expired()) {
      EditIndex = hoverIndex_ = -1;
      MouseState = 0;
      return -1;
    }
  } else if (code == 1000) {
    return -1;
  }
  // On a disabled track a press still reports the clip but starts no drag.
  if (!Enabled) MouseState = 0;
  return index;
}

int TOrbLine3::MouseMove(vcl::TShiftState s, int x, int y, const TOrbTryChangeCursor& query, bool& accept) {
  if (!Visible || !Enabled) return -1;
  // EditIndex may be -1 or out of date after a deletion. GetSelection then gives null, which the
  // drag cases check.
  TOrbSelection3* clip = GetSelection(EditIndex);
  const int hw = WidthHead();
  switch (MouseState) {
    case 2:
      if (!clip) return -1;
      SetOwnerCursor(vcl::crDefault);
      return EditIndex;
    case 3:
    case 4: {
      if (!clip || !Param) return -1;
      // The dragged edge follows the pointer and the other one is read from the clip.
      // CorrectSuperPos expects the dragged edge first, hence the swapped arguments for the right
      // edge.
      if (MouseState == 3) {
        Param->EditStartPos = Param->Get(ipPixelToPos, x - hw);
        Param->EditEndPos = clip->EndPos;
        CorrectSuperPos(Param->EditStartPos, Param->EditEndPos, clip, 1, clip->AlignGroup, true);
      } else {
        Param->EditStartPos = clip->StartPos;
        Param->EditEndPos = Param->Get(ipPixelToPos, x - hw);
        CorrectSuperPos(Param->EditEndPos, Param->EditStartPos, clip, 2, clip->AlignGroup, true);
      }
      // The clip may not become shorter than its enabled fades, or than 1 without them. Fades of
      // 30.5 and 20 give 50, so a length of 40 is raised to 50; dragging the left edge with the
      // end at 200 then puts the start at 150.
      const int m = Trunc(clip->FadeIn + clip->FadeOut);
      double len = Param->EditEndPos - Param->EditStartPos;
      if (clip->FadeEnabled && m > 0 && len < m) len = m;
      else if (len < 1.0) len = 1.0;
      if (MouseState == 3) Param->EditStartPos = Param->EditEndPos - len;
      else Param->EditEndPos = Param->EditStartPos + len;
      // In this mode only the positions in Param change and the owner is repainted; MouseUp gives
      // them to the clip. Otherwise the clip is resized on every move.
      if (Param->DrawMoveRectIfSelectChange) {
        if (OnSelectionChangeing) {
          // The handler may free the clip or this track: the drag of the edge ends there.
          const auto self = Alive(), clipAlive = clip->Alive();
          double fi = clip->FadeIn, fo = clip->FadeOut;
          OnSelectionChangeing(Param->Sender, MouseState == 3 ? 1 : 2, this, clip, Param->EditStartPos,
                               Param->EditEndPos, fi, fo);
          if (self.expired()) return -1;
          if (clipAlive.expired()) {
            EditIndex = hoverIndex_ = -1;
            MouseState = 0;
            if (Param->Owner) Param->Owner->Invalidate();
            return -1;
          }
        }
        if (Param->Owner) Param->Owner->Invalidate();
      } else {
        clip->SetViewRect(Param->EditStartPos, Param->EditEndPos, true);
        if (clip->NeedRedraw) RedrawMe();
      }
      return EditIndex;
    }
    case 5: {
      if (!clip) return -1;
      // A dragged envelope point may be deleted, and the handler told of it may free the track.
      const auto self = Alive();
      clip->MouseMove(s, x - hw, y - DrawRect.Top, query, accept);
      return self.expired() ? -1 : EditIndex;
    }
    case 0: {
      int index;
      const int code = FullHitTest({x, y}, index);
      hoverIndex_ = index;
      // The cursor query's handler may free the clip, this track or the whole timeline.
      const auto self = Alive();
      if (code == 1001 && index >= 0) {
        const auto clipAlive = Selections[index]->Alive();
        Selections[index]->MouseMove(s, x - hw, y - DrawRect.Top, query, accept);
        if (self.expired()) return -1;
        // Kept for the next MouseDown, which consults it instead of asking again.
        MouseAccepted = accept;
        return clipAlive.expired() ? -1 : index;
      }
      if ((code == 1002 || code == 1003) && index >= 0) {
        // Without a query handler an edge may be dragged. The codes 3 and 4 sent to the handler
        // match the MouseState values of the two edge drags.
        accept = true;
        const auto clipAlive = Selections[index]->Alive();
        if (query) query(Param ? Param->Sender : nullptr, Selections[index].get(), code == 1002 ? 3 : 4, accept);
        if (self.expired()) return -1;
        if (clipAlive.expired()) return -1;
        MouseAccepted = accept;
        if (accept) SetOwnerCursor(code == 1002 ? crTLMoveLB : crTLMoveRB);
        return index;
      }
      SetOwnerCursor(vcl::crDefault);
      return -1;
    }
    default:
      return -1;
  }
}

// Ends the drag and returns the index the edited clip had, or -1 if there was none or it was freed
// on the way.
int TOrbLine3::MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (!Visible) return -1;
  const int former = EditIndex;
  TOrbSelection3* clip = GetSelection(EditIndex);
  // The clip's handlers may free the clip or this track; each step stops when they did.
  const auto self = Alive();
  const auto clipAlive = clip ? clip->Alive() : std::weak_ptr<const char>();
  auto gone = [&] { return self.expired() || clipAlive.expired(); };
  if (clip) {
    if (MouseState == 5) {
      clip->MouseUp(b, s, x - WidthHead(), y - DrawRect.Top);
      if (self.expired()) return -1;
    } else {
      // Applies the range that MouseMove only kept in Param in this mode.
      if ((MouseState == 3 || MouseState == 4) && Param && Param->DrawMoveRectIfSelectChange)
        clip->SetViewRect(Param->EditStartPos, Param->EditEndPos, true);
      if (self.expired()) return -1;
      if (gone()) {
        EditIndex = -1;
        MouseState = 0;
        return -1;
      }
      if (MouseState == 3) {
        // The edge is cut to a whole position. Moving the field away first means the setter always
        // gets a value different from the stored one: 120.0 becomes 110.0 and is then set to 120.
        const double t = std::trunc(clip->StartPos);
        clip->StartPos -= 10.0;
        clip->SetStartPos(t);
      } else if (MouseState == 4) {
        const double t = std::trunc(clip->EndPos);
        clip->EndPos -= 10.0;
        clip->SetEndPos(t);
      }
      if (self.expired()) return -1;
      if (!clipAlive.expired() && clip->MouseState == -1) clip->EndExternChange();
      if (self.expired()) return -1;
    }
  }
  EditIndex = -1;
  MouseState = 0;
  return clip ? former : -1;
}

// ---- Superposition ----------------------------------------------------------------------------------------------

bool TOrbLine3::CorrectSuperPos(double& a, double& b, TOrbSelection3* clip, short type, int alignGroup,
                                bool startFirst) {
  // For type 1, a is the dragged start and b the end; for type 2, a is the dragged end and b the
  // start; for type 3 they are the whole range. Only type 3 can return false, when no free place
  // is found.
  const double minPos = Param ? Param->MinPosition() : 0, maxPos = Param ? Param->MaxPosition() : 0;
  const bool useL = !Param || Param->UseLBoundWhenMoveSelection, useR = !Param || Param->UseRBoundWhenMoveSelection;
  if (a < minPos && useL) a = minPos;
  if (b > maxPos && useR) b = maxPos;
  // A right edge is the placed value itself: it stops at the right bound as a left edge does at
  // the left one, instead of leaving the clip ending past the timeline.
  if (type == 2 && a > maxPos && useR) a = maxPos;
  // Called after the first bounds check and before the overlap checks, so whatever it does to a
  // and b is still tested against the other clips.
  if (Param && Param->Get(ipCommand, 7.0) > 0 && alignGroup >= 0 && Param->OnCheckAlign)
    Param->OnCheckAlign(a, b, alignGroup, type, startFirst, clip);
  // Clips may overlap in this mode, so there is nothing more to correct.
  if (Superposition == spInsertIn) return true;
  if (type == 3) {
    const double len = b - a;
    if (a < minPos && useL) {
      a = minPos;
      b = a + len;
    } else if (b > maxPos && useR) {
      a = maxPos - len;
      if (a < minPos) a = minPos;
      b = a + len;
    }
    if (!ExistFreeSpace(a, b, clip)) return false;
    // ExistFreeSpace may have shifted the range, so the bounds are tested again.
    if (b > maxPos && a > minPos && useR) return false;
    if (a < minPos && useL) return false;
    return true;
  }
  for (auto& s : Selections) {
    if (s.get() == clip) continue;
    // A dragged edge stops at the neighbour it enters or passes over. With another clip at 50 to
    // 100, a start dragged to 80 goes to 100; with one at 100 to 150, an end dragged to 120 goes
    // to 100.
    if (type == 1) {
      if ((s->StartPos <= a && a < s->EndPos) || (a <= s->StartPos && b > s->EndPos)) a = s->EndPos;
    } else {
      if ((s->StartPos < a && a <= s->EndPos) || (b < s->StartPos && a >= s->EndPos)) a = s->StartPos;
    }
  }
  return true;
}

// Shifts the range, length unchanged, to the side of a clip it collides with. One shift is
// allowed: 90 to 120 against a clip at 50 to 100 becomes 100 to 130, but a further clip at 120 to
// 160 makes it fail. The arguments stay changed even then.
bool TOrbLine3::ExistFreeSpace(double& s, double& e, TOrbSelection3* clip) {
  const double len = e - s;
  int moves = 0;
  for (size_t i = 0; i < Selections.size();) {
    TOrbSelection3* c = Selections[i].get();
    bool moved = false;
    if (c != clip) {
      if ((c->StartPos < s && s < c->EndPos) || (s <= c->StartPos && e >= c->EndPos)) {
        s = c->EndPos;
        e = s + len;
        moved = true;
      } else if (c->StartPos < e && e < c->EndPos) {
        e = c->StartPos;
        s = e - len;
        moved = true;
      }
    }
    if (moved) {
      if (++moves > 1) return false;
      // The new place may hit a clip already passed, so the scan starts over.
      i = 0;
      continue;
    }
    ++i;
  }
  return true;
}

// Packs a target clip and a direction into one number for SeparateContinualSelection. The index is
// raised by 1 so that the first clip can carry a sign: positive if the clip found starts no
// earlier than the given one, negative otherwise.
int TOrbLine3::GetInsertSelectionIndex(int x, TOrbSelection3* clip) {
  const double px = double(x) - WidthHead();  // any x, without int overflow
  const double p = Param ? Param->Get(ipPixelToPos, px) : px;
  for (int i = 0; i < GetSelectionCount(); ++i) {
    TOrbSelection3* c = Selections[i].get();
    if (c->StartPos <= p && p <= c->EndPos) return clip && c->StartPos >= clip->StartPos ? i + 1 : -(i + 1);
  }
  return clip ? clip->Index + 1 : 0;
}

// Moves a clip to the place of another and closes the gap it leaves. With A 0 to 10, B 10 to 30
// and C 30 to 40, moving A with n = 3 shifts B to 0 to 20 and C to 20 to 30, and A lands at 30 to
// 40.
void TOrbLine3::SeparateContinualSelection(int n, TOrbSelection3* clip, double start, double end) {
  if (!clip || GetSelectionCount() < std::abs(n)) return;
  const double len = clip->EndPos - clip->StartPos;
  // Undoes the coding of n: 3 gives 2 and -1 gives 0. For n = 0 it gives -1, which finds no
  // target, and nothing happens.
  const int k = n > 0 ? n - 1 : -n - 1;
  TOrbSelection3* target = GetSelection(k);
  if (!target) return;
  const bool lands = target->StartPos <= end && target->EndPos >= start;
  // Read before the loop, which may move the target itself.
  const double ks = target->StartPos, ke = target->EndPos, cs = clip->StartPos;
  for (auto& s : Selections) {
    if (s.get() == clip) continue;
    if (n > 0 && s->StartPos >= cs && s->EndPos <= ke) s->SetViewRect(s->StartPos - len, s->EndPos - len, true);
    if (n <= 0 && s->StartPos <= cs && s->EndPos >= ke) s->SetViewRect(s->StartPos + len, s->EndPos + len, true);
  }
  if (!lands) clip->SetViewRect(start, end, true);
  else if (n > 0) clip->SetViewRect(ke - len, ke, true);
  else clip->SetViewRect(ks, ks + len, true);
}

// ---- Painting ----------------------------------------------------------------------------------------------

void TOrbLine3::GetSkinData() {
  TOrbBaseLine3::GetSkinData();
  for (auto& c : Selections) c->GetSkinData();
}

void TOrbLine3::DrawItem(vcl::TBitmap& b) {
  const int hw = WidthHead() - HeadOffset;
  if (DefaultDraw) {
    TCanvas& c = b.Canvas();
    const auto* s = Skin<orb::TOrbLineSkinData>();
    if (!s) {
      // The body ends at the picture's right edge, which an indent moves left of Width.
      const TRect head{0, 0, hw, b.Height()}, body{hw, 0, b.Width(), b.Height()};
      FillOpaque(c, head, vcl::clBtnFace);
      DrawFrameRect(c, vcl::clBtnShadow, true, head);
      FillOpaque(c, body, Enabled ? ColorChannelsChange(vcl::clBtnFace, Selected ? 90 : 30) : vcl::clBtnFace);
      DrawFrameRect(c, vcl::clBtnShadow, true, body);
    } else if (!SkinCache.isNull()) {
      // The cached background is drawn without checking that it still fits, so a change to size,
      // header width or state has to call DropSkinCache first.
      c.Draw(0, 0, SkinCache);
    } else {
      const QImage* pic = SkinPicture(s);
      TRect content{hw, 0, b.Width(), b.Height()};
      const double minC = Param ? Param->Get(ipScalePos, 9.0) : -1;
      if (minC >= 0) {
        const int x = Trunc(Param->Get(ipPosToPixel, minC));
        if (x > 0) {
          const TRect part = !Enabled && !s->DisabledRect.IsEmpty()  ? s->DisLeftLineRect
                             : Selected && !s->ActivedRect.IsEmpty() ? s->SelLeftLineRect
                                                                     : s->LeftLineRect;
          // With a header of 100 and the lower limit 40 pixels in, this strip covers 100 to 140
          // and the normal body starts at 140.
          const TRect dst{hw, 0, std::min(hw + x, b.Width()), b.Height()};
          if (part.Width() > 0) DrawSkinRect(pic, c, dst, part, s->LLLTPoint, s->LLRBPoint);
          content.Left = dst.Right;
        }
      }
      const double maxC = Param ? Param->Get(ipScalePos, 10.0) : -1;
      if (maxC >= 0) {
        const int x = std::max(0, Trunc(Param->Get(ipPosToPixel, maxC)));
        const TRect part = !Enabled && !s->DisabledRect.IsEmpty()  ? s->DisRightLineRect
                           : Selected && !s->ActivedRect.IsEmpty() ? s->SelRightLineRect
                                                                   : s->RightLineRect;
        const TRect dst{std::max(content.Left, hw + x), 0, b.Width(), b.Height()};
        if (part.Width() > 0) DrawSkinRect(pic, c, dst, part, s->RLLTPoint, s->RLRBPoint);
        content.Right = dst.Left;
      }
      const TRect part = !Enabled && !s->DisabledRect.IsEmpty()  ? s->DisabledRect
                         : Selected && !s->ActivedRect.IsEmpty() ? s->ActivedRect
                                                                 : s->SkinRect;
      if (part.IsEmpty()) return;
      DrawSkinRect(pic, c, content, part, s->ClRect, s->LTPoint, s->RTPoint, s->LBPoint, s->RBPoint);
      // Falls back step by step from the disabled or selected header to the plain one and finally
      // to the body's picture.
      const TRect hpart = !Enabled && !s->HeaderDisabledRect.IsEmpty()  ? s->HeaderDisabledRect
                          : Selected && !s->HeaderSelectedRect.IsEmpty() ? s->HeaderSelectedRect
                          : !s->HeaderRect.IsEmpty()                     ? s->HeaderRect
                                                                         : s->SkinRect;
      DrawSkinRect(pic, c, {0, 0, hw, b.Height()}, hpart, s->HeaderClientRect, s->LTHPoint, s->RTHPoint, s->LBHPoint,
                   s->RBHPoint);
      // Copied before the caption and clips are painted, so the cache holds only the background.
      SkinCache = b.Image().copy();
    }
  }
  DrawInternalArea(b, {WidthHead(), 0, b.Width(), b.Height()});
}

void TOrbLine3::DrawInternalArea(vcl::TBitmap& b, const TRect& r) {
  // The picture ends at the header, so there is no body to paint.
  if (r.Right == WidthHead() - HeadOffset) return;
  DrawReadableAlignText(b.Canvas(), Caption, r, Font.get(), TLTextAlign, SkinColours());
  // A clip's draw handler may free that clip, another one or this track: by index, and no
  // further once the track is gone.
  const auto self = Alive();
  for (size_t i = 0; i < Selections.size(); ++i) {
    TOrbSelection3* c = Selections[i].get();
    const auto clip = c->Alive();
    // The first pass paints clips opaque; the clip's own value is put back afterwards, unless its
    // draw handler freed it.
    const float t = c->Transparency;
    c->Transparency = 1.0f;
    c->Draw(&b);
    if (self.expired()) return;
    if (!clip.expired()) c->Transparency = t;
  }
  // Where clips may overlap, they are painted a second time with their own transparency, and the
  // selected one comes last so that it lies on top.
  if (Superposition == spInsertIn) {
    for (size_t i = 0; i < Selections.size(); ++i) {
      TOrbSelection3* c = Selections[i].get();
      if (!(Selected && c == SelectSelection)) {
        c->NeedRedraw = false;
        c->Draw(&b);
        if (self.expired()) return;
      }
    }
    if (Selected && SelectSelection) SelectSelection->Draw(&b);
  }
}

}  // namespace orb::tl
