/*
 * Shows a video in one Qt widget by stacking two controls: a player for running playback and an
 * image view for still pictures and the crop rectangle, with the z-order deciding which is seen.
 * SetSource comes first: it hands the reader to the player, works out whether seeking is possible
 * and shows the first still, and playback calls do nothing until a source was accepted. Stills are
 * read through reader_ into currentFrame_, get the logo drawn on a copy and go to the view. Crop
 * drags come back as view events into TrackRectangle, which keeps the rectangle in video pixels,
 * while the event filter holds the pointer on the picture.
 */
#include "preview_panel.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QToolTip>

#include "com_check.h"
#include "main_core/image_manager.h"
#include "qxcom/events.h"
#include "qxcom/runtime.h"
#include "waits.h"
#include "whole_numbers.h"

namespace orb {

namespace {

// A wait for a state the player promises within its limit: a little longer, then it gives up.
constexpr int kStateWaitMs = kPlayerStateLimitMs + 1000;

// Gives an empty pointer when the control is null or has no window interface, so callers test the
// result before using it.
qxcom::ComPtr<IQXWindowControl> HostOf(IUnknown* control) {
  qxcom::ComPtr<IQXWindowControl> host;
  if (control) control->QueryInterface(IID_IQXWindowControl, host.put_void());
  return host;
}

// The widget stays the control's property; callers may set it up but must not delete it.
QWidget* WidgetOf(IQXWindowControl* host) {
  void* widget = nullptr;
  if (host && SUCCEEDED(host->GetWidget(&widget))) return static_cast<QWidget*>(widget);
  return nullptr;
}

}  // namespace

// Creates both controls, parents them here and connects their events. The black palette fills
// whatever area the controls leave uncovered, as when a small video is centred.
CVFPlayerWP::CVFPlayerWP(QWidget* owner) : QWidget(owner) {
  setObjectName("CVFPlayerWP");
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  QX_CHECK(qxcom::CreateInstance(CLSID_CVideoFilePlayerCtrl, &player_));
  QX_CHECK(qxcom::CreateInstance(CLSID_CImageView3, &view_));
  playerHost_ = HostOf(player_.get());
  viewHost_ = HostOf(view_.get());
  if (playerHost_) {
    playerHost_->SetParent(this);
    // The player's widget takes no keyboard focus, so clicking on the video does not pull focus
    // from the control that has it.
    if (QWidget* w = WidgetOf(playerHost_.get())) w->setFocusPolicy(Qt::NoFocus);
    playerHost_->SetVisible(VARIANT_TRUE);
  }
  if (view_) {
    QX_CHECK(view_->put_formatWindowStyle(QX_VIEW_FLAT));
    QX_CHECK(view_->put_formatBackColor1(0x000000));
    QX_CHECK(view_->put_formatBackColor2(0x00FFFF));
    QX_CHECK(view_->put_formatShowBorder(VARIANT_FALSE));
  }
  if (viewHost_) {
    viewHost_->SetParent(this);
    viewHost_->SetVisible(VARIANT_TRUE);
    viewHost_->SetZOrder(QX_ZORDER_BACK);
    // eventFilter only acts on this widget's mouse events; without the filter neither the press
    // position nor the pointer confinement would work.
    if (QWidget* w = WidgetOf(viewHost_.get())) w->installEventFilter(this);
  }
  // The view's mouse-up goes through this replaceable callback. The end of a drag calls
  // ViewMouseUp directly instead, so the drag state is cleared even when another handler has been
  // put here.
  OnViewMouseUp = [this] { ViewMouseUp(); };
  if (player_) {
    // The sink's lambda captures this, so the sink must be disconnected before the panel goes; the
    // destructor does that and releases the reference held here.
    playerSink_ = new qxcom::EventSink(DIID__IVideoFilePlayerCtrlEvents, [this](DISPID id, const std::vector<VARIANT*>&) {
      if (id == kPlayerOnPlayStop && onPlayStop_) onPlayStop_();
    });
    playerSink_->Connect(player_.get());
  }
  if (view_) {
    viewSink_ = new qxcom::EventSink(DIID__IImageView3Events, [this](DISPID id, const std::vector<VARIANT*>& a) {
      // A track event carries the type and four coordinates, read straight from the variants as a
      // long and doubles, so a shorter argument list is ignored.
      if (id == kImageViewOnTrackRectangle && a.size() >= 5)
        TrackRectangle(a[0]->lVal, a[1]->dblVal, a[2]->dblVal, a[3]->dblVal, a[4]->dblVal);
      else if (id == kImageViewOnMouseUp && OnViewMouseUp)
        OnViewMouseUp();
    });
    viewSink_->Connect(view_.get());
  }
}

// Sinks are disconnected before anything else is torn down, so that closing the file below cannot
// send an event into a half-destroyed panel.
CVFPlayerWP::~CVFPlayerWP() {
  for (qxcom::EventSink* sink : {playerSink_, viewSink_}) {
    if (!sink) continue;
    sink->Disconnect();
    sink->Release();
  }
  onPlayStop_ = nullptr;
  OnViewMouseUp = nullptr;
  // The controls' widgets are theirs: released here, before Qt would delete them as children.
  playerHost_.Reset();
  viewHost_.Reset();
  if (player_) player_->CloseFile();
  player_.Reset();
  view_.Reset();
  logoFrame_.Reset();
  currentFrame_.Reset();
  painter_.Reset();
  reader_.Reset();
}

QWidget* CVFPlayerWP::PlayerWidget() const { return WidgetOf(playerHost_.get()); }
QWidget* CVFPlayerWP::ViewWidget() const { return WidgetOf(viewHost_.get()); }

// Gives -1 when there is no player or the query fails, a value that none of the waits in this code
// accept as reached.
long CVFPlayerWP::PlayState() const {
  LONG state = -1;
  if (!player_ || FAILED(QX_CHECK(player_->get_PlayState(&state)))) return -1;
  return state;
}

// A failed player also ends the wait, since it would not reach the wanted state any more. The end
// of a wait is therefore no proof of that state; Stop asks PlayState again for this reason.
bool CVFPlayerWP::WaitForState(const std::function<bool(long)>& done) {
  return WaitUntil(
      [&] {
        const long s = PlayState();
        return done(s) || s == QX_PLAYER_FAILED;
      },
      kStateWaitMs);
}

void CVFPlayerWP::ViewToFront(bool front) {
  if (viewHost_) viewHost_->SetZOrder(front ? QX_ZORDER_FRONT : QX_ZORDER_BACK);
}

// ---- Playback -------------------------------------------------------------------------------------
void CVFPlayerWP::Play() {
  ClearFlags();
  // Only a plain S_OK counts as playing; another success code leaves playing_ false. PanelResize
  // relies on this flag to keep the player in front.
  if (player_ && hasFile_) playing_ = player_->Play() == S_OK;
  ViewToFront(false);
}

// Pauses and rewinds rather than closing, so the file stays ready for the next Play. Both paused
// and stopped end the wait, because a player that was never started stays stopped when paused.
void CVFPlayerWP::Stop() {
  ClearFlags();
  if (player_ && hasFile_) {
    player_->Pause();
    WaitForState([](long s) { return s == QX_PLAYER_PAUSED || s == QX_PLAYER_STOPPED; });
    player_->Seek(0);
    if (PlayState() == QX_PLAYER_STOPPED) {
      // Never started: one start and pause make the still picture exist.
      player_->Play();
      QCoreApplication::processEvents();
      player_->Pause();
      WaitForState([](long s) { return s == QX_PLAYER_PAUSED; });
      // The short start may have moved the position, so the player is rewound a second time.
      player_->Seek(0);
    }
  }
  atStart_ = true;
}

// With showFrame the view comes to the front with a still read at the player's position; without
// it the z-order stays as it was.
void CVFPlayerWP::Pause(bool showFrame) {
  ClearFlags();
  if (player_ && hasFile_) {
    if (PlayState() != QX_PLAYER_PAUSED) {
      player_->Pause();
      WaitForState([](long s) { return s == QX_PLAYER_PAUSED; });
    }
    if (showFrame) {
      // UpdateFrame reads only when currentFrame_ is empty, so the old picture has to be dropped
      // to get the one at the pause position.
      currentFrame_.Reset();
      UpdateFrame(true);
      ViewToFront(true);
    }
  }
  paused_ = true;
}

void CVFPlayerWP::CloseFile() {
  ClearFlags();
  if (player_ && hasFile_) player_->CloseFile();
  currentFrame_.Reset();
  hasFile_ = false;
}

double CVFPlayerWP::GetPosition() {
  double v = 0;
  if (!player_ || FAILED(QX_CHECK(player_->get_Position(&v)))) return 0;
  return v;
}

double CVFPlayerWP::GetLength() {
  double v = 0;
  if (!player_ || FAILED(QX_CHECK(player_->get_Length(&v)))) return 0;
  return v;
}

// When the source cannot seek, the player stays where it is and the reader simply delivers its
// next picture.
void CVFPlayerWP::SeekTo(double ms) {
  if (!player_) return;
  if (canSeek_) player_->Seek(ms);
  currentFrame_.Reset();
  // The still picture is read at the new place, paused or not: reading on without a seek
  // would show the picture after the last one read instead of the one sought.
  UpdateFrame(true);
}

// Replaces the source and brings everything derived from it up to date: seekability, video size,
// layout, pixel aspect, first still and crop rectangle. The order matters, since the layout needs
// the video size and the coordinate mapping needs the picture already fitted in the view.
void CVFPlayerWP::SetSource(IUnknown* reader) {
  if (!player_) return;
  VARIANT_BOOL accepted = VARIANT_FALSE;
  player_->SetVideoFileTemplate(reader, &accepted);
  hasFile_ = accepted != VARIANT_FALSE;
  reader_.Reset();
  if (reader) reader->QueryInterface(IID_IVideoFile3, reader_.put_void());
  canSeek_ = false;
  VARIANT_BOOL seek = VARIANT_FALSE;
  if (reader_ && SUCCEEDED(QX_CHECK(reader_->get_SeekEnabled(&seek)))) canSeek_ = seek != VARIANT_FALSE;
  LONG type = 0;
  // Windows Media files need a second test: they count as seekable only if the inner interface
  // reports an index. If that interface is missing or the query fails, canSeek_ ends up false.
  if (canSeek_ && reader_ && SUCCEEDED(QX_CHECK(reader_->get_VideoFileType(&type))) && type == QX_FILE_WINDOWS_MEDIA) {
    qxcom::ComPtr<IUnknown> inner;
    qxcom::ComPtr<IWMVFile3> wmv;
    if (SUCCEEDED(reader_->GetInternalInterface(inner.put())) && inner)
      inner->QueryInterface(IID_IWMVFile3, wmv.put_void());
    VARIANT_BOOL indexed = VARIANT_FALSE;
    canSeek_ = wmv && SUCCEEDED(QX_CHECK(wmv->get_IndexingEnabled(&indexed))) && indexed == VARIANT_TRUE;
  }
  // A player that accepted the file is expected to settle in the paused state; the size is asked
  // for after that.
  if (hasFile_) WaitForState([](long s) { return s == QX_PLAYER_PAUSED; });
  LONG w = 0, h = 0;
  QX_CHECK(player_->get_VideoWidth(&w));
  QX_CHECK(player_->get_VideoHeight(&h));
  videoWidth_ = w;
  videoHeight_ = h;
  // SetLayoutMode returns at once when the mode is unchanged. Setting the opposite value first
  // forces it to place the controls again for the new video size.
  if (layoutMode_ == 1) {
    layoutMode_ = -1;
    SetLayoutMode(1);
  } else {
    layoutMode_ = 1;
    SetLayoutMode(-1);
  }
  if (view_) {
    view_->EndTrack();
    QX_CHECK(view_->put_viewAspect(GetPixelAspect()));
  }
  currentFrame_.Reset();
  UpdateFrame(true);
  ViewToFront(true);
  double x1 = 0, y1 = 0, x2 = videoWidth_, y2 = videoHeight_;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (view_) view_->TransformCoordToControl(&x1, &y1, &ok);
  // The second corner reuses ok, so a failure at either corner leaves it false and imageRect_
  // becomes empty.
  if (view_ && ok) view_->TransformCoordToControl(&x2, &y2, &ok);
  imageRect_ = ok ? vcl::Rect(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2))
                  : vcl::TRect{};
  // A rectangle from the previous source may not fit the new size, so an active crop starts over
  // with the default one.
  if (cropping_) BeginCropDefault();
  atStart_ = paused_ = true;
}

