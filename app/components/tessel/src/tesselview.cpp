/*
 * Lays out, scrolls, paints and feeds input to the items shown in a container. Layout runs from
 * the visible area and the items' bound to the scroll bars, and the bars' positions then drive the
 * scroll offsets. Mouse events go to the item view first, then to the Sc methods, then to the
 * view's own press, drag and rubber band logic, with one counted capture shared among them. Update
 * brackets hold layout and painting back until the outermost one closes. Handlers may destroy the
 * view, so code that goes on after calling one first tests a weak pointer to life_.
 */
#include "tessel/tesselview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QCursor>
#include <QLabel>
#include <QScreen>

#include "skin/skin_hint_window.h"
#include "tessel/tesselcontainer.h"
#include "tessel/tesselutils.h"

using vcl::TMouseButton;
using vcl::TPoint;
using vcl::TRect;
using vcl::TShiftState;

// SetSkinPrefix joins these with dots: the prefix Default gives the rect names
// Views.Default.Background and Views.Default.Borders.
const QString TesselView::GlobalSkinPrefix = QStringLiteral("Views");
const QString TesselView::DefaultSkinPrefix = QStringLiteral("Default");
const QString TesselView::BackgroundSkinPrefix = QStringLiteral("Background");
const QString TesselView::BordersSkinPrefix = QStringLiteral("Borders");

TesselView::TesselView()
    : options_(voAreaSelection | voDragDrop | voPartialInvalidate | voAutoScroll | voSoftScroll | voSelectionClear |
               voMakeFocusedVisible) {
  struct {
    TesselAnimation* animation;
    void (TesselView::*tick)(TesselAnimation*);
    int multiplier;
  } const animations[] = {{&autoScrollAnimation_, &TesselView::OnAutoScroll, 4},
                          {&softScrollAnimation_, &TesselView::OnSoftScroll, 4},
                          {&idleAnimation_, &TesselView::OnIdleTick, 8},
                          {&startHintAnimation_, &TesselView::OnStartHintTimerTick, 8},
                          {&showHintAnimation_, &TesselView::OnShowHintTimerTick, 8},
                          {&dragWindowAnimation_, &TesselView::OnDragWindowTimerTick, 2}};
  for (const auto& a : animations) {
    // Copied to a local so that the closure holds the member pointer by value; the table it comes
    // from is gone once the constructor returns.
    auto tick = a.tick;
    a.animation->OnTick = [this, tick](TesselAnimation* s) { (this->*tick)(s); };
    a.animation->Connect(&connector_);
    a.animation->SetIntervalMultiplier(a.multiplier);
  }
  bordersPainter_.SetDrawClientEnabled(false);
  bordersPainter_.SetRgbaModeEnabled(true);
  // This opens and closes an update bracket while no container is set, so the layout it asks for
  // returns at once.
  SetSkinPrefix(DefaultSkinPrefix);
}

TesselView::~TesselView() {
  EndLifetime();
  // The container is let go while the selection still exists: GetSelectedItems makes a new
  // selection when it finds none, so a call reaching it after the reset would create another one
  // during destruction.
  SetContainer(nullptr);
  if (selection_) selection_->DetachView();
  selection_.reset();
}

// ---- update lock ------------------------------------------------------------------------------

void TesselView::BeginUpdate() { ++updateCount_; }

// Only the outermost call does the work: after two BeginUpdate calls the first EndUpdate takes the
// count from 2 to 1 and returns, the second lays out if that is owed and repaints. A call without
// a matching BeginUpdate is ignored, so the count never goes below zero here.
void TesselView::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ != 0) return;
  if (!viewportValid_) {
    // Marked valid before the layout runs, so that a change made by a handler inside a bracket of
    // its own can mark it as owed again without that mark being wiped out afterwards.
    viewportValid_ = true;
    // The scroll offsets' handler may free this view.
    const std::weak_ptr<const int> alive = life_;
    UpdateViewportParams();
    if (alive.expired()) return;
  }
  Invalidate();
}

void TesselView::InvalidateViewportParams() {
  // Only owed work is recorded; the outermost EndUpdate recomputes and repaints.
  if (IsUpdatingLocked()) viewportValid_ = false;
}

void TesselView::Refresh() {
  if (IsUpdatingLocked()) {
    InvalidateViewportParams();
    return;
  }
  // The scroll offsets' handler may free this view.
  const std::weak_ptr<const int> alive = life_;
  UpdateViewportParams();
  if (!alive.expired()) Invalidate();
}

// ---- binding ---------------------------------------------------------------------------------

void TesselView::SetContainer(TesselContainer* c) {
  // Binding to the same container again does nothing, which also ends the recursion if a container
  // calls back from SetView.
  if (c == container_) return;
  // The capture is given back while container_ still points at the container that granted it.
  if (container_ && captureCount_ > 0) {
    captureCount_ = 0;
    captureHolder_ = nullptr;
    container_->SetMouseCapture(false);
  }
  TesselContainer* old = container_;
  // Cleared before the old container is told, so a call back with null finds nothing left to
  // change.
  container_ = nullptr;
  // A collection's bracket still open is closed here, since its end notice may no longer reach
  // this view and a count left above zero would stop all painting. With container_ already null
  // this EndUpdate lays out nothing.
  if (collectionUpdating_) {
    collectionUpdating_ = false;
    EndUpdate();
  }
  // The bindings' layouts run the scroll handler, which may free this view.
  const std::weak_ptr<const int> alive = life_;
  if (old) old->SetView(nullptr);
  if (alive.expired()) return;
  container_ = c;
  if (c) c->SetView(this);
  if (!alive.expired()) OnContainerConnected();
}

// The animations are attached to the container's manager before ResetIdle plays the first of them.
// The closing Refresh also runs without a container; it then neither lays out nor paints.
void TesselView::OnContainerConnected() {
  ResetAnchors();
  if (container_) {
    connector_.AttachToManager(container_->AnimationManager());
    // The new layout's scroll handler may free this view.
    const std::weak_ptr<const int> alive = life_;
    SetSkinData(container_->SkinData());
    if (alive.expired()) return;
    ResetIdle();
    if (alive.expired()) return;
  } else {
    connector_.DetachManager();
  }
  Refresh();
}

void TesselView::OnCollectionConnected() {
  // Without a collection or an item view the Dispatch methods for the mouse return at once, so the
  // release of a press under way would never arrive to end it.
  if (!Guards()) CancelPress();
  ResetAnchors();
  // The clearing's handlers may free this view.
  const std::weak_ptr<const int> alive = life_;
  GetSelectedItems()->OnCollectionConnected();
  if (!alive.expired()) Refresh();
}

void TesselView::OnItemViewConnected() {
  // A capture held by the item view that went (or by anything but the view) would keep the
  // container's grab and swallow every later press.
  if (captureHolder_ && captureHolder_ != static_cast<void*>(this)) {
    captureCount_ = 0;
    captureHolder_ = nullptr;
    if (container_) container_->SetMouseCapture(false);
  }
  if (!Guards()) CancelPress();
  Refresh();
}

void TesselView::CancelPress() {
  // Without a collection or an item view the view drops the input it cannot route: a capture
  // kept for a press, drag or rubber band would keep the container's grab, and every later
  // press would be swallowed. The press ends without a click or a selection.
  if (areaSelecting_) {
    areaSelecting_ = false;
    areaAnchor_ = areaPoint_ = {-1, -1};
    StopAutoScroll();
  }
  // A point of -1, -1 stands for none, and 0xFF in dragButton_ for no button.
  leftPress_ = rightPress_ = {-1, -1};
  dragButton_ = 0xFF;
  dragStartPoint_ = {-1, -1};
  if (scCaptured_) {
    scCaptured_ = false;
    scLayouts_.Captured = false;
    scLayouts_.CapturePoint = {-1, -1};
  }
  // The count is set to zero, not stepped down, because a rubber band on top of a press has taken
  // the capture twice.
  if (captureHolder_) {
    captureCount_ = 0;
    captureHolder_ = nullptr;
    if (container_) container_->SetMouseCapture(false);
  }
}

