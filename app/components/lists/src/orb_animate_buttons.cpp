// The animated button bar: buttons, layout, hover animation, clicks and drawing.
#include "lists/orb_animate_buttons.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QToolTip>

#include "skin/skin_data.h"

namespace orb {

// A disabled button ignores the call, even one that would deselect it. A real change is reported
// as kind 0, which makes the bar record this button as the hovered one.
void TOrbAnimateButton::SetSelected(bool on) {
  if (on == FSelected || !FEnabled) return;
  FSelected = on;
  if (FOnChange) FOnChange(this, 0);
}

void TOrbAnimateButton::SetDown(bool on) {
  if (on == FDown) return;
  FDown = on;
  // States 4 and 2 are at rest, so pressing or releasing ends a running hover animation at once.
  FState = on ? 4 : 2;
  FProgress = 0;
  if (FOnChange) FOnChange(this, 1);
}

// State 0 grows the progress to 1 and then rests in state 3; state 1 shrinks it to 0 and rests in
// state 2. Other states do not move. A button left halfway shrinks from where it was, since the
// progress is not reset in between.
void TOrbAnimateButton::AnimationTick(double step) {
  if (FState == 0) {
    FProgress += step;
    if (FProgress >= 1) {
      FState = 3;
      FProgress = 1;
    }
  } else if (FState == 1) {
    FProgress -= step;
    if (FProgress <= 0) {
      FState = 2;
      FProgress = 0;
    }
  }
}

TOrbAnimateButtons::TOrbAnimateButtons(QWidget* parent) : skin::TspSkinCustomControl(parent) {
  setMouseTracking(true);
  hintTimer_.setInterval(1000);
  hintTimer_.setSingleShot(true);
  QObject::connect(&hintTimer_, &QTimer::timeout, this, [this] {
    if (isVisible()) QToolTip::showText(QCursor::pos(), Hint(), this);
  });
}

void TOrbAnimateButtons::SetAnimationType(TOrbTypeAnimation t) {
  if (t == type_) return;
  type_ = t;
  UpdateButtons();
}
TOrbAnimateButtons::~TOrbAnimateButtons() {
  // The lists are not owned by the bar and may outlive it, so their callbacks, which capture the
  // bar, must be withdrawn.
  for (vcl::TImageList** slot : {&small_, &down_, &select_})
    if (*slot) {
      (*slot)->RemoveFreeNotification(slot);
      (*slot)->UnRegisterChanges(slot);
    }
}

// The slot's address is the client key: one list may fill several slots.
void TOrbAnimateButtons::HoldImages(vcl::TImageList*& slot, vcl::TImageList* list) {
  if (slot) {
    slot->RemoveFreeNotification(&slot);
    slot->UnRegisterChanges(&slot);
  }
  slot = list;
  if (slot) {
    slot->RegisterChanges(&slot, [this] { ImagesChanged(); });
    // The callback keeps a reference to the slot itself, so a slot must be a member that lives as
    // long as the registration. It is cleared before the recount, which would otherwise ask a
    // dying list for its count.
    slot->FreeNotification(&slot, [this, &slot] {
      slot = nullptr;
      UpdateButtonsCount();
    });
  }
  UpdateButtonsCount();
}

void TOrbAnimateButtons::SetSmallImage(vcl::TImageList* list) {
  if (list != small_) HoldImages(small_, list);
}
void TOrbAnimateButtons::SetDownImage(vcl::TImageList* list) {
  if (list != down_) HoldImages(down_, list);
}
void TOrbAnimateButtons::SetSelectImage(vcl::TImageList* list) {
  if (list != select_) HoldImages(select_, list);
}
// Only sets a flag; the recount waits for the next DrawButtons, so a run of changes to a list
// costs one recount.
void TOrbAnimateButtons::ImagesChanged() {
  imagesChanged_ = true;
  Invalidate();
}
void TOrbAnimateButtons::SetAnimationStep(int step) {
  if (step <= 0) return;  // it divides the animation time and 1
  step_ = step;
  if (timer_) timer_->setInterval(AnimationTime / step_);
  // Interval and step size both come from step_, so the animation lasts about AnimationTime
  // whatever the step count: 10 steps move the progress by 0.1 per tick.
  stepSize_ = 1.0 / step_;
}
void TOrbAnimateButtons::SetBtnInterval(int v) {
  if (v == interval_) return;
  interval_ = v;
  UpdateButtons();
}
void TOrbAnimateButtons::SetTextOffset(int v) {
  textOffset_ = v;
  Invalidate();
}

// Gives null for an index out of range, so callers may pass hover_ or downIndex_ while it is -1.
TOrbAnimateButton* TOrbAnimateButtons::GetButton(int i) const {
  return i >= 0 && i < ButtonsCount() ? buttons_[i].get() : nullptr;
}
int TOrbAnimateButtons::IndexOfButton(const TOrbAnimateButton* b) const {
  for (int i = 0; i < ButtonsCount(); ++i)
    if (buttons_[i].get() == b) return i;
  return -1;
}

// Keeps at most one button selected and one down. The previous button's field is written directly,
// because its setter would call back into this method.
void TOrbAnimateButtons::ButtonChanged(TOrbAnimateButton* b, int kind) {
  int i = IndexOfButton(b);
  if (kind == 0) {
    if (hover_ != i && GetButton(hover_)) GetButton(hover_)->FSelected = false;
    hover_ = i;
  } else {
    if (downIndex_ != i && GetButton(downIndex_)) GetButton(downIndex_)->FDown = false;
    downIndex_ = i;
  }
  UpdateButtons();
}

void TOrbAnimateButtons::UpdateButtonsCount() {
  // The count is the smallest of the three lists, and 0 while one is absent: lists of 5, 6 and 4
  // pictures give 4 buttons.
  int n = down_ && select_ ? std::min(down_->Count(), select_->Count()) : 0;
  n = small_ ? std::min(n, small_->Count()) : 0;
  SetButtonsCount(n);
}

// Buttons are added and removed at the end, so those that stay keep their index and state; a hover
// or down index past the new end becomes -1.
void TOrbAnimateButtons::SetButtonsCount(int n) {
  while (ButtonsCount() < n) {
    auto b = std::make_unique<TOrbAnimateButton>();
    b->FOnChange = [this](TOrbAnimateButton* x, int kind) { ButtonChanged(x, kind); };
    buttons_.push_back(std::move(b));
  }
  while (ButtonsCount() > n) {
    buttons_.pop_back();
    if (hover_ >= ButtonsCount()) hover_ = -1;
    if (downIndex_ >= ButtonsCount()) downIndex_ = -1;
  }
  UpdateButtons();
}

// Serves both as layout and as the animation timer's tick: each call moves every animating button
// one step, then places all the rectangles.
void TOrbAnimateButtons::UpdateButtons() {
  if (buttons_.empty() || !small_) {
    Invalidate();
    return;
  }
  const double s = small_->Height() + interval_;
  bool animated = false;
  QSize sm = SizeOf(small_), se = SizeOf(select_), dn = SizeOf(down_);
  for (int i = 0; i < ButtonsCount(); ++i) {
    TOrbAnimateButton& b = *buttons_[i];
    // Buttons are centred in slots of equal height, so a larger picture spreads both ways. With a
    // 32 pixel small picture and an interval of 8, button 1 has its centre at 60, and a 48 pixel
    // picture there runs from 36 to 84.
    double centre = (i + 0.5) * s;
    double w, h;
    if (b.IsAnimating()) {
      animated = true;
      b.AnimationTick(stepSize_);
      if (type_ == abStretch) {
        w = sm.width() + (se.width() - sm.width()) * b.FProgress;
        h = sm.height() + (se.height() - sm.height()) * b.FProgress;
      } else {
        w = sm.width();
        h = sm.height();
      }
    } else {
      QSize z = b.FDown ? dn : b.FSelected ? se : sm;
      w = z.width();
      h = z.height();
    }
    b.FImageWidth = w;
    b.FImageHeight = h;
    b.FRect.Top = int(centre - h / 2);
    b.FRect.Bottom = int(b.FRect.Top + h);
    b.FRect.Left = int((width() - w) / 2);
    b.FRect.Right = int(b.FRect.Left + w);
  }
  // A button that finishes in this call still counts as animated, so one more tick follows and
  // lays it out at its resting size before the timer stops.
  if (!animated && timer_) timer_->stop();
  Invalidate();
}

// The caption's height in the bar's font, which the captions are drawn in.
int TOrbAnimateButtons::CaptionHeight() {
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font = Font;
  return scratch.Canvas().TextHeight(QStringLiteral("Qhlgyj"));
}

// A button is hit on its picture or anywhere across the bar at the height of its caption. Where
// these overlap, the button with the lower index wins.
int TOrbAnimateButtons::ButtonAt(int x, int y) {
  int th = CaptionHeight();
  for (int i = 0; i < ButtonsCount(); ++i) {
    const TOrbAnimateButton& b = *buttons_[i];
    if (b.FRect.Contains({x, y})) return i;
    double top = b.FRect.Top + b.FImageHeight / 2 + textOffset_;
    if (y >= int(top) && y < int(top + th) && x >= 0 && x < width()) return i;
  }
  return -1;
}

void TOrbAnimateButtons::MouseMove(vcl::TShiftState, int x, int y) {
  int i = ButtonAt(x, y);
  if (i == hover_) return;
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(AnimationTime / step_);
    QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { UpdateButtons(); });
  }
  QToolTip::hideText();
  hintTimer_.stop();
  // The bar's own hint is saved only when the mouse comes from no button; between buttons Hint()
  // is the previous button's text.
  if (hover_ < 0) {
    savedHint_ = Hint();
  } else if (TOrbAnimateButton* old = GetButton(hover_)) {
    // The pressed button keeps its down picture, so it neither grows nor shrinks on hover.
    if (hover_ != downIndex_) old->FState = 1;
    old->FSelected = false;
  }
  TOrbAnimateButton* b = GetButton(i);
  if (b && b->FEnabled) {
    if (i != downIndex_) b->FState = 0;
    b->FSelected = true;
    SetHint(b->FHint);
    hintTimer_.start();
  } else {
    SetHint(savedHint_);
  }
  hover_ = i;
  timer_->start();
}