// Gives the aspect ratio to force on the view, or -1 when there is none to apply. A 720 by 576
// format with aspect 16 by 9 gives 16 / 9, about 1.78; a 640 by 480 format whose aspect is also
// stated as 640 by 480 gives -1.
double CVFPlayerWP::GetPixelAspect() {
  if (!player_ || !hasFile_ || !reader_) return -1.0;
  qxcom::ComPtr<IUnknown> unknown;
  qxcom::ComPtr<IQXVideoFormat> format;
  if (FAILED(QX_CHECK(reader_->get_videoFormat(unknown.put()))) || !unknown) return -1.0;
  unknown->QueryInterface(IID_IQXVideoFormat, format.put_void());
  if (!format) return -1.0;
  LONG w = 0, h = 0, ax = 0, ay = 0;
  QX_CHECK(format->get_Width(&w));
  QX_CHECK(format->get_Height(&h));
  QX_CHECK(format->get_AspectRatioX(&ax));
  QX_CHECK(format->get_AspectRatioY(&ay));
  if (w != ax && h != ay && ay != 0) return static_cast<double>(ax) / ay;
  return -1.0;
}

// ---- The still picture ------------------------------------------------------------------------------
void CVFPlayerWP::UpdateFrame(bool seekFirst) {
  if (!player_ || !hasFile_ || !reader_) return;
  if (!currentFrame_) {
    if (seekFirst && canSeek_) {
      double t = GetPosition();
      double duration = 0;
      QX_CHECK(reader_->get_videoDuration(&duration));
      // A position outside the reader's duration falls back to the start of the video.
      if (t < 0 || t > duration) t = 0;
      reader_->Seek(t);
    }
    reader_->ReadVideo(currentFrame_.put());
  }
  if (logoVisible_ && logoFrame_ && currentFrame_ && painter_) {
    qxcom::ComPtr<IQXMediaData> media;
    qxcom::ComPtr<IQXMediaData> copy;
    qxcom::ComPtr<IQXUncompressedVideoFrame> target;
    // The logo is painted on a duplicate so that currentFrame_ keeps the bare picture. If the
    // duplicate cannot be made, the frame is shown without the logo.
    currentFrame_->QueryInterface(IID_IQXMediaData, media.put_void());
    if (media && SUCCEEDED(media->CreateDuplicate(2, copy.put())) && copy)
      copy->QueryInterface(IID_IQXUncompressedVideoFrame, target.put_void());
    if (target) {
      painter_->DrawMasked(target.get(), logoX_, logoY_, logoFrame_.get(), logoMask_.get());
      ShowFrame(target.get());
      return;
    }
  }
  ShowFrame(currentFrame_.get());
}