void TesselView::OnCollectionChange(TesselEventDescription* d) {
  // The Shift-range anchor stays on its item; it is none once its item is removed.
  if (auto* c = dynamic_cast<TesselCollectionEventDesc*>(d); c && lastPressedIndex_ >= 0)
    lastPressedIndex_ = TesselFollowIndex(lastPressedIndex_, c->OldIndex, c->NewIndex);
  // The handlers of a removed item's deselection may free this view.
  const std::weak_ptr<const int> alive = life_;
  // The selection adjusts before the Refresh, so that layout and painting don't work with indices
  // from before the change.
  GetSelectedItems()->OnCollectionChange(d);
  if (!alive.expired()) Refresh();
}

void TesselView::OnCollectionBeginUpdate() {
  const std::weak_ptr<const int> alive = life_;
  GetSelectedItems()->OnCollectionBeginUpdate();
  if (alive.expired()) return;
  // However often the begin notice comes, only one bracket is opened. The flag lets either
  // OnCollectionEndUpdate or SetContainer close it, and whichever comes second finds nothing to
  // close.
  if (!collectionUpdating_) {
    BeginUpdate();
    collectionUpdating_ = true;
  }
}

void TesselView::OnCollectionEndUpdate() {
  // The selection's changes held back by the bracket are reported now; their handlers may free
  // this view.
  const std::weak_ptr<const int> alive = life_;
  GetSelectedItems()->OnCollectionEndUpdate();
  if (alive.expired()) return;
  if (collectionUpdating_) {
    collectionUpdating_ = false;
    EndUpdate();
  }
}

void TesselView::OnResize() {
  if (!IsUpdatingLocked()) ResetIdle();
  Refresh();
}

// Created on first use and owned by this view, so callers need no null test.
TesselSelectedItems* TesselView::GetSelectedItems() {
  if (!selection_) selection_.reset(CreateSelectedItems());
  return selection_.get();
}

TesselSelectedItems* TesselView::CreateSelectedItems() { return new TesselSelectedItems(this); }

void TesselView::SetSkinData(skin::TspSkinData* data) {
  skinData_ = data;
  backgroundPainter_.SetSkinData(data);
  bordersPainter_.SetSkinData(data);
  ScSetSkinData(data);
  ChangeSkinData();
}

void TesselView::SetSkinDataName(const QString& name) {
  skinDataName_ = name;
  backgroundPainter_.SetSkinDataName(name);
  bordersPainter_.SetSkinDataName(name);
  ScSetSkinDataName(name);
  ChangeSkinData();
}

// The painters and the Sc part take up the new skin inside one bracket, so a skin that changes
// several sizes costs one layout and one repaint.
void TesselView::ChangeSkinData() {
  BeginUpdate();
  backgroundPainter_.ChangeSkinData();
  bordersPainter_.ChangeSkinData();
  ScChangeSkinData();
  InvalidateViewportParams();
  EndUpdate();
}

void TesselView::SetSkinPrefix(const QString& prefix) {
  // A blank prefix is ignored, as it would give rect names with an empty middle part.
  if (prefix.trimmed().isEmpty() || prefix == skinPrefix_) return;
  BeginUpdate();
  skinPrefix_ = prefix;
  backgroundName_ = GlobalSkinPrefix + '.' + prefix + '.' + BackgroundSkinPrefix;
  bordersName_ = GlobalSkinPrefix + '.' + prefix + '.' + BordersSkinPrefix;
  backgroundPainter_.SetRectName(backgroundName_);
  bordersPainter_.SetRectName(bordersName_);
  InvalidateViewportParams();
  EndUpdate();
}

void TesselView::SetCursor(vcl::TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  // During a capture the pointer keeps its look; DispatchMouseUp checks the cursor again once the
  // capture is gone.
  if (container_ && !captureHolder_) {
    const QPoint p = container_->mapFromGlobal(QCursor::pos());
    CheckCursorPointer(p.x(), p.y());
  }
}

// ---- viewport --------------------------------------------------------------------------------

void TesselView::UpdateViewportParams() {
  // Without a container there is nothing to lay out (and no derived view yet while constructing).
  if (!container_) return;
  // The scroll offsets' handler may free this view.
  const std::weak_ptr<const int> alive = life_;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The four steps build on each other: the scroll ranges are computed from visibleArea_ and
    // itemsBound_. UpdateScrolls returns true when a bar appeared or vanished, which changes the
    // area the steps started from, so they run again. A false ends the work, be it settled or the
    // view freed or unbound.
    for (int pass = 0; pass < 3; ++pass) {
      UpdateBackgroundRect();
      UpdateVisibleArea();
      UpdateVisibleItemsRect();
      UpdateItemsBound();
      if (!UpdateScrolls() || alive.expired()) return;
    }
    // Still changing after three passes: each bar was judged by where the other stood, and
    // they took turns (rows that fit only while the other bar is away), leaving one bar over
    // rows it hides. Laid out again from no bars, a bar only comes as the area shrinks, which
    // settles.
    if (attempt > 0 || updateScrollMode_ != usmEnableAndShow || !container_) break;
    container_->HorizontalScrollBar()->setVisible(false);
    container_->VerticalScrollBar()->setVisible(false);
    container_->LayoutScrollBars();
  }
  // Reached when the bars changed in the last pass allowed. The areas are brought in line with the
  // bars as they now stand, without judging the bars once more.
  UpdateBackgroundRect();
  UpdateVisibleArea();
  UpdateVisibleItemsRect();
  UpdateItemsBound();
}

// Content smaller than the page counts as a full page: items 80 wide in an area of 200 give a max
// and a page of 200, and UpdateScrolls, which asks for max > page, then sees no need for a bar.
void TesselView::ComputeScrollRangesX(int& max, int& pageSize) {
  pageSize = visibleArea_.Width();
  max = std::max(itemsBound_.Width, pageSize);
}

void TesselView::ComputeScrollRangesY(int& max, int& pageSize) {
  pageSize = visibleArea_.Height();
  max = std::max(itemsBound_.Height, pageSize);
}

void TesselView::ApplyBarRange(TesselScrollBar* bar, BarRange& range, int max, int pageSize) {
  range.Max = max;
  range.PageSize = pageSize;
  // A new range can clamp the bar's value; with signals on, that would be reported as a scroll
  // nobody made. For a max of 1000 and a page of 200 the range is 0 to 801.
  const QSignalBlocker block(bar);
  bar->setRange(0, max > pageSize ? max - pageSize + 1 : 0);
  // The thumb shows the page; a click beside it moves by a tenth of the content.
  bar->SetPageSize(pageSize);
  bar->setPageStep(std::max(1, max / 10));
}

bool TesselView::UpdateScrolls() {
  if (!container_) return false;
  bool visibilityChanged = false;
  for (int axis = 0; axis < 2; ++axis) {
    const bool horizontal = axis == 0;
    TesselScrollBar* bar = horizontal ? container_->HorizontalScrollBar() : container_->VerticalScrollBar();
    BarRange& range = horizontal ? rangeX_ : rangeY_;
    int max = 0, page = 0;
    if (horizontal)
      ComputeScrollRangesX(max, page);
    else
      ComputeScrollRangesY(max, page);
    const int limit = max - page + 1;
    // Read before ApplyBarRange, whose setRange may clamp it. If the content shrinks from 1000 to
    // 500 with a page of 200, a bar at 801 is brought back to the new limit of 301; content that
    // fits the page goes to 0.
    const int remembered = bar->Position();
    const int position = max <= page ? 0 : std::min(limit, remembered);
    ApplyBarRange(bar, range, max, page);
    {
      const QSignalBlocker block(bar);
      bar->setSingleStep(std::max(1, std::abs(horizontal ? GetScrollIncrementSizeX(true, position)
                                                         : GetScrollIncrementSizeY(true, position))));
    }
    const std::weak_ptr<const int> alive = life_;
    if (horizontal)
      SetScrollsPosHard(-1, position);
    else
      SetScrollsPosHard(position, -1);
    if (alive.expired() || !container_) return false;  // freed or unbound by the offsets' handler
    const bool need = max > page;
    // With usmNone the bars are neither enabled nor shown or hidden here, though their ranges and
    // positions are still kept up to date.
    if (updateScrollMode_ != usmNone) bar->setEnabled(need);
    // isVisibleTo tells whether the bar would show if the container did. Plain isVisible is false
    // for each bar of a hidden container, so every pass would report a change.
    if (updateScrollMode_ == usmEnableAndShow && bar->isVisibleTo(container_) != need) {
      bar->setVisible(need);
      visibilityChanged = true;
    }
  }
  if (visibilityChanged) container_->LayoutScrollBars();
  return visibilityChanged;
}

