#include "tessel/tesselcontainer.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>

#include "tessel/tesselitemview.h"
#include "tessel/tesselview.h"

TesselAnimationManager* TesselContainer::globalManager_ = nullptr;
int TesselContainer::globalRefCount_ = 0;

int TesselContainer::ScrollBarExtent() {
  return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

int TesselContainer::WheelScrollLines() { return QApplication::wheelScrollLines(); }

void TesselScrollBar::SetPageSize(int p) {
  p = std::max(0, p);
  if (p == pageSize_) return;
  pageSize_ = p;
  update();
}

void TesselScrollBar::initStyleOption(QStyleOptionSlider* option) const {
  skin::TspSkinScrollBar::initStyleOption(option);
  option->pageStep = pageSize_;
}

TesselContainer::TesselContainer(QWidget* parent) : skin::TspSkinControl(parent, QString()) {
  if (globalRefCount_ == 0) globalManager_ = new TesselAnimationManager();
  manager_ = globalManager_;
  ++globalRefCount_;
  vbar_ = new TesselScrollBar(Qt::Vertical, this);
  hbar_ = new TesselScrollBar(Qt::Horizontal, this);
  for (auto* bar : {vbar_, hbar_}) {
    // A bar's own event runs these, and their handlers may free this container (and the bar
    // with it, in the middle of that event): BarCall marks the time, so that the destructor
    // lets the bar go later instead.
    bar->OnChange = [this](QObject* s) { BarCall([this, s] { OnScrollChange(s); }); };
    // The arrows step by the view's increments, not by a fixed single step: the one that moves
    // the bar towards its end is the "up" button (forward), the other the "down" button.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
      if (action == QAbstractSlider::SliderSingleStepAdd)
        BarCall([this, bar] { OnScrollButtonUpClick(bar); });
      else if (action == QAbstractSlider::SliderSingleStepSub)
        BarCall([this, bar] { OnScrollButtonDownClick(bar); });
    });
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
  }
  ControlStyle = vcl::csCaptureMouse | vcl::csClickEvents | vcl::csDoubleClicks;
  setMouseTracking(true);
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetTabStop(false);
}

TesselContainer::~TesselContainer() {
  // A drag whose loop runs the handler that frees this container outlives it: its caller
  // deletes it once the loop ends.
  if (runningDrag_) runningDrag_->setParent(nullptr);
  // Freed from inside a scroll bar's event: the bars finish that event on their own and go
  // with the next turn of the event loop; they call nothing of this container any more.
  if (barCalls_ > 0) {
    for (TesselScrollBar* bar : {vbar_, hbar_}) {
      bar->OnChange = nullptr;
      bar->disconnect(this);
      bar->hide();
      bar->setParent(nullptr);
      bar->deleteLater();
    }
  }
  InvalidateCache();
  info_.reset();
  SetView(nullptr);
  SetItemView(nullptr);
  SetCollection(nullptr);
  manager_ = nullptr;
  if (globalRefCount_ == 1) {
    delete globalManager_;
    globalManager_ = nullptr;
    globalRefCount_ = 0;
  } else if (globalRefCount_ > 1) {
    --globalRefCount_;
  }
}

void TesselContainer::BarCall(const std::function<void()>& call) {
  const QPointer<TesselContainer> alive(this);
  ++barCalls_;
  call();
  if (alive) --barCalls_;
}

void TesselContainer::SetView(TesselView* v) {
  if (v == view_) return;
  for (auto* bar : {vbar_, hbar_}) {
    bar->setVisible(true);
    bar->setEnabled(false);
  }
  LayoutScrollBars();
  if (view_) {
    TesselView* old = view_;
    // The scroll back runs the view's scroll handler, which may free the view (it then leaves
    // this container on its own) or this container.
    const std::weak_ptr<const int> oldAlive = old->Lifetime();
    const QPointer<TesselContainer> alive(this);
    old->SetScrollsPosHard(0, 0);
    if (!alive) return;
    view_ = nullptr;
    if (!oldAlive.expired()) old->SetContainer(nullptr);
    if (!alive) return;
  }
  view_ = v;
  if (v) {
    // The binding's layout runs the view's scroll handler, which may free the view (it then
    // leaves this container) or this container.
    const QPointer<TesselContainer> alive(this);
    v->SetContainer(this);
    if (alive && view_ == v) v->SetSkinData(SkinData());
  } else {
    Invalidate();
  }
}

