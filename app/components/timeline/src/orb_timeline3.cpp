/*
 * Combines a time ruler lent by the caller, a container of rows, two scroll bars and a strip of
 * head buttons into one timeline widget. Ruler and container both put their questions to this
 * widget through parameter and colour closures, and the answers come mostly from the ruler's
 * current view. IsHeadChange places the children and VertScrollBarCreate works out the vertical
 * range; each calls the other when a bar appears or goes, with layoutPending_ forcing a new
 * geometry pass. Rows can be added once SetScale has supplied a ruler. Update levels and cursor
 * mode opened through a ruler are recorded here, so they can be closed if it leaves early.
 */
#include "timeline/orb_timeline3.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionSlider>

namespace orb::tl {

namespace {
// A y of the timeline in the container's coordinates, clamped to the int range (a point that far
// away hits nothing either way).
int ToContainerY(int y, int top) { return int(std::clamp<long long>((long long)y - top, INT_MIN, INT_MAX)); }
// Read from the application style at each call, so a change of style is picked up by the next
// layout; the horizontal bar keeps the height it got at construction.
int ScrollExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// may be kept.
const std::vector<TOrbComponentEntry>& Register() {
  static const std::vector<TOrbComponentEntry> page{{"OrbComponents", "TOrbTimeLine3"},
                                                    {"OrbComponents", "TOrbScaleSlider3"}};
  return page;
}

// The container starts disabled because there is no ruler yet; SetScale enables it. The children
// must exist before SetButtonCount and IsHeadChange run, since both lead to a layout that uses the
// container and the two bars without further checks.
TOrbTimeLine3::TOrbTimeLine3(QWidget* parent) : skin::TspSkinCustomControl(parent, "OrbTimeline") {
  // The timeline's own tab stop; TabStop is the container's.
  skin::TspSkinCustomControl::SetTabStop(true);
  hbar_ = std::make_unique<TOrbTLScrollBar>(Qt::Horizontal, this);
  hbar_->setFixedHeight(ScrollExtent());
  hbar_->hide();
  hbar_->OnChange = [this](TObject*) { HScrollChange(); };
  container_ = std::make_unique<TOrbLineContainer3>(this);
  container_->setEnabled(false);
  container_->OnLayoutChange = [this](TObject*) { VertScrollBarCreate(); };
  // These closures capture this, so the destructor clears them before it frees the container.
  container_->Param.OnGetParametr = [this](int k, double v) { return GetParentParametr(k, v); };
  container_->Param.OnGetColor = [this](int k, int i) { return GetParentColor(k, i); };
  container_->Param.Sender = this;
  vbar_ = std::make_unique<TOrbTLScrollBar>(Qt::Vertical, this);
  vbar_->Binding().SetSkinDataName(QStringLiteral("vscrollbar"));
  vbar_->OnChange = [this](TObject*) { container_->ScrollChange(); };
  vbar_->hide();
  container_->SetTabStop(tabStop_);
  // The container gets a plain pointer and does not own the bar, which is why the destructor frees
  // the container first.
  container_->ScrollBar = vbar_.get();
  SetContainerEvent();
  SetDrawMoveRectIfSelectChange(true);
  SetUseLBoundWhenMoveSelection(true);
  SetUseRBoundWhenMoveSelection(true);
  buttonHint_.OnChange = [this](TObject*) { SetButtonHints(buttonHint_); };
  SetButtonCount(3);
  ControlStyle = vcl::csDoubleClicks;
  IsHeadChange();
}

// The ruler is not the timeline's: it goes back to the given parent with its closures cleared.
void TOrbTimeLine3::DetachScale(QWidget* newParent) {
  // The closures capture the timeline, so a ruler that outlives it must not keep them.
  scale_->OnGetParametr = nullptr;
  scale_->OnGetColor = nullptr;
  scale_->OnChangeArea = nullptr;
  scale_->OnChangeFullLine = nullptr;
  scale_->OwnerControl = scale_;
  // The parent is changed only while the ruler is still a child of the timeline; a ruler that
  // someone has already moved elsewhere stays where it is.
  if (scale_->parent() == this) scale_->setParent(newParent);
}

// With gone set, the ruler is already inside its QObject destructor: its address is then compared
// with the recorded levels, but no member of it is called.
void TOrbTimeLine3::ReleaseScale(QWidget* newParent, bool gone) {
  TOrbScaleSlider3* const r = scale_;
  QObject::disconnect(scaleGone_);
  if (!gone) {
    DetachScale(newParent);
    // Levels the timeline opened on the ruler end there too, or it would keep its frozen picture;
    // its closures are cleared, so nothing of it reaches the container any more.
    for (UpdateLevel& l : updateLevels_)
      if (l.ruler == r && !l.closed && r->UpdateCount() > 0) r->EndUpdate();
    if (moveCursorMode_ && r->MoveCursorMode()) r->EndMoveCursor();
  }
  // The entries stay on the stack, marked as closed, so the caller's later EndUpdate calls still
  // pair up with their BeginUpdate calls and do not reach the departed ruler.
  for (UpdateLevel& l : updateLevels_)
    if (l.ruler == r) l.closed = true;
  // From here on GetParentParametr hands its argument straight back, so container callbacks during
  // the closing calls below cannot reach the ruler.
  scale_ = nullptr;
  // What the ruler opened in the container is closed here, once.
  const int levels = commandUpdates_;
  // If the ruler had sent command 0 twice and command 1 not at all, commandUpdates_ is 2 and the
  // container gets two EndUpdate calls, which brings its count back to where it was before the
  // ruler's commands.
  const bool cursor = commandMoveCursor_;
  commandUpdates_ = 0;
  commandMoveCursor_ = false;
  moveCursorMode_ = false;
  if (cursor) container_->EndMoveCursor();
  for (int i = 0; i < levels; ++i) container_->EndUpdate();
}

// The ruler belongs to the caller, so it is detached to no parent; left as a child, it would be
// deleted by the QWidget destructor. Closures are cleared before the parts they serve are freed,
// so tearing down the container cannot call back into a half-destroyed timeline.
TOrbTimeLine3::~TOrbTimeLine3() {
  if (imageList_) imageList_->RemoveFreeNotification(this);
  if (scale_) {
    QObject::disconnect(scaleGone_);
    DetachScale(nullptr);
    for (UpdateLevel& l : updateLevels_)
      if (l.ruler == scale_ && !l.closed && scale_->UpdateCount() > 0) scale_->EndUpdate();
    if (moveCursorMode_ && scale_->MoveCursorMode()) scale_->EndMoveCursor();
  }
  container_->Param.OnGetParametr = nullptr;
  container_->Param.OnGetColor = nullptr;
  container_->OnLayoutChange = nullptr;
  container_.reset();
  vbar_.reset();
  hbar_.reset();
  buttonHint_.OnChange = nullptr;
  buttons_.clear();
}

// Hands the timeline's handlers to the container, where the events on rows arise. Mouse handlers
// are attached as item events, and the container is told to take them up by the SetEvents call,
// which has to come after the assignments.
void TOrbTimeLine3::SetContainerEvent() {
  if (!container_) return;
  TOrbLineContainer3& c = *container_;
  c.OnKeyDown = *OnKeyDown;
  c.OnKeyPress = *OnKeyPress;
  c.OnKeyUp = *OnKeyUp;
  c.OnEndDrag = *OnEndDrag;
  c.OnDragDrop = *OnDragDrop;
  c.OnDragOver = *OnDragOver;
  c.OnWMChar = *OnWMChar;
  c.OnAddEnvelopePoint = *OnAddEnvelopePoint;
  c.OnDeleteEnvelopePoint = *OnDeleteEnvelopePoint;
  c.OnChangeEnvelopePoint = *OnChangeEnvelopePoint;
  c.OnSelectionChange = *OnSelectionChange;
  c.OnSelectionChangeing = *OnSelectionChangeing;
  c.OnMoveSelDrag = *OnMoveSelDrag;
  c.OnStartSelDrag = *OnStartSelDrag;
  c.OnEndSelDrag = *OnEndSelDrag;
  c.OnMoveLineDrag = *OnMoveLineDrag;
  c.OnStartLineDrag = *OnStartLineDrag;
  c.OnEndLineDrag = *OnEndLineDrag;
  c.OnLineResize = *OnLineResize;
  c.OnLineResizeing = *OnLineResizeing;
  c.OnGroupExpand = *OnGroupExpand;
  c.OnGroupExpanding = *OnGroupExpanding;
  c.OnMoveGroupDrag = *OnMoveGroupDrag;
  c.OnStartGroupDrag = *OnStartGroupDrag;
  c.OnEndGroupDrag = *OnEndGroupDrag;
  c.OnItemMouseDown = *OnMouseDown;
  c.OnItemMouseMove = *OnMouseMove;
  c.OnItemMouseUp = *OnMouseUp;
  c.Param.OnDblClick = *OnDblClick;
  c.OnSelectItem = *OnSelectItem;
  // The head width is not passed straight to the user's handler: the layout has to follow the new
  // width first, and LineHeaderChange raises OnHeadChange afterwards.
  c.OnHeadWidthChange = [this](TObject* s, int w) { LineHeaderChange(s, w); };
  c.Param.OnBeginDraw = *OnBeginDraw;
  c.Param.OnEndDraw = *OnEndDraw;
  c.Param.AlignToCursor = alignToCursor_;
  c.OnDropRectDraw = *OnDropRectDraw;
  c.OnDragRectDraw = *OnDragRectDraw;
  c.OnTryChangeCursor = *OnTryChangeCursor;
  c.OnTimelineContextPopup = *OnContextPopup;
  c.SetEvents();
}

// A negative size becomes 0. Only the thumb depends on this value, so a repaint is enough.
void TOrbTLScrollBar::SetPageSize(int p) {
  pageSize_ = std::max(0, p);
  update();
}

void TOrbTLScrollBar::initStyleOption(QStyleOptionSlider* option) const {
  skin::TspSkinScrollBar::initStyleOption(option);
  // The style derives the thumb length from pageStep. Replacing it in the option alone keeps the
  // drawn thumb apart from the distance a click beside it moves, which is set with SetLargeChange.
  option->pageStep = pageSize_;
}

// ---- Ruler -------------------------------------------------------------------------------------------------

void TOrbTimeLine3::SetScale(TOrbScaleSlider3* ruler) {
  if (ruler == scale_) return;
  if (scale_) {
    // ReleaseScale clears scale_, so the old ruler is remembered here to be shown afterwards.
    TOrbScaleSlider3* const old = scale_;
    ReleaseScale(parentWidget(), false);
    // Shown again on the parent it went back to (setParent hides it); a timeline without a parent
    // leaves it hidden instead of opening it as a window of its own.
    if (old->parentWidget()) old->show();
  }
  scale_ = ruler;
  // No real head width is -1, so the next layout cannot mistake its geometry for one already done.
  laidOutHeadWidth_ = -1;
  if (scale_) {
    CreateSlider();
    // Covers a ruler deleted by its owner while still attached. The sender is compared with scale_
    // so that a late signal from an earlier ruler cannot detach the present one.
    scaleGone_ = QObject::connect(scale_, &QObject::destroyed, this, [this](QObject* o) {
      if (o != scale_) return;
      ReleaseScale(nullptr, true);
      container_->setEnabled(false);
      container_->Markers.SetOnChange(nullptr);
    });
  }
  container_->setEnabled(scale_ != nullptr);
  // Markers of the container are drawn on the ruler as well, so a change repaints it. The inner
  // test covers the time after the ruler is gone.
  if (scale_) container_->Markers.SetOnChange([this](TOrbMarker3*) {
    if (scale_) scale_->Invalidate();
  });
  layoutPending_ = true;
  IsHeadChange();
  RedrawLines(true);
  Invalidate();
}

// Reparenting hides a widget in Qt, hence the show call right after it. The closures are set again
// for each ruler because DetachScale clears them when one leaves.
void TOrbTimeLine3::CreateSlider() {
  scale_->setParent(this);
  scale_->show();
  scale_->OnChangeArea = [this](bool full) { ChangeArea(full); };
  scale_->OnChangeFullLine = [this](bool v) { ChangeFullLine(v); };
  scale_->OwnerControl = this;
  scale_->OnGetParametr = [this](int k, double v) { return GetParentParametr(k, v); };
  scale_->OnGetColor = [this](int k, int i) { return GetParentColor(k, i); };
  // Outside svAlways the bar stays hidden until the ruler reports a zoomed view through
  // ChangeArea.
  if (showH_ == svAlways) SetHScrolParameter();
  else hbar_->hide();
}

// ---- Properties ---------------------------------------------------------------------------------------------

void TOrbTimeLine3::SetFullCursor(bool v) {
  // The flag is read back through Command: 8 returns it, and 5 uses it to decide whether the rows
  // are repainted before the cursor is drawn.
  fullCursor_ = v;
  container_->InvalidateTL(false);
  Invalidate();
}

void TOrbTimeLine3::SetMovedMarker(bool v) {
  // Stored as fullSelBound_, which Command 10 reports as 1 or 0.
  fullSelBound_ = v;
  container_->InvalidateTL(false);
  Invalidate();
}

void TOrbTimeLine3::SetAlignToCursor(bool v) {
  alignToCursor_ = v;
  container_->Param.AlignToCursor = v;
}

void TOrbTimeLine3::SetShowVScrol(TOrbTLScrollVisible v) {
  if (v == showV_) return;
  showV_ = v;
  VertScrollBarCreate();
}

void TOrbTimeLine3::SetShowHScrol(TOrbTLScrollVisible v) {
  if (v == showH_) return;
  showH_ = v;
  SetHScrolParameter();
}

void TOrbTimeLine3::SetEnabledState(bool on) {
  // The timeline's own flag, not the one its ancestors also decide.
  if (on == !testAttribute(Qt::WA_ForceDisabled)) return;
  setEnabled(on);
  if (scale_) scale_->SetEnabledState(on);
  // The container needs both the flag and a ruler; enabling a timeline without a ruler leaves its
  // rows disabled until SetScale.
  container_->SetEnabledState(on && scale_);
  if (container_->UpdateCount() > 0) RedrawLines(true);
  for (auto& b : buttons_) b->setEnabled(on);
  // The filler is an entry of the button list as well.
  if (filler_) filler_->setEnabled(on);
  hbar_->setEnabled(on);
  vbar_->setEnabled(on);
}

void TOrbTimeLine3::SetDrawMoveRectIfSelectChange(bool v) {
  drawMoveRect_ = v;
  container_->SetDrawMoveRectIfSelectChange(v);
}

void TOrbTimeLine3::SetUseLBoundWhenMoveSelection(bool v) {
  useLBound_ = v;
  container_->SetUseLBoundWhenMoveSelection(v);
}

void TOrbTimeLine3::SetUseRBoundWhenMoveSelection(bool v) {
  useRBound_ = v;
  container_->SetUseRBoundWhenMoveSelection(v);
}

void TOrbTimeLine3::SetShowHint(bool v) {
  if (v == showHint_) return;
  showHint_ = v;
  container_->SetShowHint(v);
}

// ShowHint turned off is enforced here: the tooltip event of a head button is swallowed by
// returning true. Hint texts stay on the buttons, so they work again once the flag is on.
bool TOrbTimeLine3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && !showHint_) {
    for (auto& b : buttons_)
      if (b.get() == watched) return true;
  }
  return skin::TspSkinCustomControl::eventFilter(watched, event);
}

