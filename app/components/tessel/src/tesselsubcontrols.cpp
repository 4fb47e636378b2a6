/*
 * Places sub-controls inside a host rectangle and passes mouse input to the one concerned. For a
 * given point the owner names the active layout and its host rectangle, Route finds the
 * sub-control there, and Serve runs its handler with that layout marked as current. Sub-controls
 * read the shared mouse state (pointer, pressed buttons, capture) back through their layouts to
 * learn whether they are hot or pressed, so that state is updated before or after a handler on
 * purpose. Layouts own their sub-controls and are owned in turn. A handler may destroy these
 * objects, so the code checks for that before it goes on.
 */
#include "tessel/tesselsubcontrols.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QCursor>

#include "tessel/tesselcontainer.h"
#include "tessel/tesselview.h"

using vcl::TMouseButton;
using vcl::TPoint;
using vcl::TRect;
using vcl::TShiftState;

const QString TesselSubControlsSkinWord = QStringLiteral("SubControls");
const QString TesselIconsSkinWord = QStringLiteral("Icons");

// All four edges count as inside, so a point on a border shared by two rectangles lies in both.
bool TesselScPointInRect(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom;
}

namespace {

// A negative value is a percentage of the extent. Sizes and offsets of any magnitude are worked
// out in 64 bits, so that a huge one cannot wrap before the result is cut to the host.
int64_t Resolve(int value, int extent) {
  // For example, -25 with an extent of 200 gives 50. The product is formed in doubles, so negating
  // the smallest int cannot overflow.
  return value >= 0 ? value : static_cast<int64_t>(static_cast<double>(extent) * -static_cast<double>(value) * 0.01);
}

int Saturated(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// One axis of the anchoring: near and far edge flags, offsets and size.
void Place(bool nearEdge, bool farEdge, int64_t lo, int64_t hi, int64_t nearOffset, int64_t farOffset, int64_t size,
           int& left, int& right) {
  // With both edges anchored the size is ignored and the offsets alone decide. With neither, the
  // offsets are ignored: size 20 between 0 and 200 is centred at 90 to 110.
  int64_t a, b;
  if (nearEdge && farEdge) {
    a = lo + nearOffset;
    b = hi - farOffset;
  } else if (nearEdge) {
    a = lo + nearOffset;
    b = a + size;
  } else if (farEdge) {
    b = hi - farOffset;
    a = b - size;
  } else {
    a = lo + (hi - lo - size) / 2;
    b = a + size;
  }
  a = std::max(a, lo);
  b = std::min(b, hi);
  // Keeps the far edge from falling before the near one. With a near offset of 250 in a host of 0
  // to 200, a is 250 and b is cut to 200, then raised to 250, which leaves an empty span rather
  // than an inverted one.
  b = std::max(b, a);
  left = Saturated(a);
  right = Saturated(b);
}

template <class T>
bool ValidIndex(const std::vector<T>& list, int index) {
  return index >= 0 && index < static_cast<int>(list.size());
}

template <class T>
void MoveItem(std::vector<T>& list, int from, int to) {
  if (!ValidIndex(list, from) || !ValidIndex(list, to)) return;
  // The lists hold unique pointers, so the entry is moved out first; erasing it in place would
  // destroy the object. The target index counts after the removal.
  T item = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(item));
}

}  // namespace

// ---- one sub-control --------------------------------------------------------------------------

TRect TesselSubControl::GetControlRect(const TRect& host) const {
  const int w = host.Width(), h = host.Height();
  // A host without area gives a zero rectangle. Otherwise horizontal percentages are taken of the
  // host's width and vertical ones of its height, afresh on each call.
  if (w <= 0 || h <= 0) return {};
  TRect r;
  Place(Anchors & akLeft, Anchors & akRight, host.Left, host.Right, Resolve(LeftOffset, w), Resolve(RightOffset, w),
        Resolve(Width, w), r.Left, r.Right);
  Place(Anchors & akTop, Anchors & akBottom, host.Top, host.Bottom, Resolve(TopOffset, h), Resolve(BottomOffset, h),
        Resolve(Height, h), r.Top, r.Bottom);
  return r;
}

