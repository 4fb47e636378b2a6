// The header controls of a track: ordinary widgets in the track's header column, children of
// the container, moved with the track while the container scrolls and masked where they reach
// into the area of the fixed tracks.
#include <algorithm>

#include <QRegion>
#include <QVariant>

#include "timeline/orb_timeline_items.h"

namespace orb::tl {
namespace {
// The widget property that names the track holding a header control.
constexpr const char* kTrackProperty = "orbTimelineTrack";
}  // namespace

TOrbLine3* TOrbLine3::TrackOfControl(const QWidget* control) {
  return control ? static_cast<TOrbLine3*>(control->property(kTrackProperty).value<void*>()) : nullptr;
}

QWidget* TOrbLine3::GetControl(int i) const { return i >= 0 && i < GetControlCount() ? Controls[i].data() : nullptr; }

int TOrbLine3::AddControl(QWidget* control) {
  if (!control) return -1;
  for (int i = 0; i < GetControlCount(); ++i)
    if (Controls[i] == control) return i;
  control->hide();
  Controls.emplace_back(control);
  if (Param && Param->Owner) control->setParent(Param->Owner);
  control->setProperty(kTrackProperty, QVariant::fromValue<void*>(this));
  control->setEnabled(Enabled);
  // A track not yet in a container keeps the control hidden at its own place in the header,
  // uncut, until the container places the track.
  if (!Param || !Param->Owner) return GetControlCount() - 1;
  const bool hidden = SetControlPos(control, control->x() + controlOrigin_.Left, control->y() + controlOrigin_.Top,
                                    control->width(), control->height(), true, controlOrigin_);
  if (Updating) ControlsPending = true;  // EndUpdate places and shows it with the others
  else if (!hidden) control->setVisible(Visible && Expanded);
  RedrawMe();
  return GetControlCount() - 1;
}

void TOrbLine3::DeleteControl(int i, bool destroy) {
  if (i < 0 || i >= GetControlCount()) return;
  QPointer<QWidget> c = Controls[i];
  Controls.erase(Controls.begin() + i);
  if (!c) return;
  if (destroy) delete c.data();
  else c->setProperty(kTrackProperty, QVariant());
}

void TOrbLine3::ClearControls(bool destroy) {
  while (!Controls.empty()) DeleteControl(GetControlCount() - 1, destroy);
}

bool TOrbLine3::SetControlPos(int i, int x, int y, int w, int h) {
  QWidget* c = GetControl(i);
  if (!c) return false;
  if (w < 0) w = c->width();
  if (h < 0) h = c->height();
  return SetControlPos(c, x + controlOrigin_.Left, y + controlOrigin_.Top, w, h, true, controlOrigin_);
}

bool TOrbLine3::SetControlPos(QWidget* c, int x, int y, int w, int h, bool, const TRect& r) {
  if (!c) return true;
  w = std::max(0, w);
  h = std::max(0, h);
  if (Updating) {
    c->setGeometry(x, y, w, h);
    return c->isHidden();
  }
  const int hw = WidthHead();
  if (x + w > hw) w = std::max(0, hw - x);
  if (y + h > r.Top + Height) h = std::max(0, Height - (y - r.Top));
  // Only the part below the fixed area shows; a control wholly outside it needs no mask.
  if (y < FixedHeight && FixedHeight < y + h)
    c->setMask(QRegion(0, FixedHeight - y, w, h - (FixedHeight - y)));
  else if (!c->mask().isEmpty())
    c->clearMask();
  c->setGeometry(x, y, w, h);
  const bool owner = Param && Param->Owner;
  const int ownerBottom = OwnerHeight();
  const bool hide = y + h <= FixedHeight || (owner && y > ownerBottom) || (owner && DrawRect.Top > ownerBottom) ||
                    DrawRect.Bottom <= FixedHeight || !Expanded || !Visible;
  c->setVisible(!hide);
  if (!Picture.isNull()) c->update();
  return hide;
}

void TOrbLine3::SetVisibleControl(bool v) {
  if (Updating) {
    ControlsPending = true;
    return;
  }
  for (auto& c : Controls) {
    if (!c) continue;
    // Shown controls are placed again, so those out of the view or in the fixed area stay hidden.
    if (v && Expanded) SetControlPos(c, c->x(), c->y(), c->width(), c->height(), false, controlOrigin_);
    else c->hide();
  }
}

void TOrbLine3::SetViewRect(const TRect& r) {
  if (!Expanded || !Visible) return;
  const bool inView = !Param || !Param->Owner || (OwnerHeight() >= r.Top && r.Bottom >= FixedHeight);
  if (Updating) {
    ViewRectPending = true;
    return;
  }
  if (!inView) {
    SetVisibleControl(false);
    return;
  }
  const int dx = r.Left - controlOrigin_.Left, dy = r.Top - controlOrigin_.Top;
  controlOrigin_ = r;
  for (auto& c : Controls)
    if (c) SetControlPos(c, c->x() + dx, c->y() + dy, c->width(), c->height(), false, r);
}

void TOrbLine3::BeginUpdate() {
  Updating = 1;
  ControlsShownAtUpdate = Visible && Expanded;
  ViewRectPending = false;
}

void TOrbLine3::EndUpdate() {
  Updating = 0;
  const TRect r = ViewRectOf();
  if (Expanded && ViewRectPending) {
    ViewRectPending = false;
    FixedHeightPending = false;
    SetViewRect(r);
  } else if (FixedHeightPending) {
    FixedHeightPending = false;
    SetViewRect(r);
  }
  if (ControlsPending) {
    ControlsPending = false;
    SetViewRect(r);
    if ((Visible && Expanded) != ControlsShownAtUpdate) SetVisibleControl(Visible);
  }
}

}  // namespace orb::tl