void TOrbTimeLine3::SetResizeLine(bool v) {
  resizeLine_ = v;
  if (container_->ResizeLine != v) container_->ResizeLine = v;
}

void TOrbTimeLine3::SetTLTextAlign(TOrbAlignStyle a) {
  textAlign_ = a;
  container_->SetTLTextAlign(a);
}

void TOrbTimeLine3::SetCaption(const QString& text) {
  if (text == container_->Caption()) return;
  container_->SetContainerCaption(text);
}

void TOrbTimeLine3::SetFont(const vcl::TFont& f) {
  vcl::TCustomControl::Font = f;
  container_->SetItemsFont(f);
}

void TOrbTimeLine3::SetReindexSelection(bool v) {
  container_->ReindexSelection = v;
  container_->SetPropertys();
}

void TOrbTimeLine3::SetTabStop(bool v) {
  if (v == tabStop_) return;
  tabStop_ = v;
  container_->SetTabStop(v);
}

void TOrbTimeLine3::SetFixedLines(int n) {
  const int before = container_->FixedCount();
  container_->SetFixedLines(n);
  // Rows that became fixed or scrolling leave the places the scroll position gave them.
  if (container_->FixedCount() != before) container_->LayOutRows();
  RedrawLines(true);
}

void TOrbTimeLine3::SetSkinData(skin::TspSkinData* data) {
  for (auto& b : buttons_) b->SetSkinData(data);
  if (filler_) filler_->SetSkinData(data);
  hbar_->SetSkinData(data);
  vbar_->SetSkinData(data);
  container_->SetSkinData(data);
  skin::TspSkinCustomControl::SetSkinData(data);
}