// Null while the sub-control is in no layout, or its layout is in no set; the callers here then do
// nothing or answer false.
TesselScLayouts* TesselSubControl::Layouts() const { return owner_ ? owner_->Owner() : nullptr; }

void TesselSubControl::Invalidate() {
  if (TesselScLayouts* l = Layouts(); l && l->Owner) l->Owner->ScInvalidate();
}

// During a capture the press must also have begun inside r, so other sub-controls do not light up
// as the pointer is dragged over them.
bool TesselSubControl::IsActive(const TRect& r) const {
  TesselScLayouts* l = Layouts();
  return l && TesselScPointInRect(r, l->MousePos) && (!l->Captured || TesselScPointInRect(r, l->CapturePoint));
}

// The pointer's present place is not tested, so a captured sub-control still counts as pressed
// after the pointer slides off it; combine with IsActive to tell the two apart.
bool TesselSubControl::IsLeftDown(const TRect& r) const {
  TesselScLayouts* l = Layouts();
  return l && l->LeftDown && TesselScPointInRect(r, l->LeftDownPoint) &&
         (!l->Captured || TesselScPointInRect(r, l->CapturePoint));
}

bool TesselSubControl::IsRightDown(const TRect& r) const {
  TesselScLayouts* l = Layouts();
  return l && l->RightDown && TesselScPointInRect(r, l->RightDownPoint) &&
         (!l->Captured || TesselScPointInRect(r, l->CapturePoint));
}

void TesselSubControl::SetCursor(vcl::TCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (TesselScLayouts* l = Layouts(); l && l->Owner) l->Owner->ScSetCursor();
}

void TesselSubControl::HandleEvent(TesselScEventDescription* description) {
  if (TesselScLayouts* l = Layouts(); l && l->Owner) l->Owner->ScOnControlEvent(description);
}

// ---- a layout ---------------------------------------------------------------------------------

void TesselScLayout::Draw(TesselDrawDescriptor* d) {
  // List order is painting order, so a later sub-control covers an earlier one where they overlap.
  for (auto& sc : items_) sc->Draw(d);
}

int TesselScLayout::Add(TesselSubControl* sc) {
  Insert(GetCount(), sc);
  return GetCount() - 1;
}

void TesselScLayout::Insert(int index, TesselSubControl* sc) {
  // When the index is refused nothing is taken over, and the sub-control still belongs to the
  // caller.
  if (!sc || index < 0 || index > GetCount()) return;
  sc->SetOwner(this);
  // Comes after SetOwner so that Layouts() already leads to the new place during the refresh.
  sc->UpdateSkinData();
  items_.insert(items_.begin() + index, std::unique_ptr<TesselSubControl>(sc));
}

TesselSubControl* TesselScLayout::Extract(int index) {
  if (!ValidIndex(items_, index)) return nullptr;
  TesselSubControl* sc = items_[index].release();
  items_.erase(items_.begin() + index);
  // MouseMove relies on this note to stop before it calls a sub-control that an earlier handler
  // took out. Ownership passes to the caller.
  if (owner_) owner_->NoteRemoval();
  sc->SetOwner(nullptr);
  sc->UpdateSkinData();
  return sc;
}

// An invalid index makes Extract return null, and deleting null does nothing.
void TesselScLayout::Delete(int index) { delete Extract(index); }

void TesselScLayout::Clear() {
  while (!items_.empty()) Delete(0);
}

void TesselScLayout::Move(int from, int to) { MoveItem(items_, from, to); }

TesselSubControl* TesselScLayout::GetSubControl(int index) const {
  return ValidIndex(items_, index) ? items_[index].get() : nullptr;
}

// ---- the layouts of one owner -----------------------------------------------------------------

void TesselScLayouts::ForEachSubControl(void (TesselSubControl::*op)()) {
  for (auto& l : layouts_)
    for (int i = 0; i < l->GetCount(); ++i) (l->GetSubControl(i)->*op)();
}