void CVFPlayerWP::ShowFrame(IUnknown* frame) {
  // A null frame, as after a failed read, leaves the last picture standing.
  if (!view_ || !frame) return;
  view_->SetMediaData(frame);
  view_->ZoomToFit();
}

// Shows a picture at a given time without moving the player or touching currentFrame_, and without
// the logo. A negative time empties the view; 0 is a valid time and shows the first picture.
void CVFPlayerWP::ShowFrameAt(double ms) {
  if (!player_ || !hasFile_) return;
  // Ends the view's crop tracking, so no rectangle lies over this picture.
  if (view_) view_->EndTrack();
  if (ms >= 0) {
    if (reader_) {
      if (canSeek_) reader_->Seek(ms);
      qxcom::ComPtr<IUnknown> frame;
      reader_->ReadVideo(frame.put());
      ShowFrame(frame.get());
    }
  } else if (view_) {
    view_->SetMediaData(nullptr);
    view_->ZoomToFit();
  }
  ViewToFront(true);
}

// ---- Logo ------------------------------------------------------------------------------------------
void CVFPlayerWP::SetLogoFrame(IQXUncompressedVideoFrame* frame) {
  if (!painter_) QX_CHECK(qxcom::CreateInstance(CLSID_CQXVideoFramePainter, &painter_));
  // Attach takes over the caller's reference instead of adding one, so the caller must not release
  // the frame afterwards.
  logoFrame_ = qxcom::ComPtr<IQXUncompressedVideoFrame>::Attach(frame);
  // The converter keys the logo's key colour out: the preview shows the video through it too.
  logoMask_ = logo::KeyMask(logoFrame_.get(), logo::kLogoColourKey);
  currentFrame_.Reset();
  UpdateFrame(true);
}