void TesselView::SetUpdateScrollMode(TesselUpdateScrollMode mode) { ChangeLayout(updateScrollMode_, mode); }

void TesselView::SetScrollOffsetX(int value) { SetScrollOffset(scrollX_, areaAnchor_.X, value); }

void TesselView::SetScrollOffsetY(int value) { SetScrollOffset(scrollY_, areaAnchor_.Y, value); }

// The offset and the anchor must belong to the same axis. Scrolling from 100 to 130 while a band
// is drawn moves an anchor at 50 to 20, because the content under it moved by 30 as well.
void TesselView::SetScrollOffset(int& offset, int& anchor, int value) {
  if (value == offset) return;
  // The band's fixed corner stays on the same content.
  if (areaSelecting_) anchor += offset - value;
  // Stored before ResetIdle and the handler run, so they see the new offset, and a nested call
  // with the same value stops at the test above.
  offset = value;
  ResetIdle();
  OnScrollOffsetChange();
}

void TesselView::OnScrollOffsetChange() {
  if (container_ && OnScrollOffsetsChanged) {
    const auto handler = OnScrollOffsetsChanged;  // a copy: the handler may free this view
    handler(container_, scrollX_, scrollY_);
  }
}

// A negative argument leaves its axis alone, which is how UpdateScrolls moves one axis at a time.
// The offset jumps first and the bar follows with its signals blocked, so the move isn't reported
// back as a scroll and starts no glide.
void TesselView::SetScrollsPosHard(int vertical, int horizontal) {
  if (!container_) return;
  // A position past the bar's range would leave the view scrolled beyond its rows, where
  // nothing brings them back into view.
  if (vertical >= 0) vertical = std::min(vertical, std::max(0, container_->VerticalScrollBar()->maximum()));
  if (horizontal >= 0) horizontal = std::min(horizontal, std::max(0, container_->HorizontalScrollBar()->maximum()));
  // The offsets' handler may free this view or the container or take this view from it.
  const std::weak_ptr<const int> alive = life_;
  if (vertical >= 0) {
    SetScrollOffsetY(ComputeAlignedScrollOffsetY(vertical));
    if (alive.expired() || !container_) return;
    const QSignalBlocker block(container_->VerticalScrollBar());
    container_->VerticalScrollBar()->SetPosition(vertical);
  }
  if (horizontal >= 0 && container_) {
    SetScrollOffsetX(ComputeAlignedScrollOffsetX(horizontal));
    if (alive.expired() || !container_) return;
    const QSignalBlocker block(container_->HorizontalScrollBar());
    container_->HorizontalScrollBar()->SetPosition(horizontal);
  }
}

void TesselView::OnScrollChange(QObject*) {
  if (!container_) return;
  // A glide passes through offsets between the grid steps, so aligned scrolling jumps instead.
  // With an inertion of 1 or less there is nothing to spread over several ticks.
  if (Option(voSoftScroll) && !Option(voScrollAlignment) && softScrollInertion_ > 1) {
    // The bars are where the offsets are going; they glide there tick by tick.
    softScrollAnimation_.Play();
    return;
  }
  // The offsets' handler may free this view or the container or take this view from it.
  const std::weak_ptr<const int> alive = life_;
  SetScrollOffsetX(ComputeAlignedScrollOffsetX(container_->HorizontalScrollBar()->Position()));
  if (alive.expired() || !container_) return;
  SetScrollOffsetY(ComputeAlignedScrollOffsetY(container_->VerticalScrollBar()->Position()));
  if (alive.expired() || !container_) return;
  Invalidate();
}

// The step is signed, positive forward and negative back, and AlignedOffset relies on that sign to
// walk. It is at least 1 in size, so a walk always advances. The position doesn't matter here, as
// this step is the same everywhere.
int TesselView::GetScrollIncrementSizeX(bool forward, int) {
  const int step = container_ ? std::max(1, container_->HorizontalScrollBar()->singleStep()) : 1;
  return forward ? step : -step;
}

int TesselView::GetScrollIncrementSizeY(bool forward, int) {
  const int step = container_ ? std::max(1, container_->VerticalScrollBar()->singleStep()) : 1;
  return forward ? step : -step;
}

namespace {

// With alignment on, the offset lands on the step grid that starts at the current offset. Past
// the last page's start the next grid step is taken, unless it lies beyond the content's end
// (rows farther apart than a page): the position itself then.
int AlignedOffset(int position, int current, int limit, int end, const std::function<int(bool, int)>& increment) {
  if (position < 0) position = 0;
  if (position >= limit) {
    // Added in 64 bits so that a position near the int limit can't overflow. With a limit of 801,
    // an end of 1000 and a step of 20, position 801 gives 821; a step of 300 would give 1101, past
    // the end, so 801 is kept.
    const long long next = static_cast<long long>(position) + increment(true, position);
    return next <= end ? static_cast<int>(next) : position;
  }
  // Both directions end on the last grid step not beyond the position. With steps of 20 and
  // position 50, a walk from 0 takes 20 and 40 and refuses 60; a walk back from 100 takes 80, 60
  // and 40 and stops there, being below 50.
  int walked = 0;
  if (current < position) {
    int step = 1;
    while (current + walked < position && step > 0) {
      step = increment(true, current + walked);
      // A step that doesn't move forward ends the walk, which would otherwise never finish.
      if (step <= 0 || current + walked + step > position) break;
      walked += step;
    }
  } else {
    int step = -1;
    while (current + walked > position && step < 0) {
      step = increment(false, current + walked);
      if (step >= 0) break;
      walked += step;
      if (current + walked < position) break;
    }
  }
  return current + walked;
}

}  // namespace

// Without alignment only negative positions are corrected; the upper end is kept by the bar's
// range and by SetScrollsPosHard.
int TesselView::ComputeAlignedScrollOffsetX(int position) {
  if (!container_) return scrollX_;
  if (!Option(voScrollAlignment)) return std::max(0, position);
  return AlignedOffset(position, scrollX_, rangeX_.Max - rangeX_.PageSize + 1, rangeX_.Max,
                       [this](bool f, int p) { return GetScrollIncrementSizeX(f, p); });
}

int TesselView::ComputeAlignedScrollOffsetY(int position) {
  if (!container_) return scrollY_;
  if (!Option(voScrollAlignment)) return std::max(0, position);
  return AlignedOffset(position, scrollY_, rangeY_.Max - rangeY_.PageSize + 1, rangeY_.Max,
                       [this](bool f, int p) { return GetScrollIncrementSizeY(f, p); });
}

// Turns a point of the visible part into content coordinates: y 30 with scrollY_ at 100 becomes
// 130. An axis whose bar is hidden is not shifted. GlobalToScroll makes the same tests, so that
// the two undo each other.
TPoint TesselView::ScrollToGlobal(TPoint p) {
  if (!container_) return p;
  if (!container_->VerticalScrollBar()->isHidden()) p.Y += scrollY_;
  if (!container_->HorizontalScrollBar()->isHidden()) p.X += scrollX_;
  return p;
}

TPoint TesselView::GlobalToScroll(TPoint p) {
  if (!container_) return p;
  if (!container_->VerticalScrollBar()->isHidden()) p.Y -= scrollY_;
  if (!container_->HorizontalScrollBar()->isHidden()) p.X -= scrollX_;
  return p;
}

void TesselView::Invalidate() {
  if (container_) container_->Invalidate();
}

bool TesselView::PartialInvalidate(TesselInvalidateInfo* info) {
  if (!Option(voPartialInvalidate) || !container_) return false;
  return container_->PartialInvalidate(info);
}

// ---- painting --------------------------------------------------------------------------------

void TesselView::Draw(TesselDrawDescriptor* d) {
  // Inside a bracket the layout may be out of date; the outermost EndUpdate asks for a new paint.
  if (IsUpdatingLocked()) return;
  using Step = void (TesselView::*)(TesselDrawDescriptor*);
  // The steps paint from back to front. Each runs between PushState and PopState, so that what one
  // changes in the descriptor, such as the draw rect that DrawBorders sets, doesn't carry over to
  // the next.
  for (Step step : {&TesselView::DrawBackground, &TesselView::DrawBeforeItems, &TesselView::DrawItems,
                    &TesselView::DrawAfterItems, &TesselView::DrawBorders}) {
    d->PushState();
    (this->*step)(d);
    d->PopState();
  }
}