int TesselScLayouts::Add(TesselScLayout* layout) {
  Insert(GetCount(), layout);
  return GetCount() - 1;
}

void TesselScLayouts::Insert(int index, TesselScLayout* layout) {
  if (!layout || index < 0 || index > GetCount()) return;
  layout->SetOwner(this);
  // The sub-controls were added while the layout may have had no set above it, so they are
  // refreshed now that one can be reached.
  for (int i = 0; i < layout->GetCount(); ++i) layout->GetSubControl(i)->UpdateSkinData();
  layouts_.insert(layouts_.begin() + index, std::unique_ptr<TesselScLayout>(layout));
}

TesselScLayout* TesselScLayouts::Extract(int index) {
  if (!ValidIndex(layouts_, index)) return nullptr;
  TesselScLayout* layout = layouts_[index].release();
  layouts_.erase(layouts_.begin() + index);
  NoteRemoval();
  layout->SetOwner(nullptr);
  for (int i = 0; i < layout->GetCount(); ++i) layout->GetSubControl(i)->UpdateSkinData();
  // The release of a capture is routed through the layouts; without any left it would never
  // come, and the owner would keep the mouse.
  if (layouts_.empty() && Captured) {
    Captured = false;
    CaptureButton = TMouseButton::mbLeft;
    CapturePoint = {-1, -1};
    LeftDown = RightDown = false;
    LeftDownPoint = RightDownPoint = {0, 0};
    // Called once the fields are cleared, so anything the owner triggers from here finds no
    // capture.
    if (Owner) Owner->ScReleaseCapture();
  }
  return layout;
}

void TesselScLayouts::Delete(int index) { delete Extract(index); }

void TesselScLayouts::Clear() {
  while (!layouts_.empty()) Delete(0);
}

void TesselScLayouts::Move(int from, int to) { MoveItem(layouts_, from, to); }

TesselScLayout* TesselScLayouts::GetLayout(int index) const {
  return ValidIndex(layouts_, index) ? layouts_[index].get() : nullptr;
}

void TesselScLayouts::ChangeSkinData() { ForEachSubControl(&TesselSubControl::UpdateSkinData); }

void TesselScLayouts::SetSkinData(skin::TspSkinData* data) {
  if (data == SkinData) return;
  SkinData = data;
  ChangeSkinData();
}

void TesselScLayouts::SetSkinDataName(const QString& name) {
  if (name == SkinDataName) return;
  SkinDataName = name;
  ChangeSkinData();
}

TesselSubControl* TesselScLayouts::GetSubControlAt(int x, int y, const TRect& host, int index) const {
  TesselScLayout* layout = GetLayout(index);
  if (!layout || host.Width() <= 0 || host.Height() <= 0 || !TesselScPointInRect(host, {x, y})) return nullptr;
  // The first match in list order wins when sub-controls overlap.
  for (int i = 0; i < layout->GetCount(); ++i)
    if (TesselScPointInRect(layout->GetSubControl(i)->GetControlRect(host), {x, y})) return layout->GetSubControl(i);
  return nullptr;
}

vcl::TCursor TesselScLayouts::GetCursorAt(int x, int y, bool& handled) {
  // Tells a sub-control whose cursor is the default one from a point with no sub-control at all,
  // as both return crDefault.
  handled = false;
  if (layouts_.empty() || !Owner) return vcl::crDefault;
  int index;
  TRect host;
  TesselSubControl* sc = Route({x, y}, index, host);
  if (!sc) return vcl::crDefault;
  handled = true;
  return sc->Cursor();
}

TesselSubControl* TesselScLayouts::Route(TPoint p, int& index, TRect& host) const {
  // The owner's answer is checked before use, and index and host keep it even when no sub-control
  // lies at the point.
  host = {};
  index = Owner ? Owner->ScGetActiveLayoutAt(p, host) : -1;
  return ValidIndex(layouts_, index) ? GetSubControlAt(p.X, p.Y, host, index) : nullptr;
}