void CVFPlayerWP::SetLogoPosition(int x, int y) {
  logoX_ = x;
  logoY_ = y;
  currentFrame_.Reset();
  UpdateFrame(true);
}

void CVFPlayerWP::SetLogo(IQXUncompressedVideoFrame* frame, int x, int y) {
  // The position is stored first, so the single redraw in SetLogoFrame already uses both the new
  // place and the new frame.
  logoX_ = x;
  logoY_ = y;
  SetLogoFrame(frame);
}

void CVFPlayerWP::SetLogoVisible(bool on) {
  logoVisible_ = on;
  currentFrame_.Reset();
  UpdateFrame(true);
}

// ---- Crop rectangle ---------------------------------------------------------------------------------
void CVFPlayerWP::BeginCropDefault() {
  // Leaves a tenth free on each side: a 640 by 480 video starts with 64,48 to 576,432.
  BeginCrop(0.1 * videoWidth_, 0.1 * videoHeight_, 0.9 * videoWidth_, 0.9 * videoHeight_);
}

void CVFPlayerWP::BeginCrop(double x1, double y1, double x2, double y2) {
  if (view_) QX_CHECK(view_->put_formatBackColor1(0x808080));
  cropping_ = true;
  if (view_) view_->BeginTrackRectangle(x1, y1, x2, y2);
  // Stores the rectangle at once, so GetCropRect is right before the user drags anything. The set
  // type runs none of the drag branches and calls no crop callback.
  TrackRectangle(QX_TRACK_SET, x1, y1, x2, y2);
}