void TesselView::DrawBackground(TesselDrawDescriptor* d) {
  if (!d->Bitmap) return;
  vcl::TCanvas& c = d->Bitmap->Canvas();
  const TRect r = *d->GetDrawRect();
  if (!backgroundPainter_.DrawSkinRect(d, nullptr)) {
    // Without a skin rect for the background: mid grey with a black outline.
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.Brush.Color = vcl::RGB(127, 127, 127);
    c.FillRect(r);
    c.Brush.Color = vcl::clBlack;
    c.FrameRect(r);
  }
  if (!container_ || !container_->Collection()) {
    c.Font.Name = QStringLiteral("Tahoma");
    c.Font.SetSize(11);
    c.Font.Color = vcl::clWhite;
    c.Font.Style = 0;
    c.Brush.Style = vcl::TBrushStyle::bsClear;
    TRect t{0, 0, visibleArea_.Width(), visibleArea_.Height()};
    c.DrawText(QStringLiteral("Connect \"Collection\" component to container."), t,
               vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE);
  }
}

void TesselView::DrawBorders(TesselDrawDescriptor* d) {
  *d->GetDrawRect() = backgroundRect_;
  bordersPainter_.DrawSkinRect(d, nullptr);
}

void TesselView::DrawAfterItems(TesselDrawDescriptor* d) {
  if (areaSelecting_) DrawAreaSelection(d);
}

void TesselView::DrawAreaSelection(TesselDrawDescriptor* d) {
  if (!d->Bitmap) return;
  const TRect r = ComputeAreaSelectionBound();
  QPainter& p = d->Bitmap->Canvas().Painter();
  p.save();
  p.setPen(QPen(QColor(207, 207, 207, 127), 1.0));
  p.setBrush(QColor(143, 143, 143, 127));
  p.drawRect(QRectF(r.Left, r.Top, r.Width(), r.Height()));
  p.restore();
}

TesselItemStateFlags TesselView::GetItemState(int index, const TRect& itemRect) {
  // Disabled replaces the other states: such an item shows neither focus nor selection.
  if (container_ && !container_->isEnabled()) return isfDisabled;
  TesselSelectedItems* s = GetSelectedItems();
  return ComposeItemState(index == s->FocusedItemIndex(), s->IsSelected(index), itemRect,
                          [&] { return IsItemActive(index, itemRect); });
}

TesselItemStateFlags TesselView::ComposeItemState(bool focused, bool selected, const TRect& itemRect,
                                                  const std::function<bool()>& active) {
  TesselItemStateFlags state = focused ? isfFocused : 0;
  bool on;
  // While a rubber band is drawn the items show what the selection would become. With Ctrl held at
  // the press, a selected item under the band shows as unselected and an unselected one as
  // selected. Outside the band a selected item keeps its look only if Ctrl or Shift was held. The
  // modifiers are those of the press, not the current ones.
  if (!areaSelecting_) {
    on = selected;
  } else if (TesselIsRectsIntersect(ComputeAreaSelectionBound(), itemRect)) {
    on = !((mouseDownShift_ & vcl::ssCtrl) && selected);
  } else {
    on = selected && (mouseDownShift_ & (vcl::ssCtrl | vcl::ssShift));
  }
  if (on) state |= isfSelected;
  // The active test comes as a function because it needs hit tests, which are skipped when the
  // option is off.
  if (Option(voActivatedItemState) && active()) state |= isfActivated;
  return state;
}

// ---- idle and hints ---------------------------------------------------------------------------

void TesselView::ResetIdle() {
  idleReached_ = false;
  idleAnimation_.Count = 0;
  idleAnimation_.Play();
  DoOnIdleReset();
}

void TesselView::OnIdleTick(TesselAnimation* a) {
  // Reports idleness once per quiet spell: the animation stops itself here and ResetIdle starts it
  // again. The state is settled before DoOnIdle, whose handlers may free the view, and nothing
  // follows that call.
  if (a->GetTime() < idleInterval_) return;
  a->Stop();
  a->Count = 0;
  idleReached_ = true;
  DoOnIdle();
}

void TesselView::OnSoftScroll(TesselAnimation*) {
  // Also covers an inertion lowered during a glide, and keeps the divisions below away from zero.
  if (!container_ || softScrollInertion_ <= 1) {
    StopSoftScrollAnimation();
    return;
  }
  const float dx = static_cast<float>(container_->HorizontalScrollBar()->Position() - scrollX_) / softScrollInertion_;
  const float dy = static_cast<float>(container_->VerticalScrollBar()->Position() - scrollY_) / softScrollInertion_;
  // The glide ends once each offset is within one pixel of its bar, and StopSoftScrollAnimation
  // covers the rest.
  const long double limit = 1.0L / softScrollInertion_;
  if (std::abs(dx) <= limit && std::abs(dy) <= limit) {
    StopSoftScrollAnimation();
    return;
  }
  // Rounded up, so each tick moves at least one pixel and the glide can't stall. With an inertion
  // of 4 and 10 pixels to go, the ticks move 3, 2, 2, 1 and 1, and the last pixel is left to the
  // stop.
  auto step = [](float d) { return static_cast<int>(std::ceil(std::abs(d))) * (d > 0 ? 1 : d < 0 ? -1 : 0); };
  // The offsets' handler may free this view.
  const std::weak_ptr<const int> alive = life_;
  SetScrollOffsetX(scrollX_ + step(dx));
  if (alive.expired()) return;
  SetScrollOffsetY(scrollY_ + step(dy));
  if (!alive.expired()) Invalidate();
}

// Stopping doesn't leave the view halfway: the offsets jump to where the bars already stand.
void TesselView::StopSoftScrollAnimation() {
  if (container_) {
    // The offsets' handler may free this view or the container.
    const std::weak_ptr<const int> alive = life_;
    SetScrollOffsetX(container_->HorizontalScrollBar()->Position());
    if (alive.expired()) return;
    if (container_) SetScrollOffsetY(container_->VerticalScrollBar()->Position());
    if (alive.expired()) return;
  }
  softScrollAnimation_.Stop();
  Invalidate();
}

int TesselView::AutoScrollSpeed(int d, int min, int max, int pageSize) {
  // Guards the division by max below.
  if (max <= 0) return 0;
  const float sign = d > 0 ? 1.0f : d < 0 ? -1.0f : 0.0f;
  // The speed grows exponentially with the distance d and keeps its sign. For d 30, a max of 1000
  // and a page of 200 the power is about 1.77, times 800 * 0.05 and 200 / 1000 gives 14 pixels a
  // tick; at d 300 it is 2400. The fraction is cut off, so a short overhang can give 0.
  const float v = sign * std::pow(300.0f, std::abs(d) / 300.0f) * static_cast<float>(max - min - pageSize) * 0.05f *
                  static_cast<float>(pageSize) / static_cast<float>(max);
  return static_cast<int>(v);
}

void TesselView::UpdateAutoScrollState(int x, int y) {
  autoStepX_ = autoStepY_ = 0;
  if (container_ && Option(voAutoScroll)) {
    // The zone that scrolls starts 5 pixels inside the area: with a bottom edge at 200, a pointer
    // at 197 is already 2 past the inner edge.
    TRect inner = visibleArea_;
    inner.Inflate(-5, -5);
    auto axis = [](skin::TspSkinScrollBar* bar, const BarRange& range, int v, int lo, int hi) {
      // A speed of 0 comes back when the bar can't be used or already stands at the end the
      // pointer pulls towards; with both speeds 0 the animation stops.
      if (bar->isHidden() || !bar->isEnabled()) return 0;
      if (v < lo && bar->Position() > 0) return AutoScrollSpeed(v - lo, 0, range.Max, range.PageSize);
      if (v > hi && bar->Position() < range.Max - range.PageSize) return AutoScrollSpeed(v - hi, 0, range.Max, range.PageSize);
      return 0;
    };
    autoStepY_ = axis(container_->VerticalScrollBar(), rangeY_, y, inner.Top, inner.Bottom);
    autoStepX_ = axis(container_->HorizontalScrollBar(), rangeX_, x, inner.Left, inner.Right);
  }
  if (autoStepX_ || autoStepY_)
    autoScrollAnimation_.Play();
  else
    autoScrollAnimation_.Stop();
}