template <class F>
bool TesselScLayouts::Serve(TesselSubControl* target, int index, const TRect& host, F f) {
  // False means one thing only, that this object was destroyed by the handler; having no target
  // counts as success. After false a caller must leave without touching a member.
  if (!target) return true;
  const std::weak_ptr<const int> alive = life_;
  // Set only while the handler runs, so that it can learn which layout and host the event belongs
  // to; reset to -1 and an empty rectangle afterwards.
  CurrentLayoutIndex = index;
  CurrentLayoutRect = host;
  f(target);
  if (alive.expired()) return false;
  CurrentLayoutIndex = -1;
  CurrentLayoutRect = {};
  return true;
}

void TesselScLayouts::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (layouts_.empty()) return;
  const bool left = b == TMouseButton::mbLeft, right = b == TMouseButton::mbRight;
  // Recorded before the handler runs, so that IsLeftDown already holds inside it.
  if (left) {
    LeftDown = true;
    LeftDownPoint = {x, y};
  }
  if (right) {
    RightDown = true;
    RightDownPoint = {x, y};
  }
  if (Owner) {
    int index;
    TRect host;
    // While captured, the search uses the point where the capture began, so the same place gets
    // the event wherever the pointer is.
    TesselSubControl* target = Route(Captured ? CapturePoint : TPoint{x, y}, index, host);
    // A second button pressed during a capture does not take it over: CaptureButton and
    // CapturePoint keep the values of the first press.
    if (target && !Captured && ((left && target->CaptureLeft) || (right && target->CaptureRight))) {
      Captured = true;
      CaptureButton = b;
      CapturePoint = {x, y};
      Owner->ScSetCapture();
    }
    if (!Serve(target, index, host, [&](TesselSubControl* t) { t->MouseDown(b, s, x, y); })) return;
  }
  if (Captured) return;
  // A press is remembered only while a sub-control holds the capture.
  if (left) {
    LeftDown = false;
    LeftDownPoint = {0, 0};
  }
  if (right) {
    RightDown = false;
    RightDownPoint = {0, 0};
  }
}

void TesselScLayouts::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (layouts_.empty()) return;
  if (Owner) {
    int index;
    TRect host;
    TesselSubControl* target = Route(Captured ? CapturePoint : TPoint{x, y}, index, host);
    // Runs while the pressed flags and the capture still stand, so the handler can check whether
    // the press began on its sub-control.
    if (!Serve(target, index, host, [&](TesselSubControl* t) { t->MouseUp(b, s, x, y); })) return;
    // Only the button that started the capture ends it. If left holds it, releasing right clears
    // just the right button's state below.
    if (Captured && b == CaptureButton) {
      Captured = false;
      CaptureButton = TMouseButton::mbLeft;
      CapturePoint = {-1, -1};
      Owner->ScReleaseCapture();
    }
  }
  if (b == TMouseButton::mbLeft) {
    LeftDown = false;
    LeftDownPoint = {0, 0};
  }
  if (b == TMouseButton::mbRight) {
    RightDown = false;
    RightDownPoint = {0, 0};
  }
}