void TesselContainer::SetItemView(TesselItemView* iv) {
  if (iv == itemView_) return;
  const QPointer<TesselContainer> alive(this);
  TesselItemView* old = itemView_;
  itemView_ = nullptr;
  if (old) old->SetContainer(nullptr);
  if (!alive) return;
  itemView_ = iv;
  if (iv) {
    iv->SetContainer(this);
    if (!alive) return;
    iv->SetSkinData(SkinData());
    if (!alive) return;
  }
  if (view_) view_->OnItemViewConnected();
}

void TesselContainer::SetCollection(TesselCollection* c) {
  if (c == collection_) return;
  const QPointer<TesselContainer> alive(this);
  TesselCollection* old = collection_;
  collection_ = nullptr;
  if (old) old->DetachContainer(this);
  if (!alive) return;
  collection_ = c;
  if (c) c->AttachContainer(this);
  if (!alive) return;
  if (view_) view_->OnCollectionConnected();
}

void TesselContainer::SetSkinData(skin::TspSkinData* data) {
  vbar_->SetSkinData(data);
  hbar_->SetSkinData(data);
  if (view_) view_->SetSkinData(data);
  if (itemView_) itemView_->SetSkinData(data);
  skin::TspSkinControl::SetSkinData(data);
}

void TesselContainer::Invalidate() {
  update();
  partialPending_ = false;
  info_.reset();
  InvalidateCache();
}

bool TesselContainer::PartialInvalidate(TesselInvalidateInfo* info) {
  info_.reset();
  if (!info || !cache_ || partialPending_) {
    Invalidate();
    return false;
  }
  partialPending_ = true;
  update();
  info_.reset(info->Clone());
  return true;
}

void TesselContainer::Paint() {
  vcl::TCanvas& canvas = Canvas();
  if (!partialPending_ && cache_) {
    vcl::BitBlt(canvas, 0, 0, width(), height(), cache_->Canvas(), 0, 0);
    return;
  }
  if (!cache_ || cache_->Width() != width() || cache_->Height() != height()) {
    cache_ = std::make_unique<vcl::TBitmap>(width(), height());
    cache_->Canvas().Font = Font;
    info_.reset();
  }
  const vcl::TRect rect{0, 0, width(), height()};
  if (view_) {
    TesselDrawDescriptor d(cache_.get(), rect, info_.get());
    d.PushState();
    if (info_) {
      // Clipped to the region itself: everything of the picture outside it is cut away.
      vcl::TCanvas& c = cache_->Canvas();
      const QRegion outside = QRegion(0, 0, width(), height()).subtracted(info_->Region());
      if (outside.rectCount() > 0) c.IntersectClipRect(rect);
      for (const QRect& r : outside) c.ExcludeClipRect(vcl::FromQRect(r));
    }
    view_->Draw(&d);
    d.PopState();
  } else {
    vcl::TCanvas& c = cache_->Canvas();
    c.Brush.Color = vcl::RGB(127, 127, 127);
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.FillRect(rect);
    c.Brush.Color = vcl::clBlack;
    c.FrameRect(rect);
  }
  partialPending_ = false;
  info_.reset();
  vcl::BitBlt(canvas, 0, 0, width(), height(), cache_->Canvas(), 0, 0);
}

void TesselContainer::LayoutScrollBars() {
  const int e = ScrollBarExtent();
  const bool v = vbar_->isVisibleTo(this), h = hbar_->isVisibleTo(this);
  vbar_->setGeometry(width() - e, 0, e, height() - (h ? e : 0));
  hbar_->setGeometry(0, height() - e, width() - (v ? e : 0), e);
}

void TesselContainer::Resize() {
  LayoutScrollBars();
  const QPointer<TesselContainer> alive(this);
  if (view_)
    view_->OnResize();
  else
    Invalidate();
  if (alive) skin::TspSkinControl::Resize();
}

void TesselContainer::ShowContextMenu(vcl::TPoint pos) {
  bool handled = false;
  const QPointer<TesselContainer> alive(this);
  DoContextPopup(pos, handled);
  if (!alive || handled || !PopupMenu || !MenuAutoPopup(PopupMenu)) return;
  SendCancelMode();
  if (itemView_) itemView_->DoHideHint();
  PopupMenu->setProperty("PopupComponent", QVariant::fromValue(static_cast<QObject*>(this)));
  PopupMenu->popup(mapToGlobal(QPoint(pos.X, pos.Y)));
}

bool TesselContainer::MenuAutoPopup(const QMenu* menu) {
  const QVariant v = menu ? menu->property("AutoPopup") : QVariant();
  return !v.isValid() || v.toBool();
}

void TesselContainer::SetMenuAutoPopup(QMenu* menu, bool on) {
  if (menu) menu->setProperty("AutoPopup", on);
}