void TesselView::StopAutoScroll() {
  autoStepX_ = autoStepY_ = 0;
  autoScrollAnimation_.Stop();
}

void TesselView::OnAutoScroll(TesselAnimation*) {
  if (!container_) return;
  // Draw paints nothing while the bracket is open, so both axes appear moved in the same repaint.
  BeginUpdate();
  if (autoStepX_) container_->HorizontalScrollBar()->SetPosition(container_->HorizontalScrollBar()->Position() + autoStepX_);
  if (autoStepY_) container_->VerticalScrollBar()->SetPosition(container_->VerticalScrollBar()->Position() + autoStepY_);
  EndUpdate();
}

void TesselView::OnStartHintTimerTick(TesselAnimation* a) {
  if (a->GetTime() < HintPause) return;
  a->Stop();
  a->Count = 0;
  if (container_) {
    // The pointer is read now, not taken from the last move, since the content or the window may
    // have moved below it during the pause.
    const QPoint p = container_->mapFromGlobal(QCursor::pos());
    DispatchShowHint(p.x(), p.y());
  }
  // The time until the hint is hidden starts here, whether or not a hint came up.
  showHintAnimation_.Play();
  showHintAnimation_.Count = 0;
}

void TesselView::OnShowHintTimerTick(TesselAnimation* a) {
  if (a->GetTime() < HintHidePause) return;
  if (container_ && container_->ItemView())
    container_->ItemView()->DoHideHint();
  else
    HideHint();
}

void TesselView::DoOnIdle() {
  // The collection's and the item view's idle work may free this view.
  const std::weak_ptr<const int> alive = life_;
  if (container_) container_->OnViewIdle();
  if (!alive.expired() && OnIdle) {
    const auto handler = OnIdle;  // a copy: the handler may free this view
    handler(this);
  }
}

void TesselView::DoOnIdleReset() {
  if (container_) container_->OnViewIdleReset();
}

void TesselView::ShowHint(int x, int y, const QString& text) {
  lastHint_ = text;
  if (!container_) return;
  // A window of its own at exactly the point (a tool tip would add its own offset and fade out
  // after it is hidden), in the tool tips' colours, no wider than the screen.
  if (!hintWindow_) {
    hintWindow_ = skin::NewHintLabel();
    hintWindow_->setWordWrap(true);
  }
  const QPoint at = container_->mapToGlobal(QPoint(x, y));
  // The width limit is set before the text is measured, so that adjustSize wraps a long hint at
  // the screen's width.
  if (const QScreen* screen = container_->screen()) hintWindow_->setMaximumWidth(screen->geometry().width());
  hintWindow_->setText(text);
  hintWindow_->adjustSize();
  hintWindow_->move(at);
  hintWindow_->show();
}

QWidget* TesselView::HintWindow() const { return hintWindow_.get(); }

void TesselView::HideHint() {
  // The starting timer stops too, so that a hint still waiting for its pause doesn't come up after
  // the hiding.
  startHintAnimation_.Stop();
  showHintAnimation_.Stop();
  lastHint_.clear();
  if (hintWindow_) hintWindow_->hide();
}

// ---- capture, focus, cursor --------------------------------------------------------------------

bool TesselView::SetCapture(void* holder) {
  // One holder at a time, counted. A press that turns into a rubber band takes the capture twice:
  // MouseDown makes the count 1 and StartAreaSelection 2, EndAreaSelection steps back to 1 and
  // MouseUp to 0, where the container's capture ends. Another holder gets false and must not
  // release.
  if ((captureHolder_ && captureHolder_ != holder) || !container_) return false;
  captureHolder_ = holder;
  if (++captureCount_ == 1) container_->SetMouseCapture(true);
  return true;
}

void TesselView::ReleaseCapture() {
  // A holder whose capture was already taken back (its item view went) releases nothing.
  if (captureCount_ <= 0) return;
  if (captureCount_ == 1) {
    captureCount_ = 0;
    captureHolder_ = nullptr;
    if (container_) container_->SetMouseCapture(false);
  } else {
    --captureCount_;
  }
}

void TesselView::SetFocused(void* holder) {
  if (holder == focusHolder_) return;
  // The old holder is told before the container takes the keyboard focus.
  DispatchKillFocus();
  if (container_ && container_->focusPolicy() != Qt::NoFocus && !container_->hasFocus() && container_->isVisible())
    container_->setFocus();
  // Set last, so that the requested holder wins over anything the focus events of setFocus may
  // have put there.
  focusHolder_ = holder;
}

// Drops a holder by comparing its address only, so the object behind it may be partly destroyed
// already. The view itself can't be forgotten this way. Focus falls back to the view while the
// container has it, so keys still have somewhere to go.
void TesselView::ForgetHolder(void* holder) {
  if (!holder || holder == this) return;
  if (captureHolder_ == holder) {
    captureCount_ = 0;
    captureHolder_ = nullptr;
    if (container_) container_->SetMouseCapture(false);
  }
  if (focusHolder_ == holder) focusHolder_ = container_ && container_->hasFocus() ? this : nullptr;
}

void TesselView::DispatchKillFocus() {
  void* old = focusHolder_;
  // Cleared before OnKillFocus runs, so a nested call finds no holder. The old pointer is only
  // compared; the call goes through the container's current item view, which keeps a stale holder
  // from being used.
  focusHolder_ = nullptr;
  if (old && container_ && old == container_->ItemView()) container_->ItemView()->OnKillFocus();
}

// The item view is asked first, then the Sc part, and last the view's own cursor applies within
// the background. If handled stays false the returned value has no meaning, and CheckCursorPointer
// leaves the container's cursor as it is.
vcl::TCursor TesselView::GetCursorAt(int x, int y, bool& handled) {
  handled = false;
  if (!container_ || !container_->ItemView()) return vcl::crDefault;
  vcl::TCursor c = container_->ItemView()->GetCursorAt(x, y, handled);
  if (!handled) c = ScGetCursorAt(x, y, handled);
  if (!handled && TesselPointInRect(backgroundRect_, {x, y})) {
    c = cursor_;
    handled = true;
  }
  return c;
}

void TesselView::CheckCursorPointer(int x, int y) {
  if (!container_ || !container_->ItemView()) return;
  bool handled = false;
  const vcl::TCursor c = GetCursorAt(x, y, handled);
  if (handled && c != container_->Cursor()) container_->SetCursor(c);
}

// ---- hot item ---------------------------------------------------------------------------------

bool TesselView::Guards() const { return container_ && container_->Collection() && container_->ItemView(); }

bool TesselView::IsItemActive(int index, const TRect& r) {
  return Guards() && IsItemActiveAt(container_->Collection()->GetItem(index), r);
}

bool TesselView::IsItemActiveAt(TesselItem* item, const TRect& r) {
  if (!Guards() || areaSelecting_ || !PointSet(mousePos_) || !TesselPointInRectStrict(r, mousePos_)) return false;
  // While a button is down an item stays active only if the press began on it, so dragging across
  // other items doesn't light them up.
  if (PointSet(leftPress_) && !TesselPointInRectStrict(r, leftPress_)) return false;
  if (PointSet(rightPress_) && !TesselPointInRectStrict(r, rightPress_)) return false;
  TRect rect = r;
  return item && container_->ItemView()->ItemHitTest(mousePos_.X, mousePos_.Y, item, rect);
}

int TesselView::GetActiveItemIndex(TRect* itemRect) {
  // While a button is held there is no active index at all, unlike in IsItemActiveAt, where the
  // pressed item may stay active.
  if (!Guards() || !PointSet(mousePos_) || PointSet(leftPress_) || PointSet(rightPress_)) return -1;
  TRect r;
  TesselItem* item = GetItemAt(mousePos_.X, mousePos_.Y, &r);
  if (!item || !container_->ItemView()->ItemHitTest(mousePos_.X, mousePos_.Y, item, r)) return -1;
  if (itemRect) *itemRect = r;
  return container_->Collection()->IndexOf(item);
}