// The crop values stay stored, so GetCropRect still returns the last rectangle after cropping has
// ended.
void CVFPlayerWP::EndCrop() {
  if (view_) QX_CHECK(view_->put_formatBackColor1(0x000000));
  cropping_ = false;
  if (view_) view_->EndTrack();
}

vcl::TRect CVFPlayerWP::GetCropRect() const {
  return vcl::Rect(TruncatedWhole<int>(cropLeft_), TruncatedWhole<int>(cropTop_), TruncatedWhole<int>(cropRight_),
                   TruncatedWhole<int>(cropBottom_));
}

// Hands out the stored doubles without the whole-number conversion of GetCropRect. All four
// pointers must be valid.
void CVFPlayerWP::GetCropValues(double* left, double* top, double* right, double* bottom) const {
  *left = cropLeft_;
  *top = cropTop_;
  *right = cropRight_;
  *bottom = cropBottom_;
}

void CVFPlayerWP::ShowTrackHint(const QString& text) {
  trackHint_ = text;
  if (viewHost_) viewHost_->SetHint(qxcom::Bstr::FromUtf8(text.toStdString()).get());
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(QCursor::pos(), text, ViewWidget());
}

// Maps the video's corners into the view's coordinates. The result is empty without a view, a
// video size or a successful mapping, and callers test for that; normalizing guarantees left <=
// right and top <= bottom.
QRectF CVFPlayerWP::PictureBounds() const {
  if (!view_ || videoWidth_ <= 0 || videoHeight_ <= 0) return {};
  double x1 = 0, y1 = 0, x2 = videoWidth_, y2 = videoHeight_;
  VARIANT_BOOL ok1 = VARIANT_FALSE, ok2 = VARIANT_FALSE;
  view_->TransformCoordToControl(&x1, &y1, &ok1);
  view_->TransformCoordToControl(&x2, &y2, &ok2);
  if (!ok1 || !ok2) return {};
  return QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
}