void TesselScLayouts::MouseMove(TShiftState s, int x, int y) {
  if (layouts_.empty() || !Owner) return;
  int oldIndex = -1, newIndex = -1;
  TRect oldHost, newHost;
  // A position of -1, -1 means the pointer was outside, so there is nothing to leave.
  TesselSubControl* previous = MousePos.X != -1 || MousePos.Y != -1 ? Route(MousePos, oldIndex, oldHost) : nullptr;
  TesselSubControl* current = x >= 0 && y >= 0 ? Route({x, y}, newIndex, newHost) : nullptr;
  // Set after the old place was routed but before any handler runs, so IsActive answers for the
  // new position.
  MousePos = {x, y};
  int moveIndex = newIndex;
  TRect moveHost = newHost;
  TesselSubControl* moveTarget = Captured ? Route(CapturePoint, moveIndex, moveHost) : current;
  // A handler may free this object, or take out a sub-control the next call names: the calls
  // end there.
  const int removals = removals_;
  auto serve = [&](TesselSubControl* target, int index, const TRect& host, auto f) {
    // The order matters: when Serve returns false the object is gone, and the short circuit keeps
    // removals_ from being read again.
    return removals == removals_ && Serve(target, index, host, f) && removals == removals_;
  };
  // The hosts are compared too, because one sub-control can serve several of them, as one expand
  // button does for many group headers. Moving from one header's button to the next must still
  // give a leave and an enter.
  if (!(oldHost == newHost) || previous != current) {
    if (previous && (!Captured || previous == moveTarget) &&
        !serve(previous, oldIndex, oldHost, [](TesselSubControl* t) { t->MouseLeave(); }))
      return;
    if (current && (!Captured || current == moveTarget) &&
        !serve(current, newIndex, newHost, [&](TesselSubControl* t) { t->MouseEnter(x, y); }))
      return;
  }
  serve(moveTarget, moveIndex, moveHost, [&](TesselSubControl* t) { t->MouseMove(s, x, y); });
}

void TesselScLayouts::MouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  if (layouts_.empty() || !Owner) return;
  int index;
  TRect host;
  TesselSubControl* target = Route({x, y}, index, host);
  // A sub-control that does not accept double clicks gets a plain press instead, so rapid clicking
  // loses none and can still start a capture.
  if (target && target->AcceptDblClick)
    Serve(target, index, host, [&](TesselSubControl* t) { t->MouseDblClick(b, s, x, y); });
  else
    MouseDown(b, s, x, y);
}

void TesselScLayouts::MouseLeave() {
  if (layouts_.empty() || !Owner) return;
  int index;
  TRect host;
  if ((MousePos.X != -1 || MousePos.Y != -1) &&
      !Serve(Route(MousePos, index, host), index, host, [](TesselSubControl* t) { t->MouseLeave(); }))
    return;
  LeftDown = RightDown = false;
  LeftDownPoint = RightDownPoint = {0, 0};
  MousePos = {-1, -1};
}

// ---- the owners' shared part ------------------------------------------------------------------

void TesselSubControlsHost::SetSkinData(skin::TspSkinData* data) {
  skinData_ = data;
  // The layouts skip a pointer they already have, while the ChangeSkinData call after it runs
  // regardless, so setting the same skin again still refreshes.
  scLayouts_.SetSkinData(data);
  ChangeSkinData();
}

void TesselSubControlsHost::SetSkinDataName(const QString& name) {
  skinDataName_ = name;
  scLayouts_.SetSkinDataName(name);
  ChangeSkinData();
}

void TesselSubControlsHost::ChangeSkinData() { scLayouts_.ChangeSkinData(); }

void TesselSubControlsHost::SetCursor(vcl::TCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  RecheckCursor();
}

void TesselSubControlsRouting::RecheckCursor() {
  TesselView* view = HostView();
  // While something holds the capture the cursor is left alone. Otherwise the pointer's global
  // position is mapped into the container and the view decides again, without waiting for a mouse
  // move.
  if (!view || !view->Container() || view->CaptureHolder()) return;
  const QPoint p = view->Container()->mapFromGlobal(QCursor::pos());
  view->CheckCursorPointer(p.x(), p.y());
}

void TesselSubControlsHost::SetFocused() {
  if (TesselView* view = HostView()) view->SetFocused(this);
}

void TesselSubControlsHost::RestoreFocus() {
  // Focus goes back to the view itself, not to whichever element had it earlier.
  if (TesselView* view = HostView()) view->SetFocused(view);
}

void TesselSubControlsHost::SetCapture() {
  if (TesselView* view = HostView()) view->SetCapture(this);
}

void TesselSubControlsHost::ReleaseCapture() {
  TesselView* view = HostView();
  // Releases only a capture this host holds, so a late call cannot take it from another element.
  if (view && view->CaptureHolder() == this) view->ReleaseCapture();
}