void TOrbTimeLine3::ChangeSkinData() {
  skin::TspSkinCustomControl::ChangeSkinData();
  // The head width may be unchanged under the new skin, so the flag is needed to make IsHeadChange
  // set the geometry again.
  layoutPending_ = true;
  IsHeadChange();
  Invalidate();
}

// The list is shared, not owned. The free notification moves along with the pointer, so a list
// replaced here no longer calls back when it dies.
void TOrbTimeLine3::SetImageList(vcl::TImageList* list) {
  if (list == imageList_) return;
  if (imageList_) imageList_->RemoveFreeNotification(this);
  imageList_ = list;
  if (imageList_)
    imageList_->FreeNotification(this, [this] {
      // The list goes: no button may keep drawing from it.
      imageList_ = nullptr;
      ApplyImageList();
    });
  ApplyImageList();
}

// Button i shows image i. With no list the pointer is null, and the index is kept ready for the
// next one.
void TOrbTimeLine3::ApplyImageList() {
  for (int i = 0; i < int(buttons_.size()); ++i) {
    buttons_[i]->Images = imageList_;
    buttons_[i]->ImageIndex = i;
    buttons_[i]->Invalidate();
  }
}

// ---- Head buttons -------------------------------------------------------------------------------------------

skin::TspSkinButton* TOrbTimeLine3::HeadButton(int i) const {
  return i >= 0 && i < int(buttons_.size()) ? buttons_[i].get() : nullptr;
}