// The desktop gives a program no pointer confinement of its own: while the rectangle is dragged,
// a move that leaves the confinement puts the pointer back on its edge and reaches the view
// there. The confinement is the picture, narrowed so that each side the drag moves (all four
// for a move of the whole rectangle, else those within the view's grip of the press) stays on
// the picture.
void CVFPlayerWP::ConfineCursor(QPointF grab, bool moving) {
  // Cleared first, so each early return below leaves the pointer free.
  confined_ = false;
  const QRectF picture = PictureBounds();
  QWidget* view = ViewWidget();
  if (!view || picture.width() <= 0 || picture.height() <= 0 || !view->rect().contains(grab.toPoint())) return;
  imageRect_ = vcl::Rect(static_cast<int>(picture.left()), static_cast<int>(picture.top()),
                         static_cast<int>(picture.right()), static_cast<int>(picture.bottom()));
  double l = cropLeft_, t = cropTop_, r = cropRight_, b = cropBottom_;
  VARIANT_BOOL ok1 = VARIANT_FALSE, ok2 = VARIANT_FALSE;
  view_->TransformCoordToControl(&l, &t, &ok1);
  view_->TransformCoordToControl(&r, &b, &ok2);
  double left = picture.left(), top = picture.top(), right = picture.right(), bottom = picture.bottom();
  if (ok1 && ok2) {
    constexpr double kGrip = 5;  // the view's reach for an edge
    const QRectF rect = QRectF(QPointF(l, t), QPointF(r, b)).normalized();
    const bool all = moving;
    const bool leftSide = all || std::abs(grab.x() - rect.left()) <= kGrip;
    // In a rectangle narrower than the grip both sides can be in reach of the press; the left one
    // then wins, as the top one does below.
    const bool rightSide = all || (!leftSide && std::abs(grab.x() - rect.right()) <= kGrip);
    const bool topSide = all || std::abs(grab.y() - rect.top()) <= kGrip;
    const bool bottomSide = all || (!topSide && std::abs(grab.y() - rect.bottom()) <= kGrip);
    double nl = left, nr = right, nt = top, nb = bottom;
    // The limits keep the distance between press and side. With a picture from 0 to 400 and a
    // rectangle from 100 to 300 moved as a whole from x = 150, nl is 50 and nr is 400 - 150 = 250:
    // at those pointer positions the rectangle's sides just touch 0 and 400.
    if (leftSide) nl = std::max(nl, picture.left() + (grab.x() - rect.left()));
    if (rightSide) nr = std::min(nr, picture.right() - (rect.right() - grab.x()));
    if (topSide) nt = std::max(nt, picture.top() + (grab.y() - rect.top()));
    if (bottomSide) nb = std::min(nb, picture.bottom() - (rect.bottom() - grab.y()));
    // A rectangle that already reaches past the picture keeps the picture's bounds alone.
    if (nl <= nr) left = nl, right = nr;
    if (nt <= nb) top = nt, bottom = nb;
  }
  confinement_ = QRectF(QPointF(left, top), QPointF(right, bottom));
  confined_ = true;
}

void CVFPlayerWP::ReleaseCursor() { confined_ = false; }