bool TesselView::IsActiveItemChanged(int x, int y) {
  if (!Guards()) return false;
  // Both points are tested against the present layout, and an unset point counts as no item. The
  // comparison needs the old mousePos_, so callers store the new point only afterwards.
  auto hit = [this](TPoint p) -> TesselItem* {
    if (!PointSet(p)) return nullptr;
    TRect r;
    TesselItem* item = GetItemAt(p.X, p.Y, &r);
    return item && container_->ItemView()->ItemHitTest(p.X, p.Y, item, r) ? item : nullptr;
  };
  return hit(mousePos_) != hit({x, y});
}

// ---- mouse ------------------------------------------------------------------------------------

void TesselView::DispatchMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (!Guards()) return;
  // The item view's hooks and the handlers of the press may free this view.
  const std::weak_ptr<const int> alive = life_;
  TesselItemView* iv = container_->ItemView();
  iv->DoMouseDown(b, s, x, y);
  // If the item view took the capture in its hook the press is its own, and the view starts
  // neither a selection nor a drag. The pointer is only compared here.
  if (alive.expired() || captureHolder_ == iv) return;
  if (ScMouseDown(b, s, x, y) && !alive.expired()) MouseDown(b, s, x, y);
}

void TesselView::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  // Refused when something else holds the capture. Each press that gets through raises the count,
  // and the matching MouseUp lowers it.
  if (!SetCapture(this)) return;
  // With Shift or Ctrl held the click counts as handled from the start, so that the release
  // doesn't clear a selection being extended.
  clickHandled_ = (s & (vcl::ssShift | vcl::ssCtrl)) != 0;
  mouseDownShift_ = s;
  if (b == TMouseButton::mbLeft) leftPress_ = {x, y};
  if (b == TMouseButton::mbRight) rightPress_ = {x, y};
  const std::weak_ptr<const int> alive = life_;
  // Pressing another button while a band is drawn finishes the band first.
  if (areaSelecting_ && dragButton_ != static_cast<unsigned char>(b)) EndAreaSelection();
  if (!alive.expired()) AfterMouseDown(b, s, x, y);
}

void TesselView::AfterMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (!container_ || !container_->ItemView()) return;
  TRect r;
  TesselItem* item = GetItemAt(x, y, &r);
  if (!item || !container_->ItemView()->ItemHitTest(x, y, item, r)) return;
  lastPressedIndex_ = item->GetIndex();
  TesselSelectedItems* sel = GetSelectedItems();
  // Handlers of the focus and selection changes may insert, remove or move items: the press
  // goes on with the pressed item where it went, and ends once it is removed. They may also
  // free this view: the press ends there.
  const std::weak_ptr<const int> alive = life_;
  const TesselSelectedItems::HeldIndex pressed(sel, item->GetIndex());
  sel->SetFocusedItemIndex(pressed.Index());
  if (alive.expired() || pressed.Index() < 0 || !Guards()) return;
  const bool ctrl = (s & vcl::ssCtrl) != 0;
  if (!sel->IsSelected(pressed.Index())) {
    // Ctrl with multiple selection adds the item to the others; any other press on an unselected
    // item replaces the selection.
    if (!(ctrl && sel->GetMultiSelect())) sel->Clear();
    if (alive.expired()) return;
    if (pressed.Index() >= 0 && Guards()) sel->Select(pressed.Index());
    if (alive.expired()) return;
    clickHandled_ = true;
    return;
  }
  // The item was already selected. Ctrl takes it out again; a lone item or a right press stays as
  // it is. A plain left press on one of several selected items changes nothing yet, so that the
  // whole group can still be dragged. If no drag follows, clickHandled_ is still false and
  // MouseClick reduces the selection to that item.
  if (ctrl && (Option(voSelectionClear) || sel->GetMultiSelect())) {
    sel->Deselect(pressed.Index());
  } else if (sel->GetCount() == 1 || b == TMouseButton::mbRight) {
    clickHandled_ = true;
  }
}

void TesselView::DispatchMouseMove(TShiftState s, int x, int y) {
  if (!Guards()) return;
  // The item view's hooks and the drag a move starts (with its handlers) may free this view.
  const std::weak_ptr<const int> alive = life_;
  TesselItemView* iv = container_->ItemView();
  // During a capture the cursor stays as it was at the press.
  if (!captureHolder_) CheckCursorPointer(x, y);
  if (!captureHolder_ || captureHolder_ == iv) iv->DoMouseMove(s, x, y);
  // With a capture held by the item view or another holder the move ends here, and neither the
  // hint timer nor mousePos_ is touched.
  if (alive.expired() || (captureHolder_ && captureHolder_ != this)) return;
  if (!ScMouseMove(s, x, y) || alive.expired()) return;
  // Compared with the point before this move: MouseMove may already have taken the new one
  // (the activated item state follows it).
  const bool moved = mousePos_.X != x || mousePos_.Y != y;
  MouseMove(s, x, y);
  if (alive.expired()) return;
  if (moved) {
    // Read again: a handler of the item view's move may have freed or replaced it.
    if (container_ && container_->ItemView()) container_->ItemView()->DoHideHint();
    // The hint delay starts again from this point.
    startHintAnimation_.Stop();
    startHintAnimation_.Play();
    mousePos_ = {x, y};
  }
}

void TesselView::MouseMove(TShiftState s, int x, int y) {
  if (Option(voActivatedItemState) && !PointSet(leftPress_) && !PointSet(rightPress_) && IsActiveItemChanged(x, y)) {
    // Taken before the repaint, so that the items are drawn with the new point as the active one.
    mousePos_ = {x, y};
    Invalidate();
  }
  if (areaSelecting_) {
    UpdateAreaSelection(x, y);
    return;
  }
  if (!TesselPointInRect(visibleArea_, {x, y})) return;
  auto beyond = [x, y](TPoint p) { return std::abs(x - p.X) > DragThreshold || std::abs(y - p.Y) > DragThreshold; };
  if (PointSet(leftPress_)) {
    // True for each further move of the same press, so MouseDrag is called repeatedly;
    // dragStartPoint_ and areaSelecting_ keep the drag or the band from starting twice.
    if (beyond(leftPress_)) {
      dragButton_ = static_cast<unsigned char>(TMouseButton::mbLeft);
      MouseDrag(TMouseButton::mbLeft, s, x, y);
    }
  } else if (PointSet(rightPress_) && beyond(rightPress_)) {
    dragButton_ = static_cast<unsigned char>(TMouseButton::mbRight);
    MouseDrag(TMouseButton::mbRight, s, x, y);
  }
}

void TesselView::MouseDrag(TMouseButton b, TShiftState, int x, int y) {
  const TPoint press = b == TMouseButton::mbLeft ? leftPress_ : b == TMouseButton::mbRight ? rightPress_ : TPoint{-1, -1};
  if (!PointSet(press)) return;
  // Looked up at the press point, not where the pointer is now: by the time the threshold is
  // passed it may be over a neighbour.
  TesselItem* item = GetItemAt(press.X, press.Y, nullptr);
  TesselSelectedItems* sel = GetSelectedItems();
  if (b == TMouseButton::mbLeft && Option(voDragDrop) && item && sel->IsSelected(item->GetIndex())) {
    clickHandled_ = true;
    if (!PointSet(dragStartPoint_)) {
      // Set before the handler and the drag run: it marks the drag as started for nested moves,
      // and ShowDragInfo needs it to find the dragged item.
      dragStartPoint_ = press;
      if (OnBeginDrag) {
        const std::weak_ptr<const int> alive = life_;
        const auto handler = OnBeginDrag;  // a copy: the handler may free this view
        handler(this, press);
        if (alive.expired()) return;
      }
      // Runs the whole drag; the release ends it.
      if (container_) container_->BeginDrag();
    }
    return;
  }
  if (sel->GetMultiSelect()) {
    // The band starts at the press point and is stretched to the pointer at once, so the distance
    // covered before the threshold isn't lost.
    StartAreaSelection(press.X, press.Y);
    UpdateAreaSelection(x, y);
  }
}