void TesselContainer::SendCancelMode() {
  // The focused control of the window ends its mouse modes too, when it is another container.
  if (auto* focused = dynamic_cast<TesselContainer*>(QApplication::focusWidget()); focused && focused != this)
    focused->CancelMode();
  CancelMode();
}

void TesselContainer::CancelMode() {
  // Before a menu takes the mouse: the hint goes and the grab is given up.
  if (itemView_) itemView_->DoHideHint();
  if (MouseCapture()) SetMouseCapture(false);
}

void TesselContainer::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  // A menu asked for with the mouse is the view's: its right click calls ShowContextMenu. The
  // keyboard's takes the control's way, whose handler may free this container.
  if (e->reason() != QContextMenuEvent::Keyboard) return;
  const QPointer<TesselContainer> alive(this);
  bool handled = false;
  DoContextPopup({-1, -1}, handled);
  if (alive && !handled && PopupMenu) PopupMenu->popup(e->globalPos());
}

void TesselContainer::DoContextPopup(vcl::TPoint mousePos, bool& handled) {
  // A menu asked for with the mouse is the view's business (it calls ShowContextMenu on the right
  // click); the keyboard's goes the ordinary way.
  if (mousePos.X != -1 || mousePos.Y != -1) {
    if (OnContextPopup) {
      const auto handler = OnContextPopup;  // see OnStartDrag below
      handler(this, mousePos, handled);
    }
    return;
  }
  skin::TspSkinControl::DoContextPopup(mousePos, handled);
}

void TesselContainer::OnScrollChange(QObject* sender) {
  if (view_) view_->OnScrollChange(sender);
}

void TesselContainer::OnScrollButtonUpClick(QObject* sender) { StepBar(sender == vbar_ ? vbar_ : hbar_, true); }

void TesselContainer::OnScrollButtonDownClick(QObject* sender) { StepBar(sender == vbar_ ? vbar_ : hbar_, false); }

void TesselContainer::StepBar(skin::TspSkinScrollBar* bar, bool forward) {
  if (!view_) return;
  const int inc = bar == vbar_ ? view_->GetScrollIncrementSizeY(forward, bar->Position())
                               : view_->GetScrollIncrementSizeX(forward, bar->Position());
  bar->SetPosition(bar->Position() + inc);
}

void TesselContainer::OnViewIdle() {
  if (collection_) collection_->OnViewIdle(this);
  if (itemView_) itemView_->OnViewIdle();
}

void TesselContainer::OnViewIdleReset() {
  if (collection_) collection_->OnViewIdleReset(this);
  if (itemView_) itemView_->OnViewIdleReset();
}

void TesselContainer::OnCollectionBeginUpdate() {
  if (view_) view_->OnCollectionBeginUpdate();
}

void TesselContainer::OnCollectionEndUpdate() {
  if (view_) view_->OnCollectionEndUpdate();
}

void TesselContainer::OnCollectionChange(TesselEventDescription* d) {
  if (view_) view_->OnCollectionChange(d);
}

void TesselContainer::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  mousePressed_ = true;
  pressedButton_ = button;
  pressedShift_ = shift;
  if (!view_) return;
  const QPointer<TesselContainer> alive(this);
  view_->DispatchMouseDown(button, shift, x, y);
  if (!alive || !view_) return;
  if (focusPolicy() != Qt::NoFocus && isEnabled() && !hasFocus() && !view_->FocusHolder())
    view_->SetFocused(view_);
}

void TesselContainer::MouseMove(vcl::TShiftState shift, int x, int y) {
  if (!view_) return;
  if (!mouseTracked_) {
    mouseTracked_ = true;
    const QPointer<TesselContainer> alive(this);
    view_->DispatchMouseEnter(x, y);
    if (!alive || !view_) return;
  }
  view_->DispatchMouseMove(shift, x, y);
}

void TesselContainer::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  mousePressed_ = false;
  if (view_) view_->DispatchMouseUp(button, shift, x, y);
}

void TesselContainer::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const vcl::TShiftState s = vcl::ShiftStateOf(e->modifiers(), e->buttons());
  if (e->button() == Qt::LeftButton) {
    if (view_) view_->DispatchMouseDblClick(vcl::TMouseButton::mbLeft, s, p.x(), p.y());
  } else {
    // Other buttons count as presses, as without double clicks.
    MouseDown(e->button() == Qt::RightButton ? vcl::TMouseButton::mbRight : vcl::TMouseButton::mbMiddle, s, p.x(),
              p.y());
  }
  e->accept();
}

void TesselContainer::MouseLeave() {
  mouseTracked_ = false;
  const QPointer<TesselContainer> alive(this);
  if (view_) view_->DispatchMouseLeave();
  if (alive) skin::TspSkinControl::MouseLeave();
}