void TOrbAnimateButtons::hideEvent(QHideEvent* event) {
  hintTimer_.stop();
  QToolTip::hideText();
  skin::TspSkinCustomControl::hideEvent(event);
}

void TOrbAnimateButtons::MouseLeave() {
  skin::TspSkinCustomControl::MouseLeave();
  // A hint still waiting for its delay has no place once the mouse is gone: it would show at
  // wherever the mouse went.
  hintTimer_.stop();
  if (hover_ >= 0) {
    TOrbAnimateButton* b = GetButton(hover_);
    // The index is kept aside because SetSelected calls back into ButtonChanged, which writes
    // hover_.
    int keep = hover_;
    if (b) {
      b->SetSelected(false);
      if (keep != downIndex_) b->FState = 2;
    }
    hover_ = -1;
    SetHint(savedHint_);
  }
  Invalidate();
}

void TOrbAnimateButtons::MouseDown(vcl::TMouseButton, vcl::TShiftState, int x, int y) {
  int i = ButtonAt(x, y);
  if (i == -1 || i == downIndex_) return;
  if (buttons_[i]->FEnabled) {
    // The old button is released first. Pressing the new one moves downIndex_ and clears the old
    // button's FDown directly, which would leave its state at 4.
    if (TOrbAnimateButton* d = GetButton(downIndex_)) d->SetDown(false);
    buttons_[i]->SetDown(true);
  }
  UpdateButtons();
  if (OnButtonClick) OnButtonClick(this, i);
}