void TesselView::DispatchMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (!Guards()) return;
  // The item view's hooks, the click and its handlers may free this view.
  const std::weak_ptr<const int> alive = life_;
  TesselItemView* iv = container_->ItemView();
  if (!captureHolder_ || captureHolder_ == iv) iv->DoMouseUp(b, s, x, y);
  if (alive.expired()) return;
  // The capture is tested again because the item view may have released it in DoMouseUp; the view
  // then gets the release as well.
  if ((!captureHolder_ || captureHolder_ == this) && ScMouseUp(b, s, x, y) && !alive.expired()) MouseUp(b, s, x, y);
  if (!alive.expired() && !captureHolder_) CheckCursorPointer(x, y);
}

void TesselView::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  const std::weak_ptr<const int> alive = life_;
  // The band is finished before the click. StartAreaSelection has set clickHandled_, so MouseClick
  // leaves the band's selection alone, though OnClick still runs.
  if (areaSelecting_ && dragButton_ == static_cast<unsigned char>(b)) EndAreaSelection();
  if (alive.expired()) return;
  if (b == TMouseButton::mbLeft && PointSet(leftPress_)) {
    MouseClick(b, s, x, y);
  } else if (b == TMouseButton::mbRight && PointSet(rightPress_)) {
    MouseClick(b, s, x, y);
    if (!alive.expired() && container_) container_->ShowContextMenu({x, y});
  }
  if (alive.expired()) return;
  // Reset only after MouseClick, which reads the press points to see whether press and release met
  // the same item.
  if (b == TMouseButton::mbLeft) leftPress_ = {-1, -1};
  if (b == TMouseButton::mbRight) rightPress_ = {-1, -1};
  if (dragButton_ == static_cast<unsigned char>(b)) dragButton_ = 0xFF;
  if (b == TMouseButton::mbLeft) dragStartPoint_ = {-1, -1};
  if (captureHolder_ == this) ReleaseCapture();
  Invalidate();
}

void TesselView::MouseClick(TMouseButton b, TShiftState s, int x, int y) {
  TRect r;
  TesselItem* item = GetItemAt(x, y, &r);
  TesselItemView* iv = container_ ? container_->ItemView() : nullptr;
  TesselSelectedItems* sel = GetSelectedItems();
  // The handlers of the clearing and of the click may free this view.
  const std::weak_ptr<const int> alive = life_;
  // A click not yet handled leaves just the clicked item selected. On empty space the held index
  // is -1, so the selection is only cleared.
  if ((Option(voSelectionClear) || sel->GetMultiSelect()) && !clickHandled_ && iv) {
    // Handlers of the clearing may change or free the items: the clicked one is held by its
    // index, and what lies under the point is looked up again afterwards.
    const TesselSelectedItems::HeldIndex clicked(sel, item && iv->ItemHitTest(x, y, item, r) ? item->GetIndex() : -1);
    sel->Clear();
    if (alive.expired()) return;
    if (clicked.Index() >= 0 && Guards()) sel->Select(clicked.Index());
    if (alive.expired()) return;
    iv = Guards() ? container_->ItemView() : nullptr;
    item = iv ? GetItemAt(x, y, &r) : nullptr;
  }
  const TPoint press = b == TMouseButton::mbLeft ? leftPress_ : rightPress_;
  // The item gets the click only if press and release both hit it. OnClick below runs in either
  // case, also for empty space.
  if (item && iv && PointSet(press)) {
    TRect pr;
    TesselItem* pressed = GetItemAt(press.X, press.Y, &pr);
    if (pressed == item && iv->ItemHitTest(press.X, press.Y, item, pr)) DoItemMouseClick(b, s, x, y);
    if (alive.expired()) return;
  }
  if (OnClick) {
    const auto handler = OnClick;  // a copy: the handler may free this view
    handler(this, b, s, x, y);
  }
}

void TesselView::DoItemMouseClick(TMouseButton b, TShiftState s, int x, int y) {
  if (container_ && container_->ItemView()) container_->ItemView()->MouseClick(b, s, x, y);
}

void TesselView::DoItemMouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  if (container_ && container_->ItemView()) container_->ItemView()->DoMouseDblClick(b, s, x, y);
}

void TesselView::DispatchMouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  DispatchDblClickTo(b, s, x, y, true);
}

void TesselView::DispatchDblClickTo(TMouseButton b, TShiftState s, int x, int y, bool toSubControls) {
  if (!Guards()) return;
  TesselItemView* iv = container_->ItemView();
  TRect r;
  TesselItem* item = GetItemAt(x, y, &r);
  // The item view's double click may free this view.
  const std::weak_ptr<const int> alive = life_;
  if (item && iv->ItemHitTest(x, y, item, r)) DoItemMouseDblClick(b, s, x, y);
  if (alive.expired() || captureHolder_ == iv) return;
  // With toSubControls false the Sc part isn't offered the double click, but one arriving while it
  // has the pointer captured is still kept from the view.
  if (toSubControls ? ScMouseDblClick(b, s, x, y) : !scCaptured_) MouseDblClick(b, s, x, y);
}

void TesselView::MouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  if (OnDblClick) {
    const auto handler = OnDblClick;  // a copy: the handler may free this view
    handler(this, b, s, x, y);
  }
}

void TesselView::DispatchMouseEnter(int x, int y) {
  if (!Guards()) return;
  container_->ItemView()->MouseEnter(x, y);
  MouseEnter(x, y);
}

void TesselView::DispatchMouseLeave() {
  if (!Guards()) return;
  container_->ItemView()->DoMouseLeave();
  if (ScMouseLeave()) MouseLeave();
}

void TesselView::MouseLeave() {
  // Must run before mousePos_ is cleared, as it compares the item under the old point with none.
  // With a button down the repaint is skipped, but the point is cleared all the same.
  if (Option(voActivatedItemState) && !PointSet(leftPress_) && !PointSet(rightPress_) && IsActiveItemChanged(-1, -1)) {
    mousePos_ = {-1, -1};
    Invalidate();
  }
  mousePos_ = {-1, -1};
}

void TesselView::DispatchShowHint(int x, int y) {
  if (Guards()) container_->ItemView()->DoShowHint(x, y);
}

// ---- keys -------------------------------------------------------------------------------------

void TesselView::KeyDown(int, TShiftState, bool&) {}

void TesselView::DispatchKeyDown(int key, TShiftState shift, bool& handled) {
  if (!container_) return;
  TesselItemView* iv = container_->ItemView();
  // An item view with the focus gets the key alone. When the view has the focus its own KeyDown
  // comes first, and the item view gets only what was left unhandled, provided it is still the
  // same one.
  if (focusHolder_ && focusHolder_ == iv) {
    iv->KeyDown(key, handled);
  } else if (focusHolder_ == this) {
    // The key's handlers may free this view or take the item view away.
    const std::weak_ptr<const int> alive = life_;
    KeyDown(key, shift, handled);
    if (!alive.expired() && !handled && container_ && iv == container_->ItemView()) iv->KeyDown(key, handled);
  }
}

// Unlike a key press down, a release the view leaves unhandled is not passed on to the item view.
// DispatchKeyPress works the same way.
void TesselView::DispatchKeyUp(int key, bool& handled) {
  if (!container_) return;
  TesselItemView* iv = container_->ItemView();
  if (focusHolder_ && focusHolder_ == iv)
    iv->KeyUp(key, handled);
  else if (focusHolder_ == this)
    KeyUp(key, handled);
}

void TesselView::DispatchKeyPress(int key, bool& handled) {
  if (!container_) return;
  TesselItemView* iv = container_->ItemView();
  if (focusHolder_ && focusHolder_ == iv)
    iv->KeyPress(key, handled);
  else if (focusHolder_ == this)
    KeyPress(key, handled);
}

// ---- area selection ---------------------------------------------------------------------------

TPoint TesselView::ClampToVisible(int x, int y) const {
  // The inner max keeps the upper bound from falling below the lower one when the area has a
  // negative size; std::clamp is undefined for such bounds.
  return {std::clamp(x, visibleArea_.Left, std::max(visibleArea_.Left, visibleArea_.Right)),
          std::clamp(y, visibleArea_.Top, std::max(visibleArea_.Top, visibleArea_.Bottom))};
}

void TesselView::StartAreaSelection(int x, int y) {
  // SetCapture stands last, so it is taken only when the band really starts; EndAreaSelection
  // gives it back.
  if (areaSelecting_ || !Option(voAreaSelection) || !SetCapture(this)) return;
  areaSelecting_ = true;
  clickHandled_ = true;
  areaAnchor_ = areaPoint_ = ClampToVisible(x, y);
  Invalidate();
}