void TesselContainer::changeEvent(QEvent* event) {
  skin::TspSkinControl::changeEvent(event);
  if (event->type() != QEvent::EnabledChange) return;
  if (view_ && mousePressed_) {
    const QPoint p = mapFromGlobal(QCursor::pos());
    const QPointer<TesselContainer> alive(this);
    view_->DispatchMouseUp(pressedButton_, pressedShift_, p.x(), p.y());
    if (!alive) return;
  }
  Invalidate();
}

void TesselContainer::WheelScroll(int delta) {
  if (!view_ || delta == 0) return;
  auto usable = [](skin::TspSkinScrollBar* b) { return !b->isHidden() && b->isEnabled(); };
  if (!usable(vbar_) && !usable(hbar_)) return;
  skin::TspSkinScrollBar* bar = usable(vbar_) ? vbar_ : hbar_;
  const int step = view_->WheelStepSize;
  if (step > 0) {
    // Far steps saturate rather than wrap.
    const long long to = static_cast<long long>(bar->Position()) - (delta > 0 ? 1LL : -1LL) * step;
    bar->SetPosition(static_cast<int>(std::clamp<long long>(to, INT_MIN, INT_MAX)));
    return;
  }
  const int count = step < 0 ? (step == INT_MIN ? INT_MAX : -step) : WheelScrollLines();
  // Each step's scroll reaches the view's handlers, which may free this container or take the
  // view away; steps past the bar's end change nothing and end the loop.
  const QPointer<TesselContainer> alive(this);
  for (int i = 0; i < count; ++i) {
    const int before = bar->Position();
    StepBar(bar, delta < 0);
    if (!alive || !view_ || bar->Position() == before) return;
  }
}

bool TesselContainer::DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) {
  const QPointer<TesselContainer> alive(this);
  WheelScroll(wheelDelta);
  if (!alive) return true;
  return skin::TspSkinControl::DoMouseWheel(shift, wheelDelta, mousePos) || (alive && view_ != nullptr);
}

void TesselContainer::keyPressEvent(QKeyEvent* e) {
  // As the control's own, except that a key handler (the view's selection handlers among them)
  // may free this container: the characters of the key then go nowhere.
  vcl::Word key = vcl::QtKeyToVK(e->key(), e->modifiers());
  const vcl::TShiftState s = vcl::ShiftStateOf(e->modifiers(), Qt::NoButton);
  const QPointer<TesselContainer> alive(this);
  if (key) KeyDown(key, s);
  for (QChar c : e->text()) {
    if (!alive) break;
    char16_t ch = c.unicode();
    KeyPress(ch);
  }
  e->accept();
}

void TesselContainer::KeyDown(vcl::Word& key, vcl::TShiftState shift) {
  bool handled = false;
  const QPointer<TesselContainer> alive(this);
  if (view_) view_->DispatchKeyDown(key, shift, handled);
  if (alive && !handled) skin::TspSkinControl::KeyDown(key, shift);
}

void TesselContainer::KeyUp(vcl::Word& key, vcl::TShiftState shift) {
  bool handled = false;
  const QPointer<TesselContainer> alive(this);
  if (view_) view_->DispatchKeyUp(key, handled);
  if (alive && !handled) skin::TspSkinControl::KeyUp(key, shift);
}

void TesselContainer::KeyPress(char16_t& key) {
  bool handled = false;
  const QPointer<TesselContainer> alive(this);
  if (view_) view_->DispatchKeyPress(key, handled);
  if (alive && !handled) skin::TspSkinControl::KeyPress(key);
}

void TesselContainer::DoEnter() {
  const QPointer<TesselContainer> alive(this);
  if (view_ && !view_->FocusHolder()) view_->SetFocused(view_);
  if (alive) skin::TspSkinControl::DoEnter();
}

void TesselContainer::DoExit() {
  const QPointer<TesselContainer> alive(this);
  if (itemView_) itemView_->DoHideHint();
  if (alive && view_) view_->DispatchKillFocus();
  if (alive) skin::TspSkinControl::DoExit();
}

// ---- drag and drop ----------------------------------------------------------------------------