bool CVFPlayerWP::eventFilter(QObject* watched, QEvent* event) {
  QWidget* view = ViewWidget();
  if (watched != view || !view) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(event);
    // The press position is kept because the pointer may already have moved on when the view
    // reports the start of the drag.
    pressedAt_ = m->position();
    pressed_ = true;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    pressed_ = false;
  } else if (event->type() == QEvent::MouseMove && confined_) {
    auto* m = static_cast<QMouseEvent*>(event);
    const QPointF at = m->position();
    // std::clamp needs its lower bound not above the upper one; ConfineCursor guarantees this by
    // using narrowed limits only when they do not cross.
    const QPointF held(std::clamp(at.x(), confinement_.left(), confinement_.right()),
                       std::clamp(at.y(), confinement_.top(), confinement_.bottom()));
    if (held != at) {
      const QPoint global = view->mapToGlobal(held.toPoint());
      if (QCursor::pos() != global) QCursor::setPos(global);
      // The view gets a replacement move at the held position and the original is swallowed. The
      // replacement passes through this filter too, but it already lies inside the confinement, so
      // it goes on to the view and does not loop.
      QMouseEvent inside(QEvent::MouseMove, held, view->mapToGlobal(held), m->button(), m->buttons(), m->modifiers());
      QCoreApplication::sendEvent(view, &inside);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Takes each change of the crop rectangle, from the view's events and from BeginCrop. Until the
// new values are stored near the end, the crop fields still hold the previous rectangle, and the
// hint relies on comparing the two.
void CVFPlayerWP::TrackRectangle(long type, double x1, double y1, double x2, double y2) {
  auto n = [](double v) { return QString::number(TruncatedWhole<int64_t>(v)); };
  if (type == QX_TRACK_BEGIN) {
    trackHint_.clear();
    if (viewHost_) viewHost_->SetHint(qxcom::Bstr(u"").get());
    QWidget* view = ViewWidget();
    if (view && view_) {
      const QPointF cursor = pressed_ ? pressedAt_ : QPointF(view->mapFromGlobal(QCursor::pos()));
      double rx = cropRight_, ty = cropTop_, lx = cropLeft_, by = cropBottom_;
      VARIANT_BOOL ok1 = VARIANT_FALSE, ok2 = VARIANT_FALSE;
      view_->TransformCoordToControl(&rx, &ty, &ok1);
      view_->TransformCoordToControl(&lx, &by, &ok2);
      auto near = [&](double x, double y) { return std::abs(cursor.x() - x) < 5 && std::abs(cursor.y() - y) < 5; };
      // Only these two corners need a flag. The comparisons further down would report top left for
      // a changed x1 and bottom right for a changed x2, which is wrong for a drag at the bottom
      // left or top right.
      if (ok1 && near(rx, ty))
        draggingTopRight_ = true;
      else if (ok2 && near(lx, by))
        draggingBottomLeft_ = true;
    }
    moving_ = false;
    if (view) {
      LONG shown = 0;
      // The view shows the size-all cursor when the whole rectangle is grabbed, which is the only
      // sign here that tells a move from a resize.
      const bool whole = viewHost_ && SUCCEEDED(viewHost_->GetShownCursor(&shown)) && shown == QX_CURSOR_SIZE_ALL;
      ConfineCursor(pressed_ ? pressedAt_ : QPointF(view->mapFromGlobal(QCursor::pos())), whole);
    }
  } else if (type == QX_TRACK_DRAGGING) {
    LONG cursor = 0;
    // Once set, this holds until the drag ends, even if a later event shows another cursor.
    if (viewHost_ && SUCCEEDED(viewHost_->GetShownCursor(&cursor)) && cursor == QX_CURSOR_SIZE_ALL) moving_ = true;
    // The hint names the corner that belongs to the changed side. If the right side of 64,48 to
    // 576,432 is dragged to 500, x2 differs and the hint reads 500,432. With nothing changed it
    // stays empty and the earlier hint remains.
    QString hint;
    if (moving_) {
      hint = "(" + n(x1) + "," + n(y1) + ") ; (" + n(x2) + "," + n(y2) + ")";
    } else if (draggingBottomLeft_) {
      hint = n(x1) + "," + n(y2);
    } else if (draggingTopRight_) {
      hint = n(x2) + "," + n(y1);
    } else if (x1 != cropLeft_) {
      hint = n(x1) + "," + n(y1);
    } else if (x2 != cropRight_) {
      hint = n(x2) + "," + n(y2);
    } else if (y1 != cropTop_) {
      hint = n(x1) + "," + n(y1);
    } else if (y2 != cropBottom_) {
      hint = n(x2) + "," + n(y2);
    }
    if (!hint.isEmpty()) ShowTrackHint(hint);
  }
  cropLeft_ = x1;
  cropTop_ = y1;
  cropRight_ = x2;
  cropBottom_ = y2;
  if (type == QX_TRACK_END) {
    // ViewMouseUp clears moving_, so the kind of drag is saved first. The callback runs after the
    // new rectangle is stored and can read it with GetCropRect.
    const bool moved = moving_;
    ViewMouseUp();
    if (moved ? OnCropMoved : OnCropResized) (moved ? OnCropMoved : OnCropResized)(this);
  }
}

// Ends the drag state: frees the pointer, hides the hint and clears the flags. It may run twice
// for one drag, from the track end and from the mouse-up event, which does no harm.
void CVFPlayerWP::ViewMouseUp() {
  ReleaseCursor();
  moving_ = false;
  ShowTrackHint(QString());
  draggingBottomLeft_ = draggingTopRight_ = false;
}

// ---- Layout -----------------------------------------------------------------------------------------
void CVFPlayerWP::Place(IQXWindowControl* host, int x, int y, int w, int h) {
  // Sizes below zero are raised to 0 before they reach the control.
  if (host) host->SetBounds(x, y, std::max(0, w), std::max(0, h));
}

// Mode 1 shows the video at its own size, centred; other values let both controls fill the panel.
// aligned_ is true while they fill it.
void CVFPlayerWP::SetLayoutMode(int mode) {
  if (mode == layoutMode_) return;
  layoutMode_ = mode;
  if (!player_) return;
  if (mode == 1) {
    aligned_ = false;
    int x = 0, w = width(), y = 0, h = height();
    // Each direction is handled separately. A 640 wide video in an 800 wide panel gets x = 400 -
    // 320 = 80 and w = 640; a video wider than the panel gets x = 0 and the panel's width.
    if (width() > videoWidth_) {
      x = static_cast<int>(std::trunc(width() / 2.0 - videoWidth_ / 2.0));
      w = videoWidth_;
    }
    if (height() > videoHeight_) {
      y = static_cast<int>(std::trunc(height() / 2.0 - videoHeight_ / 2.0));
      h = videoHeight_;
    }
    Place(playerHost_.get(), x, y, w, h);
    if (playerHost_) playerHost_->SetVisible(VARIANT_TRUE);
    Place(viewHost_.get(), x, y, w, h);
  } else {
    aligned_ = true;
    Place(playerHost_.get(), 0, 0, width(), height());
    Place(viewHost_.get(), 0, 0, width(), height());
  }
  PanelResize();
}

// Switches between centred and filled. Centring needs mode 1 and a video smaller than the panel in
// both directions; if one direction does not fit, the controls fill the panel.
void CVFPlayerWP::PanelResize() {
  if (!player_) return;
  if (layoutMode_ == 1 && videoWidth_ < width() && videoHeight_ < height()) {
    if (aligned_) {
      aligned_ = false;
      const int x = static_cast<int>(std::trunc(width() / 2.0 - videoWidth_ / 2.0));
      const int y = static_cast<int>(std::trunc(height() / 2.0 - videoHeight_ / 2.0));
      Place(playerHost_.get(), x, y, videoWidth_, videoHeight_);
      if (playerHost_) playerHost_->SetVisible(VARIANT_TRUE);
      // The view is placed slightly larger than the player: for 640 by 480 in 800 by 600 the
      // player gets 80,60 with 640 by 480 and the view 80,59 with 641 by 482.
      Place(viewHost_.get(), x, y - 1, videoWidth_ + 1, videoHeight_ + 2);
    }
  } else if (!aligned_) {
    aligned_ = true;
    Place(playerHost_.get(), 0, 0, width(), height());
    Place(viewHost_.get(), 0, 0, width(), height());
  }
  // During playback the still view must stay behind, or it would cover the running video.
  if (playing_) ViewToFront(false);
}

void CVFPlayerWP::resizeEvent(QResizeEvent*) {
  // Controls that fill the panel follow its new size first; PanelResize then checks whether that
  // arrangement still applies.
  if (aligned_) {
    Place(playerHost_.get(), 0, 0, width(), height());
    Place(viewHost_.get(), 0, 0, width(), height());
  }
  PanelResize();
}

}  // namespace orb