void TesselView::UpdateAreaSelection(int x, int y) {
  if (!areaSelecting_) return;
  // The scroll speed needs the raw point, whose distance past the edge sets it, while the band's
  // corner is clamped to the visible area.
  UpdateAutoScrollState(x, y);
  areaPoint_ = ClampToVisible(x, y);
  Invalidate();
}

void TesselView::EndAreaSelection() {
  if (!areaSelecting_) return;
  // Cleared first, so that a handler of the selection which ends the band again returns at once
  // and the capture isn't released twice.
  areaSelecting_ = false;
  // The selection's handlers may free this view (its capture goes with it).
  const std::weak_ptr<const int> alive = life_;
  AreaSelectionSelectItems();
  if (alive.expired()) return;
  areaAnchor_ = areaPoint_ = {-1, -1};
  StopAutoScroll();
  ReleaseCapture();
  Invalidate();
}

// Sorts the corners, since the band can be drawn in any direction: an anchor at 80, 60 and a point
// at 20, 90 give 20, 60, 80, 90.
TRect TesselView::ComputeAreaSelectionBound() {
  return {std::min(areaAnchor_.X, areaPoint_.X), std::min(areaAnchor_.Y, areaPoint_.Y),
          std::max(areaAnchor_.X, areaPoint_.X), std::max(areaAnchor_.Y, areaPoint_.Y)};
}

// ---- selection reactions ----------------------------------------------------------------------

void TesselView::OnSelectionChanged(TesselEventDescription* d) {
  // The scroll that shows the focused item, the event and the item view's hook may free this view.
  const std::weak_ptr<const int> alive = life_;
  if (Option(voMakeFocusedVisible)) MakeFocusedVisible(d);
  if (alive.expired()) return;
  if (OnSelectionChange) {
    const auto handler = OnSelectionChange;  // a copy: the handler may free this view
    handler(this, d);
    if (alive.expired()) return;
  }
  if (container_) {
    container_->OnSelectionChanged();
    if (alive.expired()) return;
    if (container_ && container_->ItemView()) container_->ItemView()->OnSelectionChanged();
    if (alive.expired()) return;
  }
  // Inside a bracket the outermost EndUpdate repaints instead.
  if (!IsUpdatingLocked()) Invalidate();
}

void TesselView::MakeFocusedVisible(TesselEventDescription* d) {
  auto* s = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
  // Only a focus change to an actual item scrolls; selecting or clearing other items leaves the
  // view where it is.
  if (s && s->Kind == sckFocus && s->ItemIndex >= 0) MakeVisible(s->ItemIndex, true);
}

// ---- drag and drop ----------------------------------------------------------------------------

void TesselView::OnStartDrag(TesselDragControlObject*) {
  if (Option(voShowDragInfo)) ShowDragInfo();
}

void TesselView::OnEndDrag(QObject*, int, int) {
  // The release went to the drag: the press ends here, without a click.
  if (PointSet(leftPress_) || dragButton_ == static_cast<unsigned char>(TMouseButton::mbLeft)) {
    leftPress_ = {-1, -1};
    if (dragButton_ == static_cast<unsigned char>(TMouseButton::mbLeft)) dragButton_ = 0xFF;
    if (captureHolder_ == this) ReleaseCapture();
  }
  if (Option(voShowDragInfo)) HideDragInfo();
  dragStartPoint_ = {-1, -1};
  Invalidate();
}

TPoint TesselView::GetDragWindowOffsets(QSize size) {
  // The result is the distance from the window's top left corner to the pointer: a window of 120
  // by 40 gives 60, 20 and is centred on it, unless custom offsets are set.
  if (DragWindowPosition == dwpkCustom) return {DragWindowOffsetX, DragWindowOffsetY};
  return {size.width() / 2, size.height() / 2};
}

void TesselView::ShowDragInfo() {
  if (dragWindow_ || !container_ || !container_->ItemView()) return;
  TesselItemView* iv = container_->ItemView();
  dragItemIndex_ = -1;
  QSize size;
  TRect r;
  if (TesselItem* item = PointSet(dragStartPoint_) ? GetItemAt(dragStartPoint_.X, dragStartPoint_.Y, &r) : nullptr) {
    dragItemIndex_ = item->GetIndex();
    size = iv->GetDraggedItemsWindowSize(dragItemIndex_);
  }
  // Ends here too when no item lies at the start point, since size is then still the invalid
  // default of QSize.
  if (size.width() < 1 || size.height() < 1) return;
  // The press point lies at the window's centre.
  dragItemRect_.Left = size.width() / 2 - (dragStartPoint_.X - r.Left);
  // In a window 40 high, a press 12 below the item's top puts that top at 20 - 12 = 8, so the item
  // is drawn just where it was grabbed.
  dragItemRect_.Top = size.height() / 2 - (dragStartPoint_.Y - r.Top);
  dragItemRect_.Right = dragItemRect_.Left + r.Width();
  dragItemRect_.Bottom = dragItemRect_.Top + r.Height();
  const QPoint cursor = QCursor::pos();
  const TPoint off = GetDragWindowOffsets(size);
  const TRect window{cursor.x() - off.X, cursor.y() - off.Y, cursor.x() - off.X + size.width(),
                     cursor.y() - off.Y + size.height()};
  dragWindow_ = std::make_unique<TesselDragWindow>();
  // Painted before it is shown, so the window doesn't come up empty.
  UpdateDraggedItemsWindow(dragAccepted_, &window);
  dragWindow_->show();
  dragWindowAnimation_.Count = 0;
  dragWindowAnimation_.Play();
}

void TesselView::UpdateDraggedItemsWindow(bool accepted, const TRect* windowRect) {
  if (!dragWindow_ || !container_ || !container_->ItemView()) return;
  // With a rect the window takes its size and place; without one the picture is redrawn at the
  // present size and the window stays where it is.
  const QSize size = windowRect ? QSize(windowRect->Width(), windowRect->Height()) : dragWindow_->size();
  if (size.width() < 1 || size.height() < 1) return;
  vcl::TBitmap picture(size.width(), size.height());
  // Filled with transparent pixels, so that whatever the item view doesn't paint lets the desktop
  // show through.
  picture.Assign([&] {
    QImage clear(size, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    return clear;
  }());
  int alpha = 255;
  {
    TesselDrawDescriptor d(&picture, {0, 0, size.width(), size.height()}, nullptr);
    d.PushState();
    container_->ItemView()->DrawDragInfo(&d, accepted, dragItemIndex_, dragItemRect_, alpha);
    d.PopState();
  }
  dragWindow_->SetPicture(picture.Image(), std::clamp(alpha, 0, 255));
  if (windowRect) dragWindow_->setGeometry(windowRect->Left, windowRect->Top, size.width(), size.height());
}

void TesselView::SetDraggedItemsWindowPosition(int x, int y) {
  if (dragWindow_) dragWindow_->move(x, y);
}

void TesselView::OnDragWindowTimerTick(TesselAnimation*) {
  if (!dragWindow_) return;
  const QPoint cursor = QCursor::pos();
  const TPoint off = GetDragWindowOffsets(dragWindow_->size());
  // The pointer is polled on each tick, and the window moves only when its place would change.
  if (cursor.x() - off.X != dragWindow_->x() || cursor.y() - off.Y != dragWindow_->y())
    SetDraggedItemsWindowPosition(cursor.x() - off.X, cursor.y() - off.Y);
  // Redrawn only when the target's answer changes.
  TesselDragControlObject* drag = container_ ? container_->DragObject() : nullptr;
  if (drag && drag->Accepted != dragAccepted_) {
    dragAccepted_ = drag->Accepted;
    UpdateDraggedItemsWindow(dragAccepted_, nullptr);
  }
}

void TesselView::HideDragInfo() {
  dragWindowAnimation_.Stop();
  dragWindowAnimation_.Count = 0;
  dragWindow_.reset();
  // Back to accepted, the state in which the next drag paints its window first.
  dragAccepted_ = true;
  dragItemIndex_ = -1;
  dragItemRect_ = {};
  dragStartPoint_ = {-1, -1};
}