void TOrbAnimateButtons::Resize() {
  UpdateButtons();
  skin::TspSkinCustomControl::Resize();
}

void TOrbAnimateButtons::DrawCaption(vcl::TCanvas& c, const TOrbAnimateButton& b, double centre) {
  skin::TspSkinData* data = SkinData();
  bool skinned = data && !data->Empty();
  vcl::TColor colour = b.FEnabled ? (skinned ? data->SkinColors.cBtnText : 0)
                                  : (skinned ? data->SkinColors.cBtnShadow : vcl::RGB(128, 128, 128));
  // An enabled caption reads on the bar's face (a skin's button text does not always, nor black
  // on a dark system face); a disabled one stays dim on purpose.
  if (b.FEnabled)
    colour = skin::ReadableTextColour(skin::SkinColoursOf(skinned ? data : nullptr), FaceColour(), colour);
  c.Font = Font;
  c.Font.Color = colour;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  // This is the same band that ButtonAt tests for the caption, measured from the slot's centre;
  // the two must change together.
  vcl::TRect r{0, int(textOffset_ + centre), width(), int(textOffset_ + centre) + CaptionHeight()};
  c.DrawText(b.FCaption, r, vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_SINGLELINE | vcl::DT_NOCLIP);
}

void TOrbAnimateButtons::DrawButtons(vcl::TBitmap& bitmap) {
  // After a change of pictures this call only recounts and lays out. UpdateButtons ends by asking
  // for a repaint, and that one draws the buttons.
  if (imagesChanged_) {
    imagesChanged_ = false;
    UpdateButtonsCount();
    UpdateButtons();
    return;
  }
  if (!small_) return;
  vcl::TCanvas& c = bitmap.Canvas();
  // Resting buttons go first, then the pressed one, then the hovered and animating ones, so that
  // enlarged pictures lie over their neighbours.
  for (int pass = 0; pass < 3; ++pass) {
    // Half an interval plus half a small picture gives the same centres as the layout in
    // UpdateButtons.
    double y = interval_ / 2.0;
    for (int i = 0; i < ButtonsCount(); ++i) {
      const TOrbAnimateButton& b = *buttons_[i];
      double centre = y + small_->Height() / 2.0;
      bool hovered = b.FSelected;
      if (pass == 0 && !b.IsAnimating() && !b.FDown && !hovered) {
        small_->Draw(c, b.FRect.Left, b.FRect.Top, i, b.FEnabled);
      } else if (pass == 1 && b.FDown && down_) {
        down_->Draw(c, b.FRect.Left, b.FRect.Top, i, b.FEnabled);
      } else if (pass == 2 && !b.FDown && select_) {
        if (b.IsAnimating()) {
          QPainter& p = c.Painter();
          p.setRenderHint(QPainter::SmoothPixmapTransform);
          if (type_ == abStretch) {
            p.drawImage(vcl::ToQRect(b.FRect), select_->Get(i));
          } else {
            // The cross-fade: the select picture from half opacity up, the small one out.
            QImage sel = select_->Get(i), sm = small_->Get(i);
            // At progress 0.5 the select picture is drawn at 0.75 and the small one over it at
            // 0.5.
            p.setOpacity(0.5 + 0.5 * b.FProgress);
            p.drawImage((width() - sel.width()) / 2, b.FRect.Top + (b.FRect.Height() - sel.height()) / 2, sel);
            p.setOpacity(1 - b.FProgress);
            p.drawImage((width() - sm.width()) / 2, b.FRect.Top + (b.FRect.Height() - sm.height()) / 2, sm);
            p.setOpacity(1);
          }
        } else if (hovered) {
          select_->Draw(c, b.FRect.Left, b.FRect.Top, i, b.FEnabled);
        }
      }
      DrawCaption(c, b, centre);
      // One slot a button, as the layout places them (half a picture less would draw each
      // caption further up the bar than its button, over the button before it).
      y += small_->Height() + interval_;
    }
  }
}

// Both the background and the readability check in DrawCaption use this colour, so captions are
// matched to the face really painted.
vcl::TColor TOrbAnimateButtons::FaceColour() const {
  skin::TspSkinData* data = SkinData();
  return data && !data->Empty() ? data->SkinColors.cBtnFace : vcl::clBtnFace;
}

void TOrbAnimateButtons::Paint() {
  vcl::TCanvas& c = Canvas();
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = FaceColour();
  c.FillRect(ClientRect());
  // The buttons are drawn into a bitmap that is copied over in one step, so the separate passes
  // are not seen on screen.
  vcl::TBitmap bmp(width(), height());
  bmp.Canvas().Brush.Color = c.Brush.Color;
  bmp.Canvas().FillRect(ClientRect());
  DrawButtons(bmp);
  c.Draw(0, 0, bmp.Image());
}

}  // namespace orb