void TesselContainer::BeginDrag() {
  if (dragObject_ || !view_) return;
  // Every call below runs handlers (the events, the view's and the item view's hooks, timers of
  // the drag's own event loop) that may free this container or take its view or item view away:
  // the drag ends where that happens, its object with the container.
  const QPointer<TesselContainer> alive(this);
  dragObject_ = std::make_unique<TesselDragControlObject>(this);
  TesselDragControlObject* drag = dragObject_.get();
  // The events' handlers are called through copies: a handler that frees this container frees
  // the fields with it, and the copy keeps its closure alive until it returns.
  if (OnStartDrag) {
    const auto handler = OnStartDrag;
    handler(this, drag);
  }
  if (!alive) return;
  if (view_) view_->OnStartDrag(drag);
  if (!alive) return;
  if (itemView_) itemView_->OnStartDrag(drag);
  if (!alive) return;
  QObject* target = nullptr;
  if (DragRunner) {
    const auto runner = DragRunner;  // a copy: the closure outlives a runner that frees this
    target = runner(this);
  } else {
    target = RunQtDrag();
  }
  if (!alive) return;
  // The release ended the drag, not a click.
  mousePressed_ = false;
  const QPoint p = mapFromGlobal(QCursor::pos());
  if (OnEndDrag) {
    const auto handler = OnEndDrag;
    handler(this, target, p.x(), p.y());
  }
  if (!alive) return;
  dragObject_.reset();
  if (view_) view_->OnEndDrag(target, p.x(), p.y());
  if (!alive) return;
  if (itemView_) itemView_->OnEndDrag(target, p.x(), p.y());
}

QObject* TesselContainer::RunQtDrag() {
  // A handler run by the drag's event loop may free this container: the drag is let go then
  // (see the destructor) and only this frame's own values are used afterwards.
  const QPointer<QDrag> drag = new QDrag(this);
  runningDrag_ = drag;
  auto* mime = new QMimeData;
  QStringList indexes;
  if (view_)
    for (int index : view_->GetSelectedItems()->Entries()) indexes << QString::number(index);
  mime->setData(TesselDragControlObject::MimeType(), indexes.join(',').toUtf8());
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  if (!drag) return nullptr;
  QObject* target = drag->target();
  drag->deleteLater();
  return target;
}

TesselDragControlObject* TesselContainer::DragSourceOf(const QMimeData* mime) {
  return mime && mime->hasFormat(TesselDragControlObject::MimeType()) ? TesselDragControlObject::Current() : nullptr;
}

bool TesselContainer::DragOver(TesselDragControlObject* source, int x, int y, TesselDragState state) {
  bool accept = false;
  // A handler may free this container (or the drag's source with its object).
  const QPointer<TesselContainer> alive(this);
  const QPointer<QObject> sourceOwner(source ? source->Source : nullptr);
  if (OnDragOver) {
    accept = true;
    const auto handler = OnDragOver;  // a copy: see BeginDrag
    handler(this, source, x, y, state, accept);
  }
  if (alive && view_) view_->OnDragOver(source, x, y, state, accept);
  if (alive && itemView_) itemView_->OnDragOver(source, x, y, state, accept);
  if (!alive) return false;
  if (source && sourceOwner && TesselDragControlObject::Current() == source)
    source->Accepted = state != dsDragLeave && accept;
  return accept;
}

void TesselContainer::DragDrop(TesselDragControlObject* source, int x, int y) {
  const QPointer<TesselContainer> alive(this);
  if (OnDragDrop) {
    const auto handler = OnDragDrop;  // a copy: see BeginDrag
    handler(this, source, x, y);
  }
  if (alive && view_) view_->OnDragDrop(source, x, y);
  if (alive && itemView_) itemView_->OnDragDrop(source, x, y);
}

void TesselContainer::dragEnterEvent(QDragEnterEvent* e) {
  const QPoint p = e->position().toPoint();
  TesselDragControlObject* source = DragSourceOf(e->mimeData());
  // Entering is always taken so that the moves are heard; each move gives the answer.
  e->accept();
  if (DragOver(source, p.x(), p.y(), dsDragEnter)) e->acceptProposedAction();
}

void TesselContainer::dragMoveEvent(QDragMoveEvent* e) {
  const QPoint p = e->position().toPoint();
  const bool accept = DragOver(DragSourceOf(e->mimeData()), p.x(), p.y(), dsDragMove);
  e->setAccepted(accept);
  if (accept) e->acceptProposedAction();
}

void TesselContainer::dragLeaveEvent(QDragLeaveEvent* e) {
  const QPoint p = mapFromGlobal(QCursor::pos());
  DragOver(TesselDragControlObject::Current(), p.x(), p.y(), dsDragLeave);
  e->accept();
}

void TesselContainer::dropEvent(QDropEvent* e) {
  const QPoint p = e->position().toPoint();
  // Qt delivers the drop only where the last move was taken.
  e->acceptProposedAction();
  DragDrop(DragSourceOf(e->mimeData()), p.x(), p.y());
}