// Grows or shrinks the row of buttons; a negative count is taken as 0. With no buttons, one
// disabled filler covers the corner above the row heads. An unchanged count just repaints, except
// for 0 without a filler, which goes on to create it.
void TOrbTimeLine3::SetButtonCount(int n) {
  if (n < 0) n = 0;
  if (n == buttonCount_ && (n > 0 || filler_)) {
    Invalidate();
    return;
  }
  if (n > 0) filler_.reset();
  // buttonCount_ still holds the old count here, so going from 3 to 5 creates buttons 3 and 4 and
  // leaves the first three untouched.
  for (int i = buttonCount_; i < n; ++i) {
    auto b = std::make_unique<skin::TspSkinButton>(this);
    b->SetSkinData(SkinData());
    b->SetSkinDataName("timeline_button");
    b->SetTabStop(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->Tag = i;
    b->OnClick = [this, i](TObject*) { OnTLButtonClick(i); };
    b->Images = imageList_;
    b->ImageIndex = i;
    if (i < buttonHint_.Count()) b->SetHint(buttonHint_.Strings(i));
    // ShowHint is the timeline's: it holds the button's hints back while off.
    b->installEventFilter(this);
    b->show();
    buttons_.push_back(std::move(b));
  }
  // A button may be dropped from its own click (an OnButtonClick that sets ButtonCount): that one
  // goes out of sight at once and is freed once its event has returned.
  while (int(buttons_.size()) > n) {
    skin::TspSkinButton* b = buttons_.back().release();
    buttons_.pop_back();
    // clickedButton_ is set by OnTLButtonClick while the user's handler runs. Deleting that button
    // now would destroy an object whose click is still on the call stack.
    if (b != clickedButton_) {
      delete b;
      continue;
    }
    b->OnClick = nullptr;
    b->removeEventFilter(this);
    b->hide();
    b->deleteLater();
  }
  if (n == 0 && !filler_) {
    filler_ = std::make_unique<skin::TspSkinButton>(this);
    filler_->SetSkinDataName("timeline_button");
    filler_->SetSkinData(SkinData());
    filler_->setEnabled(false);
    filler_->show();
  }
  // Must be set before IsHeadChange, which indexes buttons_ up to buttonCount_; the old, larger
  // count would run past the end after buttons were dropped.
  buttonCount_ = n;
  layoutPending_ = true;
  IsHeadChange();
  Invalidate();
}

void TOrbTimeLine3::SetButtonHints(const vcl::TStrings& hints) {
  // Hints beyond the last button are skipped here but remain in buttonHint_, where SetButtonCount
  // finds them when it creates more buttons.
  for (int i = 0; i < hints.Count() && i < buttonCount_; ++i) buttons_[i]->SetHint(hints.Strings(i));
}

void TOrbTimeLine3::OnTLButtonClick(int tag) {
  // A user handler replaces the built-in zoom actions entirely. The previous clickedButton_ is
  // kept and put back so that a click raised inside another click does not strip the outer button
  // of its protection.
  if (OnButtonClick) {
    skin::TspSkinButton* const outer = clickedButton_;
    clickedButton_ = HeadButton(tag);
    OnButtonClick(this, tag);
    clickedButton_ = outer;
    return;
  }
  if (tag == 0) ZoomIn();
  else if (tag == 1) ZoomOut();
  else if (tag == 2) ZoomFull();
}

// ---- Layout -----------------------------------------------------------------------------------------------

void TOrbTimeLine3::IsHeadChange() {
  // Geometry is redone only for a new head width or a pending request; the scroll range, the
  // container's zoom and the background cache are refreshed on every call that gets past this
  // test.
  if (!container_ && buttons_.empty() && !scale_) return;
  const int W = width(), H = height(), hw = container_->Param.HeadWidth;
  const int sb = ScrollExtent();
  if (hw != laidOutHeadWidth_ || layoutPending_) {
    laidOutHeadWidth_ = hw;
    // Cleared before the work, because VertScrollBarCreate below may show or hide its bar, set the
    // flag again and come back in for one more pass.
    layoutPending_ = false;
    int top;
    if (scale_) {
      // A ruler that has no height yet gets its minimum; otherwise the height it already has
      // decides where the rows begin.
      if (scale_->height() == 0) scale_->resize(scale_->width(), scale_->CalcMinHeight());
      top = scale_->height();
    } else {
      // Without a ruler the button strip takes a third of the head width: 150 gives a strip 50
      // high.
      top = hw / 3;
    }
    // isHidden reports the explicit state of the bar itself. isVisible would be false for both as
    // long as the timeline is not on screen, and the layout would leave no room for them.
    const bool hv = !hbar_->isHidden(), vv = !vbar_->isHidden();
    const int vw = vv ? sb : 0;
    int ch;
    if (hv) {
      hbar_->setGeometry(0, H - hbar_->height(), W - vw, hbar_->height());
      ch = H - top - hbar_->height();
    } else {
      ch = H - top;
    }
    const int cw = W - vw;
    container_->setGeometry(0, top, cw, std::max(ch, 0));
    // The ruler starts where the row heads end, so its pixels line up with the time area of the
    // rows, and it stops short of the vertical bar as the rows do.
    if (scale_) scale_->setGeometry(hw, 0, std::max(cw - hw, 0), top);
    if (vv) vbar_->setGeometry(W - vw, -1, vw, hv ? H - hbar_->height() : H);
    if (buttonCount_ > 0) {
      // Spreads the leftover pixels over the buttons by adding up the fraction. For a head 101
      // wide and 3 buttons, a is 33 and the fraction 0.667: the first gets 33, the second 34 as
      // the sum passes 1, and the last takes the remaining 34.
      const double q = double(hw) / buttonCount_;
      const int a = Trunc(q);
      double f = 0;
      int left = 0;
      for (int i = 0; i < buttonCount_; ++i) {
        f += q - a;
        int w = a;
        // The tolerance catches sums such as three times one third, which may land just below 1 in
        // floating point.
        if (f >= 1 - 1e-9) {
          ++w;
          f -= 1;
        }
        if (i == buttonCount_ - 1) w = hw - left;
        buttons_[i]->setGeometry(left, 0, w, top);
        left += w;
      }
    } else if (filler_) {
      filler_->setGeometry(0, 0, hw, top);
    }
  }
  VertScrollBarCreate();
  container_->Zoom(false);
  // Dropped so that the next DrawBackground renders the skin picture again for the new layout.
  background_.reset();
}

void TOrbTimeLine3::Resize() {
  // A resize leaves the head width as it was, so the layout has to be requested explicitly.
  layoutPending_ = true;
  IsHeadChange();
  if (container_->UpdateCount() > 0) container_->RedrawLines(true);
  skin::TspSkinCustomControl::Resize();
}

void TOrbTimeLine3::VertScrollBarCreate() {
  if (!container_) return;
  const int n = container_->ItemCount(), F = container_->FixedCount(), hc = container_->height();
  const int lh = container_->Param.LineHeight;
  int E = 0, A = 0;
  // No rows, or none beyond the fixed ones, means nothing can scroll, and E stays 0. In automatic
  // mode the bar goes and the layout is repeated to give its width back to the rows.
  if (n <= 0 || n <= F) {
    if (showV_ == svAuto) {
      if (!vbar_->isHidden()) {
        vbar_->hide();
        vbar_->setValue(0);
        container_->ScrollPos = 0;
        layoutPending_ = true;
        IsHeadChange();
      }
      return;
    }
  } else {
    const TOrbBaseLine3* before = F > 0 ? container_->GetPreviosVisibleItem(F) : nullptr;
    const TOrbBaseLine3* from = F > 0 ? container_->GetNextVisibleItem(F - 1) : nullptr;
    const TOrbBaseLine3* first = container_->GetNextVisibleItem(-1);
    // A is the distance already scrolled away. With fixed rows it is how far the first scrolling
    // row has slid under the last fixed one; otherwise it is how far the first row stands above
    // the container's top.
    if (F > 0 && before && from && before->DrawRect.Bottom > from->DrawRect.Top)
      A = before->DrawRect.Bottom - from->DrawRect.Top;
    else if (first && first->DrawRect.Top < 0)
      A = -first->DrawRect.Top;
    const TOrbBaseLine3* last = container_->GetPreviosVisibleItem(n);
    // E is the height that does not fit. For a container 300 high with its first row at -50 and
    // its last ending at 450, A is 50 and E is 50 + 450 - 300 = 200, the same value as before
    // scrolling. The page below is then 100 * 300 / 500 = 60.
    E = A + (last ? last->DrawRect.Bottom : 0) - hc;
  }
  if ((E > 0 && showV_ == svAuto) || showV_ == svAlways) {
    vbar_->SetSmallChange(lh / 10);
    vbar_->SetLargeChange(lh);
    // The page size is the share of the rows in view, in percent; it only sizes the thumb. The
    // position counts pixels 0..E; a position the new range cuts moves the rows through the
    // bar's change event.
    const int page = hc + E > 0 ? MulDiv(100, hc, hc + E) : vbar_->Max();
    if (vbar_->isHidden()) {
      // A hidden bar moves no rows (its change event passes it by), so a position it took
      // meanwhile is not where the rows are: it shows again at the rows' own position.
      vbar_->blockSignals(true);
      vbar_->setValue(container_->ScrollPos);
      vbar_->blockSignals(false);
    }
    vbar_->SetPageSize(page);
    vbar_->SetMax(E >= 0 ? E + page : 0);
    // Taken back from the bar, not from the old position, because the new maximum may have cut the
    // value.
    container_->ScrollPos = vbar_->value();
    if (vbar_->isHidden()) {
      vbar_->show();
      layoutPending_ = true;
      IsHeadChange();
    }
  } else if (!vbar_->isHidden()) {
    // The rows are moved back by A explicitly through ChangePosY, so the bar's signals are blocked
    // while it returns to 0.
    vbar_->hide();
    vbar_->blockSignals(true);
    vbar_->setValue(0);
    vbar_->blockSignals(false);
    container_->ScrollPos = 0;
    container_->ChangePosY(0, n - 1, A, false);
    layoutPending_ = true;
    IsHeadChange();
  }
}

void TOrbTimeLine3::SetHScrolParameter() {
  // With no ruler there is no range to show. The bar is left alone in svAlways mode and hidden
  // otherwise.
  if (!scale_) {
    if (showH_ != svAlways && !hbar_->isHidden()) {
      hbar_->hide();
      layoutPending_ = true;
      IsHeadChange();
    }
    return;
  }
  // The view counts as zoomed as soon as either end differs from the ruler's full range; Near
  // absorbs rounding in the comparison.
  const bool zoomed = !(Near(scale_->StartView(), scale_->MinPos()) && Near(scale_->EndView(), scale_->MaxPos()));
  const bool show = (zoomed && showH_ == svAuto) || showH_ == svAlways;
  if (show) {
    // Setting range and value raises the bar's change event. With tracking off, HScrollChange
    // ignores it instead of scrolling the ruler that is the source of these numbers.
    horizontalTracking_ = false;
    const double range = scale_->MaxPos() - scale_->MinPos(), view = scale_->EndView() - scale_->StartView();
    // The page size only sizes the thumb; a click beside it moves by 5 % of the range, an
    // arrow by 5 % of the view.
    hbar_->setMinimum(Trunc(scale_->MinPos()));
    hbar_->SetPageSize(Trunc(view));
    hbar_->SetMax(Trunc(range));
    hbar_->SetLargeChange(Trunc(range * 0.05));
    // Keeps the arrows working in narrow views: for a view of 12 units, 5 % is 0.6, which
    // truncates to 0 and is raised to 1.
    hbar_->SetSmallChange(std::max(1, Trunc(view * 0.05)));
    hbar_->setValue(Trunc(scale_->StartView()));
    if (hbar_->isHidden()) {
      hbar_->show();
      layoutPending_ = true;
      IsHeadChange();
    }
  }
  // The baseline for the next HScrollChange, which works with differences; a stale one would make
  // the first scroll jump.
  lastHPos_ = hbar_->value();
  if (!show) {
    const bool was = !hbar_->isHidden();
    hbar_->hide();
    if (was || showH_ == svHide) {
      layoutPending_ = true;
      IsHeadChange();
    }
  }
  horizontalTracking_ = true;
}

void TOrbTimeLine3::HScrollChange() {
  // The page size counts ruler units, so a view exactly 100 units wide scrolls like any other.
  if (!scale_ || !horizontalTracking_) return;
  // The ruler is moved by the difference since the last event, not to an absolute position: from
  // 40 to 55 it scrolls by 15. Any fraction in the ruler's start is thus kept while scrolling.
  const int pos = hbar_->value();
  scale_->Scrolling(double(pos - lastHPos_));
  lastHPos_ = pos;
}

void TOrbTimeLine3::ChangeArea(bool full) {
  GetSkinData();
  // The bar holds whole numbers, so a start of 12.5 never equals its value and the bar is set up
  // again each time. lastHPos_ is then the truncated start, 12.
  if (double(hbar_->value()) != scale_->StartView()) {
    horizontalTracking_ = false;
    SetHScrolParameter();
    lastHPos_ = Trunc(scale_->StartView());
    horizontalTracking_ = true;
  }
  // Follows the kind of change for the duration of this call and is put back to true at the end.
  container_->Param.FitSkinCacheToWidth = full;
  const bool visibleBefore = !hbar_->isHidden();
  if (full) SetHScrolParameter();
  // If the bar appeared or went in the line above, the layout has already zoomed the container
  // through IsHeadChange, so a second pass is skipped.
  if (!full || visibleBefore == !hbar_->isHidden()) container_->Zoom(true);
  container_->Param.FitSkinCacheToWidth = true;
}

void TOrbTimeLine3::ChangeFullLine(bool) {
  GetSkinData();
  RedrawLines(false);
}

void TOrbTimeLine3::LineHeaderChange(TObject* sender, long seekMode) {
  // The layout comes before the handler, so OnHeadChange finds the children in their new places. A
  // null sender gets the layout without the event.
  IsHeadChange();
  const QPointer<TOrbTimeLine3> self(this);
  if (OnHeadChange && sender) OnHeadChange(this, seekMode);
  if (self) Invalidate();  // unless the handler freed the timeline
}

void TOrbTimeLine3::Paint() {
  GetSkinData();
  TCanvas& c = Canvas();
  const TColor bg = GetParentColor(icpBackground, 0);
  FillOpaque(c, ClientRect(), bg);
}

// ---- Forwarded operations ---------------------------------------------------------------------------------

TOrbLine3* TOrbTimeLine3::AddLine(TOrbLineGroup3* group) { return scale_ ? container_->AddLine(group) : nullptr; }
// Adding, inserting and deleting need a ruler. Without one these forwarders do nothing and return
// null, or -1 where an index is expected.
TOrbLine3* TOrbTimeLine3::InsertLine(TOrbLineGroup3* group, int index) {
  return scale_ ? container_->InsertLine(group, index) : nullptr;
}
void TOrbTimeLine3::DeleteLine(int index) {
  if (scale_) container_->DeleteLine(index);
}
TOrbLineGroup3* TOrbTimeLine3::AddGroup() { return scale_ ? container_->AddGroup() : nullptr; }
TOrbLineGroup3* TOrbTimeLine3::InsertGroup(int index) { return scale_ ? container_->InsertGroup(index) : nullptr; }
void TOrbTimeLine3::DeleteGroup(int index, bool withLines) {
  if (scale_) container_->DeleteGroup(index, withLines);
}
int TOrbTimeLine3::AddLineToGroup(int line, int group) { return scale_ ? container_->AddLineToGroup(line, group) : -1; }

bool TOrbTimeLine3::CheckDragSelection(TOrbDragDrop3& d) {
  // The results are reset first, so a failed call leaves no values from an earlier drag. Y is
  // given in timeline coordinates, shifted for the container during the call and restored after
  // it: with the container at 60, a Y of 85 is tested as 25.
  d.DropLine = nullptr;
  d.StartPos = d.EndPos = d.LineStartPos = d.LineEndPos = -1.0;
  const int y = d.Y;
  d.Y = ToContainerY(d.Y, container_->y());
  const bool r = container_->DragSelection(d);
  d.Y = y;
  return r;
}

TOrbDrawItem3* TOrbTimeLine3::GetObjectByCoordinate(int x, int y) const {
  // Only y is shifted, because the layout puts the container at x = 0.
  return container_->GetObjectByCoordinate(x, ToContainerY(y, container_->y()));
}

// Records which ruler the level was opened on, or null for the container, so that EndUpdate closes
// the same object even if SetScale has changed the ruler in between.
void TOrbTimeLine3::BeginUpdate() {
  updateLevels_.push_back({scale_, false});
  if (scale_) scale_->BeginUpdate();
  else container_->BeginUpdate();
}

// Closes the level where its BeginUpdate opened it; a level whose ruler went away was closed then.
void TOrbTimeLine3::EndUpdate() {
  // An EndUpdate without a recorded level is passed on to the current ruler or container, not
  // dropped.
  if (updateLevels_.empty()) {
    if (scale_) scale_->EndUpdate();
    else container_->EndUpdate();
    return;
  }
  const UpdateLevel l = updateLevels_.back();
  // Removed before the call that closes it, so a nested BeginUpdate or EndUpdate made from a
  // redraw finds a stack without this level.
  updateLevels_.pop_back();
  if (l.closed) return;
  if (l.ruler) l.ruler->EndUpdate();
  else container_->EndUpdate();
}

void TOrbTimeLine3::BeginMoveCursor() {
  moveCursorMode_ = true;
  if (scale_) scale_->BeginMoveCursor();
}

void TOrbTimeLine3::EndMoveCursor() {
  moveCursorMode_ = false;
  if (scale_) scale_->EndMoveCursor();
}

void TOrbTimeLine3::DrawMoveCursor(double pos) {
  if (moveCursorMode_ && scale_) scale_->DrawMoveCursor(pos);
}

// Without a ruler the container's own cursor position is returned.
double TOrbTimeLine3::GetMoveCursorPos() const {
  if (scale_) return scale_->MoveCursorPos();
  return container_ ? container_->MoveCursorPos() : -1;
}

void TOrbTimeLine3::Clear() {
  container_->Clear();
  VertScrollBarCreate();
  Invalidate();
}

void TOrbTimeLine3::RedrawLines(bool full) {
  // The redraw runs as a closure inside RedrawOutsideMoveCursor, which lets the container deal
  // with an active move cursor around it.
  container_->RedrawOutsideMoveCursor([this, full] { container_->RedrawLines(full); });
}

void TOrbTimeLine3::FullRedrawLines(bool full) {
  // There are three cases. With an active move cursor the redraw is wrapped as in RedrawLines;
  // with no open update level a plain invalidation is enough and full is ignored; inside an update
  // the redraw is forced, and repaint paints at once instead of waiting for the event loop.
  if (container_->MoveCursorActive()) {
    container_->RedrawOutsideMoveCursor([this, full] { container_->InvalidateTL(full); });
  } else if (container_->UpdateCount() <= 0) {
    container_->InvalidateTL(false);
  } else {
    container_->ForceRedraw();
    container_->InvalidateTL(full);
    container_->repaint();
  }
}

void TOrbTimeLine3::InsertLine(TOrbLineGroup3* group, int index, TOrbLine3* track) {
  if (scale_) container_->InsertLine(group, index, track);
}

void TOrbTimeLine3::DeleteLine(TOrbLine3* track) {
  // Acts only if the container holds this very line at the line's global index, so a line of
  // another timeline is ignored. The deletion itself goes by Index, not by GlobalIndex.
  if (track && container_->Item(track->GlobalIndex) == track) DeleteLine(track->Index);
}

void TOrbTimeLine3::InsertGroup(int index, TOrbLineGroup3* group) {
  if (scale_) container_->InsertGroup(index, group);
}

void TOrbTimeLine3::DeleteGroup(TOrbLineGroup3* group, bool withLines) {
  if (group && container_->Item(group->GlobalIndex) == group) DeleteGroup(group->Index, withLines);
}

void TOrbTimeLine3::GetOjectsListByCoordinate(int x, int y, std::vector<TOrbObjectAt>* list) const {
  if (list) container_->GetOjectsListByCoordinate(x, ToContainerY(y, container_->y()), list);
}

// ---- Parameter and colour service ---------------------------------------------------------------------

double TOrbTimeLine3::ScalePos(double v) {
  // The argument is either a code or a position. Whole numbers from -5 to -1 ask for ruler state,
  // 0 to 10 for the values in the switch, and 11 upward for markers, so 13 asks for GetMarker(3).
  // What is left, such as -7.5, is converted to a pixel as a position.
  TOrbScaleSlider3* s = scale_;
  auto px = [s](double p) { return double(s->PosToPixel(p, false)); };
  if (v > -10) {
    if (v == -5) return s->isVisible() ? 1 : 0;
    if (v == -4) return s->isEnabled() ? 1 : 0;
    if (v == -3) return px(s->StartView());
    if (v == -2) return px(s->EndView());
    if (v == -1) return s->CursorStyle();
  }
  const int t = Trunc(v);
  // Truncation goes toward zero, so -0.5 is still answered as code 0 and 2.7 as code 2.
  if (v > -1 && t >= 0 && t <= 10) {
    switch (t) {
      case 0: return s->StartView();
      case 1: return s->EndView();
      case 2: return px(s->MinPos());
      case 3: return px(s->MaxPos());
      case 4: return s->MinPos();
      case 5: return s->MaxPos();
      case 6: return px(s->SelectPos());
      case 7: return s->MoveCursorMode() ? s->MoveCursorPos() : -1;
      case 8: return s->SelectPos();
      case 9: return s->MinCursorPos();
      case 10: return s->MaxCursorPos();
    }
  }
  if (t >= 11) {
    TOrbMarker3* m = s->Markers.GetMarker(t - 10);
    // A missing or hidden marker answers -1.
    return m && m->Visible() ? px(m->Value()) : -1;
  }
  return px(v);
}

double TOrbTimeLine3::Command(double v) {
  // Reached through GetParentParametr, which has already made sure there is a ruler. Commands 0
  // and 1, and 2 and 3, are pairs; their open state is tracked so that ReleaseScale can finish a
  // pair the ruler leaves open.
  switch (Trunc(v)) {
    case 0:
      ++commandUpdates_;
      container_->BeginUpdate();
      return 0;
    case 1:
      // Stops at 0, so a surplus end command cannot make the later clean-up count wrong.
      if (commandUpdates_ > 0) --commandUpdates_;
      container_->EndUpdate();
      return 0;
    case 2:
      moveCursorMode_ = true;
      commandMoveCursor_ = true;
      container_->BeginMoveCursor();
      return 0;
    case 3:
      moveCursorMode_ = false;
      commandMoveCursor_ = false;
      container_->EndMoveCursor();
      return 0;
    case 4: return 0;
    case 5:
      if (fullCursor_) container_->InvalidateTL(false);
      container_->DrawMoveCursor(scale_->MoveCursorPos());
      return 0;
    case 6: container_->DrawMoveCursor(scale_->MoveCursorPos()); return 0;
    case 7: return AlignInterval;
    case 8: return fullCursor_ ? 1 : 0;
    case 10: return fullSelBound_ ? 1 : 0;
    // A number without a case of its own is treated as a position and sent through alignment.
    default: return GetParentParametr(ipAlignPos, v);
  }
}

double TOrbTimeLine3::DrawBackground() {
  // Returns 0 when there is no skin picture to draw and 1 once the buffer has been filled, so the
  // caller can tell whether a background is in place.
  if (!HasSkinObject() || !container_ || !Picture()) return 0;
  vcl::TBitmap& target = container_->ItemBufferRef();
  // The rendered picture is kept and reused as long as the container's item buffer has the same
  // size; IsHeadChange drops it as well.
  if (!background_ || background_->Width() != target.Width() || background_->Height() != target.Height()) {
    background_ = std::make_unique<vcl::TBitmap>(target.Width(), target.Height());
    skin::TspSkinCustomControl::CreateControlSkinImage(*background_);
  }
  target.Canvas().Draw(0, 0, background_->Image());
  return 1;
}

double TOrbTimeLine3::GetParentParametr(int kind, double v) {
  // Without a ruler no conversion is possible, and the value is returned unchanged for every kind.
  if (!scale_) return v;
  TOrbScaleSlider3* s = scale_;
  switch (kind) {
    case ipSelBoundCount: return container_->Markers.Count();
    case ipSelBoundPos: {
      if (v < 0) return 10 + s->Markers.Count();
      TOrbMarker3* m = container_->Markers.GetMarker(Trunc(v));
      // The bounds of a selection have a position only during a drag; at other times the answer is
      // -1, as for a missing marker.
      return m && container_->DragState() > 0 ? m->Value() : -1;
    }
    case ipScalePosCount: return 10 + s->Markers.Count();
    case ipScalePos: return ScalePos(v);
    case ipPosToPixel: return s->PosToPixel(v, false);
    case ipDPosToDPixel: return s->dPosTodPixel(v);
    case ipPixelToPos: return s->PixelToPos(Trunc(v), false);
    case ipDPixelToDPos: return s->dPixelTodPos(Trunc(v));
    case ipRelayout:
      layoutPending_ = true;
      IsHeadChange();
      return -1;
    case ipCommand: return Command(v);
    case ipMarkerPos: {
      TOrbMarker3* m = s->Markers.GetMarker(Trunc(v));
      return m && m->Visible() ? m->Value() : -1;
    }
    case ipDrawBackground: return DrawBackground();
    case ipAlignPos: {
      // Alignment to the cursor is switched off for this one search and the previous setting put
      // back, so the user's choice survives the query.
      const bool saved = container_->Param.AlignToCursor;
      container_->Param.AlignToCursor = false;
      container_->FindAlign(nullptr, v, true, 0);
      container_->Param.AlignToCursor = saved;
      return v;
    }
    case ipMarkerFullDraw: {
      TOrbMarker3* m = v >= 0 ? s->Markers.GetMarker(Trunc(v)) : nullptr;
      return m && m->FullDraw() ? 1 : 0;
    }
    default: return -1;
  }
}

TColor TOrbTimeLine3::GetParentColor(int kind, int index) {
  auto* sk = HasSkinObject() ? dynamic_cast<orb::TOrbTimelineSkinData*>(SkinObject()) : nullptr;
  // Skin colours need both a valid skin index and a skin object of the timeline's type; otherwise
  // the fixed colours apply.
  const bool skinned = SkinIndex() != -1 && sk;
  auto background = [&] {
    const TColor face = skinned && SkinData() ? SkinData()->SkinColors.cBtnFace : vcl::clBtnFace;
    return ColorChannelsChange(face, -25);
  };
  switch (kind) {
    case icpCursor: return skinned ? sk->CursorColor : vcl::clGreen;
    case icpMoveCursor: return skinned ? sk->MoveCursorColor : vcl::clGreen;
    case icpFullLine: return skinned ? sk->FullLineColor : vcl::clGreen;
    case icpMarker: {
      TOrbMarker3* m = scale_ ? scale_->Markers.GetMarker(index) : nullptr;
      // An unknown marker, or a missing ruler, gets the background colour and so does not stand
      // out.
      if (!m) return background();
      // The active state is tested before Fixed, so a fixed marker that is active shows the active
      // colour.
      if (index == scale_->Markers.ActivedMarker()) return skinned ? sk->ActivedMarkerColor : vcl::clRed;
      if (m->Fixed) return skinned ? sk->FixedMarkerColor : vcl::clBlue;
      return skinned ? sk->MarkerColor : vcl::clGreen;
    }
    case icpBackground: return background();
    case icpMoveRect: return skinned ? sk->MoveRectColor : vcl::clBtnShadow;
    default: return vcl::clNone;
  }
}

}  // namespace orb::tl
