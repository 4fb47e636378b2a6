/*
 * Drives a small video preview: a video panel above a trim bar, a play button and a time label.
 * SetSource resets the bar and hands the reader to the panel, which is created on first need, so
 * most methods accept that there is none yet. During playback a timer copies the panel's position
 * to the bar and label; during a drag the bar's Tag turns the flow round and the bar seeks the
 * panel. Crop changes and preview clicks pass through a short timer before they reach the owner's
 * handlers. A conversion overlay can cover the controls, and hiding it puts back the panel's
 * handler, crop and position.
 */
#include "player_frame.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QToolTip>

#include "qxcom/oleauto.h"
#include "source_texts.h"
#include "video_file.h"
#include "whole_numbers.h"

namespace orb {

namespace {
// Value of tbPlayTime's Tag while the user drags the handle. The start of a drag sets it, the
// mouse release clears it, and tbPlayTimeChange seeks only while it is set.
constexpr int kDragTag = -255;
// Indexes into ilPlayback; they must match the order in which DrawPlaybackImages adds its
// pictures: 0 square, 1 two bars, 2 triangle.
constexpr int kPlayImage = 2, kPauseImage = 1;

// The bar counts in 32 bits while durations have 64: 3,000,000,000 becomes 2,147,483,647 instead
// of wrapping to a negative maximum.
int32_t ClampToBar(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t WholeBarValue(double v) { return TruncatedWhole<int32_t>(v); }
}  // namespace

// Rebuilds the whole list in one colour. Clearing first keeps the indexes at 0 to 2 when it is
// called again for another skin.
void DrawPlaybackImages(vcl::TImageList& list, vcl::TColor colour) {
  list.Clear();
  for (int kind = 0; kind < 3; ++kind) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(vcl::ToQColor(colour));
    if (kind == 0) {
      p.drawRect(QRectF(3, 3, 10, 10));
    } else if (kind == 1) {
      p.drawRect(QRectF(3, 2, 4, 12));
      p.drawRect(QRectF(9, 2, 4, 12));
    } else {
      const QPointF triangle[] = {{4, 2}, {14, 8}, {4, 14}};
      p.drawPolygon(triangle, 3);
    }
    // Painting has to end before the image is handed over, so that no painter is still active on
    // it.
    p.end();
    list.Add(image);
  }
}

TSimplePlayerFrame::TSimplePlayerFrame(QWidget* parent) : QWidget(parent), ilPlayback(16, 16) {
  setObjectName("SimplePlayerFrame");
  resize(292, 262);
  pnlVideoPlayer = new skin::TspSkinPanel(this);
  pnlVideoPlayer->setObjectName("pnlVideoPlayer");
  pnlVideoPlayer->SetAlign(vcl::TAlign::alClient);
  pnlVideoPlayer->BorderStyle = skin::TBevelStyle::bvFrame;
  pnlVideoPlayer->SetBounds(0, 0, width(), height());

  tbPlayTime = new TOrbMultyTrim(pnlVideoPlayer);
  tbPlayTime->setObjectName("tbPlayTime");
  tbPlayTime->SetSkinDataName(QStringLiteral("OrbMultyTrim"));
  tbPlayTime->SetMaxValue(1000);
  tbPlayTime->MouseSupport = true;
  // The trim selection's two handles are drawn, so that the hint's "two handles" can be seen.
  tbPlayTime->SetShowBoundaryThumb(true);
  tbPlayTime->SetBounds(59, 220, 225, 22);
  // Construction: no jump on a click, and the bar 4 pixels further left.
  tbPlayTime->JumpWhenClick = false;
  // 59 - 4 = 55, the same left edge that SetGlobalSkin gives the bar.
  tbPlayTime->move(tbPlayTime->x() - 4, tbPlayTime->y());
  HookBarChange(true);
  tbPlayTime->OnStartDragButton = [this](vcl::TObject*) { tbPlayTimeStartDragButton(); };
  tbPlayTime->OnMouseUp = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
    tbPlayTimeMouseUp();
  };
  tbPlayTime->OnChangingSelection = [this](vcl::TObject*, int index, TOrbTLSelChanging kind, int32_t s, int32_t e,
                                           int32_t, int32_t, bool& allow) {
    tbPlayTimeChangingSelection(index, kind, s, e, allow);
  };
  tbPlayTime->OnChangeSelection = [this](vcl::TObject*, int index) { tbPlayTimeChangeSelection(index); };

  btnPlay = new skin::TspSkinButton(pnlVideoPlayer);
  btnPlay->setObjectName("btnPlay");
  btnPlay->Images = &ilPlayback;
  btnPlay->ImageIndex = kPlayImage;
  btnPlay->SetSkinDataName(QStringLiteral("button"));
  btnPlay->SetBounds(10, 223, 36, 30);
  btnPlay->OnClick = [this](vcl::TObject*) { btnPlayClick(); };
  // Whatever hands the button another skin (this frame, the main window's skinned form), its
  // glyphs take that skin's colour before it paints.
  btnPlay->installEventFilter(this);
  // The colour is remembered along with the drawing, so the paint filter redraws the glyphs only
  // when the skin's colour differs from it.
  glyphColour_ = PlaybackGlyphColour();
  DrawPlaybackImages(ilPlayback, glyphColour_);
  // The place the button is centred in whenever a skin changes its size; CenterInRect updates it
  // each time.
  PlayButtonRect = vcl::Bounds(btnPlay->x(), btnPlay->y(), btnPlay->width(), btnPlay->height());
  btnStop = new skin::TspSkinButton(pnlVideoPlayer);
  btnStop->setObjectName("btnStop");
  btnStop->hide();

  lblPlayTime = new skin::TspSkinStdLabel(pnlVideoPlayer);
  lblPlayTime->setObjectName("lblPlayTime");
  lblPlayTime->Alignment = skin::TAlignment::taRightJustify;
  lblPlayTime->SetBounds(130, 243, 154, 16);
  lblPlayTime->SetCaption(QStringLiteral("00:00 / 00:00"));

  PlayTimer.SetEnabled(false);
  PlayTimer.SetInterval(100);
  PlayTimer.OnTimer = [this](vcl::TObject*) { PlayTimerTimer(); };
  Timer1.SetEnabled(false);
  Timer1.SetInterval(10);
  Timer1.OnTimer = [this](vcl::TObject*) { Timer1Timer(); };
  SetControlsSkinData(&FrameSkinData);
}

// The child controls are deleted by QWidget's destructor, after this class's own members are gone.
// They therefore have to let go of FrameSkinData here, and the timers must stop before the panel
// they use is deleted.
TSimplePlayerFrame::~TSimplePlayerFrame() {
  PlayTimer.SetEnabled(false);
  Timer1.SetEnabled(false);
  DestroyPanel();
  SetControlsSkinData(nullptr);
}

void TSimplePlayerFrame::SetControlsSkinData(skin::TspSkinData* data) {
  tbPlayTime->SetSkinData(data);
  pnlVideoPlayer->SetSkinData(data);
  btnPlay->SetSkinData(data);
  btnStop->SetSkinData(data);
  lblPlayTime->SetSkinData(data);
}

// Detaching the handler lets code set the bar's value without running tbPlayTimeChange; each
// detach needs a matching attach.
void TSimplePlayerFrame::HookBarChange(bool on) {
  if (on)
    tbPlayTime->OnChange = [this](vcl::TObject*) { tbPlayTimeChange(); };
  else
    tbPlayTime->OnChange = nullptr;
}

// ---- The panel ------------------------------------------------------------------------------------
CVFPlayerWP* TSimplePlayerFrame::EnsurePanel() {
  // The panel is made once and reused for later sources until DestroyPanel deletes it.
  if (Panel) return Panel;
  Panel = new CVFPlayerWP(pnlVideoPlayer);
  Panel->SetOnPlayStop([this] { PlaybackEnded(); });
  Panel->OnCropResized = [this](vcl::TObject*) { CropResized(); };
  Panel->OnCropMoved = [this](vcl::TObject*) { CropMoved(); };
  Panel->setGeometry(2, 2, 288, 216);
  Panel->show();
  Panel->SetLayoutMode(-1);
  // Puts the video beneath its sibling controls, which were created earlier and would otherwise
  // lie under it.
  Panel->lower();
  lblPlayTime->SetCaption(QStringLiteral("00:00 / 00:00"));
  tbPlayTime->SetValue(0);
  return Panel;
}

void TSimplePlayerFrame::DestroyPanel() {
  if (!Panel) return;
  // These two handlers are dropped for good: a panel made later by EnsurePanel does not bring them
  // back, so an owner that goes on using the frame must set them again.
  OnPlay = nullptr;
  OnPause = nullptr;
  PlayTimer.SetEnabled(false);
  Panel->Stop();
  Panel->CloseFile();
  // The panel's callbacks capture this frame, so they are cut before the panel is deleted.
  Panel->OnCropResized = nullptr;
  Panel->OnCropMoved = nullptr;
  Panel->SetOnPlayStop(nullptr);
  delete Panel;
  Panel = nullptr;
}

// Loads a new source, or empties the preview for null. The bar's value, hint and selections are
// reset first, so nothing of the previous video's range survives in either case.
void TSimplePlayerFrame::SetSource(QXVideoFile* source) {
  tbPlayTime->SetHint(QString());
  QToolTip::hideText();
  tbPlayTime->SetMinValue(0);
  tbPlayTime->SetValue(0);
  tbPlayTime->Selections.Clear();
  if (!source) {
    DurationText = QStringLiteral("00:00");
    // Nothing to show: the preview is empty.
    if (Panel && Panel->View()) {
      Panel->View()->SetMediaData(nullptr);
      Panel->View()->ZoomToFit();
    }
  } else {
    const int64_t duration = source->GetDuration();
    tbPlayTime->SetMaxValue(ClampToBar(duration));
    DurationText = FormatTime(static_cast<double>(duration), false);
    const bool seekable = source->IsSeekEnabled();
    // Trimming needs both an index and seeking. Only then is the bar enabled, with one selection
    // over the whole length; otherwise it is disabled and its hint tells which of the two is
    // lacking, seeking being named first.
    if (source->IsIndexed() && seekable) {
      tbPlayTime->SetEnabled(true);
      if (TOrbMTSelection* selection = tbPlayTime->Selections.Insert(0))
        selection->SetPos(0, tbPlayTime->MaxValue());
      tbPlayTime->SetHint(NoSelectionHint);
    } else {
      tbPlayTime->SetHint(seekable ? NotIndexedHint : NotSeekableHint);
      tbPlayTime->SetEnabled(false);
    }
    if (EnsurePanel()) {
      qxcom::ComPtr<IVideoFile3> reader = source->GetReader();
      Panel->SetSource(reader.get());
      Panel->SeekTo(0);
    }
  }
  btnPlay->ImageIndex = kPlayImage;
  lblPlayTime->SetCaption(QStringLiteral("00:00 / ") + DurationText);
  UpdatePlayButton();
}

void TSimplePlayerFrame::StopPreview() {
  PlayTimer.SetEnabled(false);
  if (Panel) Panel->Stop();
  btnPlay->ImageIndex = kPlayImage;
  UpdatePlayButton();
}

// Closes the file but keeps the panel and its callbacks for the next source, unlike DestroyPanel.
void TSimplePlayerFrame::CloseSource() {
  if (!Panel) return;
  if (!Panel->AtStart()) Panel->Stop();
  Panel->CloseFile();
}

void TSimplePlayerFrame::BeginCrop() {
  if (Panel) Panel->BeginCropDefault();
}

void TSimplePlayerFrame::EndCrop() {
  if (Panel) Panel->EndCrop();
}

vcl::TRect TSimplePlayerFrame::GetCropRect() const { return Panel ? Panel->GetCropRect() : vcl::TRect{}; }

// Only selection 0 counts as the trim range. Without one, this gives 0 and GetSelectionEnd gives
// the bar's maximum, which together mean the whole video.
int TSimplePlayerFrame::GetSelectionStart() const {
  const TOrbMTSelection* s = tbPlayTime->Selections.GetSelection(0);
  return s ? s->Start : 0;
}

int TSimplePlayerFrame::GetSelectionEnd() const {
  const TOrbMTSelection* s = tbPlayTime->Selections.GetSelection(0);
  return s ? s->End : tbPlayTime->MaxValue();
}

void TSimplePlayerFrame::SetLogoVisible(bool on) {
  if (Panel) Panel->SetLogoVisible(on);
}

void TSimplePlayerFrame::SetLogo(IQXUncompressedVideoFrame* frame, vcl::TPoint position) {
  // Without a panel nobody else would take the frame, so its reference is released here; the
  // caller must not rely on that reference after the call.
  if (!Panel) {
    if (frame) frame->Release();
    return;
  }
  // A position counts only if both coordinates are 0 or more. With (-1, 5) a frame is set without
  // touching the position, and a null frame does nothing; with (10, 5) a null frame just moves the
  // present logo.
  if (position.X >= 0 && position.Y >= 0) {
    if (frame)
      Panel->SetLogo(frame, position.X, position.Y);
    else
      Panel->SetLogoPosition(position.X, position.Y);
  } else if (frame) {
    Panel->SetLogoFrame(frame);
  }
}

void TSimplePlayerFrame::ClearLogo() {
  if (Panel && Panel->LogoFrame()) Panel->SetLogoFrame(nullptr);
}

// ---- Playback ---------------------------------------------------------------------------------------
void TSimplePlayerFrame::UpdateTimeLabel() {
  const double position = Panel ? Panel->GetPosition() : 0;
  lblPlayTime->SetCaption(FormatTime(position, false) + " / " + DurationText);
}

// Toggles between playing and paused. The image index is set before UpdatePlayButton, which
// repaints the button but does not choose the glyph itself.
void TSimplePlayerFrame::btnPlayClick() {
  if (!Panel || !Panel->HasFile()) return;
  if (Panel->Playing()) {
    Panel->Pause(true);
    PlayTimer.SetEnabled(false);
    btnPlay->ImageIndex = kPlayImage;
    if (OnPause) OnPause(this);
  } else {
    Panel->Play();
    PlayTimer.SetEnabled(true);
    btnPlay->ImageIndex = kPauseImage;
    if (OnPlay) OnPlay(this);
  }
  UpdatePlayButton();
}

void TSimplePlayerFrame::PlayTimerTimer() {
  // The timer is off while a tick runs and is armed again at the end, so slow ticks cannot pile
  // up. Once the panel no longer plays, it simply stays off.
  PlayTimer.SetEnabled(false);
  if (!Panel || !Panel->Playing()) return;
  UpdateTimeLabel();
  // If setting the value raises the bar's change event, tbPlayTimeChange ignores it, as the drag
  // tag is not set; otherwise each tick would seek the video.
  tbPlayTime->SetValue(WholeBarValue(Panel->GetPosition()));
  PlayTimer.SetEnabled(true);
}

// Called by the panel when playback stops. The controls are rewound before OnPlaybackEnd runs, so
// the owner's handler finds the frame already in its idle state.
void TSimplePlayerFrame::PlaybackEnded() {
  PlayTimer.SetEnabled(false);
  if (Panel) {
    Panel->Stop();
    Panel->Pause(true);
  }
  btnPlay->ImageIndex = kPlayImage;
  tbPlayTime->SetValue(0);
  lblPlayTime->SetCaption(QStringLiteral("00:00 / ") + DurationText);
  UpdatePlayButton();
  if (OnPlaybackEnd) OnPlaybackEnd(this);
}

void TSimplePlayerFrame::tbPlayTimeStartDragButton() {
  if (!Panel || !Panel->HasFile()) return;
  // Remembered for the mouse release, which resumes playback only if it was running when the drag
  // began.
  WasPlaying = Panel->Playing();
  if (WasPlaying) {
    PlayTimer.SetEnabled(false);
    Panel->Pause(false);
  }
  tbPlayTime->Tag = kDragTag;
}

void TSimplePlayerFrame::tbPlayTimeChange() {
  if (tbPlayTime->Tag != kDragTag) return;
  // repaint() draws at once, so the handle follows the mouse even if the seek after it takes a
  // while.
  tbPlayTime->repaint();
  if (Panel) Panel->SeekTo(tbPlayTime->Value());
  UpdateTimeLabel();
}

void TSimplePlayerFrame::tbPlayTimeMouseUp() {
  // Without the drag tag WasPlaying may be left from an earlier drag, so a plain mouse release
  // neither seeks nor resumes.
  if (tbPlayTime->Tag == kDragTag && Panel) {
    Panel->SeekTo(tbPlayTime->Value());
    if (WasPlaying) {
      Panel->Play();
      PlayTimer.SetEnabled(true);
    }
  }
  tbPlayTime->Tag = 0;
}

// Runs while a selection is being changed. Moving either edge shows the video at that edge along
// with a live hint; for other kinds only the kind is recorded, for tbPlayTimeChangeSelection to
// read.
void TSimplePlayerFrame::tbPlayTimeChangingSelection(int, int kind, int start, int end, bool& allow) {
  bool sought = false;
  if (Panel && (kind == tlscStart || kind == tlscEnd)) {
    Panel->SeekTo(kind == tlscStart ? start : end);
    sought = true;
  }
  LastSelectionKind = kind;
  if (sought) {
    UpdateTimeLabel();
    // The end is widened to double before the subtraction, so the range is not computed in int. A
    // start of 2000 and an end of 5000 pass 3000 to FormatTime.
    barHint_ = StartLabel + FormatTime(start, true) + "\n" + EndLabel + FormatTime(end, true) + "\n" + RangeLabel +
               FormatTime(static_cast<double>(end) - start, true);
    tbPlayTime->SetHint(barHint_);
    QToolTip::showText(QCursor::pos(), barHint_, tbPlayTime);
  }
  update();
  allow = true;
}

void TSimplePlayerFrame::tbPlayTimeChangeSelection(int index) {
  const TOrbMTSelection* s = tbPlayTime->Selections.GetSelection(index);
  if (!s) return;
  // The bar's handle is moved to the edge just changed with its change handler detached, since the
  // video was already sought to that edge during the change.
  HookBarChange(false);
  if (LastSelectionKind == tlscStart)
    tbPlayTime->SetValue(s->Start);
  else if (LastSelectionKind == tlscEnd)
    tbPlayTime->SetValue(s->End);
  HookBarChange(true);
}

void TSimplePlayerFrame::UpdatePositionDisplay() {
  if (!Panel) return;
  tbPlayTime->SetValue(WholeBarValue(Panel->GetPosition()));
  UpdateTimeLabel();
}

// ---- Skins ------------------------------------------------------------------------------------------
vcl::TColor ButtonGlyphColour(const skin::TspSkinButton& button) {
  const skin::TspSkinData* data = button.SkinData();
  // A loaded skin supplies a colour readable on its button face; without skin data, or with empty
  // data, the widget palette's button text is used.
  if (data && !data->Empty()) return skin::ReadableTextColour(data->SkinColors, data->SkinColors.cBtnFace);
  return vcl::FromQColor(button.palette().color(QPalette::ButtonText));
}

vcl::TColor TSimplePlayerFrame::PlaybackGlyphColour() const { return ButtonGlyphColour(*btnPlay); }

bool TSimplePlayerFrame::eventFilter(QObject* watched, QEvent* event) {
  // Runs before the button handles its paint event, so the list already holds the right colour
  // when the glyph is drawn. The event is then passed on; swallowing it would leave the button
  // unpainted.
  if (watched == btnPlay && event->type() == QEvent::Paint) {
    const vcl::TColor colour = PlaybackGlyphColour();
    if (colour != glyphColour_) {
      glyphColour_ = colour;
      DrawPlaybackImages(ilPlayback, colour);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TSimplePlayerFrame::UpdatePlayButton() {
  const bool playing = IsPlaying();
  // In skin mode the skin draws the state itself, through a different element name for playing, so
  // the image list is detached. Otherwise the element stays the same and ImageIndex shows the
  // state.
  if (SkinMode) {
    btnPlay->Images = nullptr;
    btnPlay->SetSkinDataName(playing ? QStringLiteral("button_pause") : QStringLiteral("button"));
  } else {
    if (!btnPlay->Images) btnPlay->Images = &ilPlayback;
    btnPlay->SetSkinDataName(QStringLiteral("button"));
  }
  btnPlay->Repaint();
}

// Centres the control and then stores its new bounds in rect, so the next skin is centred on the
// same spot. In a rect at (10, 223) of 36 by 30, a 40 by 40 control gets dx = -2 and dy = -5 and
// lands at (8, 218).
void TSimplePlayerFrame::CenterInRect(QWidget* control, vcl::TRect& rect) {
  const int dx = (rect.Width() - control->width()) / 2;
  const int dy = (rect.Height() - control->height()) / 2;
  control->move(rect.Left + dx, rect.Top + dy);
  rect = vcl::Bounds(control->x(), control->y(), control->width(), control->height());
}

void TSimplePlayerFrame::SetTemplateSkin(const QString& path, bool skinMode) {
  SkinMode = skinMode;
  UpdatePlayButton();
  // The comparison is case-sensitive: a path ending in ".INI" is loaded as a compressed file.
  if (QFileInfo(path).suffix() == QLatin1String("ini") && path.endsWith(QLatin1String(".ini")))
    CompressedSkin.LoadFromIniFile(path);
  else
    CompressedSkin.LoadFromCompressedFile(path);
  FrameSkinData.LoadFromCompressedStoredSkin(&CompressedSkin);
  SetControlsSkinData(&FrameSkinData);
  // The width ends as it was; the two calls only put the bar through a resize under the newly
  // loaded skin.
  tbPlayTime->resize(tbPlayTime->width() - 1, tbPlayTime->height());
  tbPlayTime->resize(tbPlayTime->width() + 1, tbPlayTime->height());
  tbPlayTime->move(45, 226);
  CenterInRect(btnPlay, PlayButtonRect);
}

// Reads the given stored skin straight into FrameSkinData and leaves CompressedSkin alone. The bar
// goes back to its place from construction, as a template skin moves it to (45, 226).
void TSimplePlayerFrame::SetGlobalSkin(const skin::TspCompressedStoredSkin* stored) {
  SkinMode = false;
  UpdatePlayButton();
  FrameSkinData.LoadFromCompressedStoredSkin(stored);
  tbPlayTime->move(55, 220);
  CenterInRect(btnPlay, PlayButtonRect);
}

// ---- Deferred events ------------------------------------------------------------------------------
void TSimplePlayerFrame::CropResized() {
  // The panel's callback only notes what happened and arms the 10 ms timer, so OnCropChange runs
  // after the callback has returned. The Tag holds one event: a move that follows within that time
  // replaces the resize, and the owner hears just 2.
  Timer1.Tag = 1;
  Timer1.SetEnabled(true);
}

void TSimplePlayerFrame::CropMoved() {
  Timer1.Tag = 2;
  Timer1.SetEnabled(true);
}

void TSimplePlayerFrame::PreviewClicked() {
  Timer1.Tag = 3;
  Timer1.SetEnabled(true);
}

void TSimplePlayerFrame::Timer1Timer() {
  // The timer is stopped and the Tag cleared before any handler is called, so a handler may cause
  // a new event without having it wiped afterwards.
  Timer1.SetEnabled(false);
  const int tag = Timer1.Tag;
  Timer1.Tag = 0;
  if ((tag == 1 || tag == 2) && OnCropChange) OnCropChange(this, tag);
  if (tag == 3 && OnPreviewClick) OnPreviewClick(this, &Timer1);
}

// ---- Conversion overlay ----------------------------------------------------------------------------
namespace {
QLabel* BlackLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Without this a QLabel does not fill its background, and the black set below would not show.
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(p);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}
}  // namespace

// Builds the overlay from the panel's present geometry, so it needs a panel. A second call while
// it is shown does nothing, which also keeps the saved mouse handler from being overwritten by the
// overlay's own.
void TSimplePlayerFrame::ShowConversionPanel() {
  if (OverlayShown || !Panel) return;
  const QRect P = Panel->geometry();
  pnlText = BlackLabel(pnlVideoPlayer, "pnlText");
  // Covers the lowest 16 pixels of the video: for a panel at top 2 and 216 high, the strip starts
  // at 202.
  pnlText->setGeometry(P.left(), P.top() + P.height() - 16, P.width(), 16);
  pnlPreviewText = BlackLabel(pnlVideoPlayer, "pnlPreviewText");
  pnlPreviewText->setAlignment(Qt::AlignCenter);
  pnlPreviewText->setText(PreviewOffText);
  // The measured text gets a fifth more room plus 10 pixels: 100 becomes 130.
  const int captionWidth = static_cast<int>(std::trunc(pnlPreviewText->fontMetrics().horizontalAdvance(PreviewOffText) * 1.2 + 10));
  pnlPreviewText->setGeometry(P.left() + P.width() / 2 - captionWidth / 2, P.top() + 1, captionWidth, 16);
  lblElapsed = BlackLabel(pnlText, "lblElapsed");
  lblElapsed->setGeometry(0, 0, pnlText->width() / 2 - 10, 16);
  lblElapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblElapsed->setText(QStringLiteral("Elapsed: 0:00:00"));
  lblRemaining = BlackLabel(pnlText, "lblRemaining");
  // Mirrors the elapsed label and leaves 20 pixels between them: in a strip 288 wide each is 134
  // wide, and this one starts at 154.
  lblRemaining->setGeometry(pnlText->width() - (pnlText->width() / 2 - 10), 0, pnlText->width() / 2 - 10, 16);
  lblRemaining->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblRemaining->setText(QStringLiteral("Remaining: 0:00:00"));
  pnlProgress = new skin::TspSkinPanel(pnlVideoPlayer);
  pnlProgress->setObjectName("pnlProgress");
  pnlProgress->BorderStyle = skin::TBevelStyle::bvNone;
  pnlProgress->SetSkinData(OverlaySkinData);
  // Fills the space below the video and so covers the bar and the play button. In a frame of 292
  // by 262 with the video ending at 218, it is 290 wide and 43 high.
  pnlProgress->SetBounds(1, P.top() + P.height(), width() - 2, height() - (P.top() + P.height()) - 1);
  ggProgress = new skin::TspSkinGauge(pnlProgress);
  ggProgress->setObjectName("ggProgress");
  ggProgress->SetSkinData(OverlaySkinData);
  ggProgress->ShowProgressText = true;
  ggProgress->SetValue(0);
  ggProgress->SetBounds(6, (pnlProgress->height() - 18) / 2, pnlProgress->width() - 12, 18);
  // Widgets added to a parent that is already visible stay hidden until shown, and raising puts
  // them above the video and the controls.
  for (QWidget* w : {static_cast<QWidget*>(pnlText), static_cast<QWidget*>(pnlPreviewText), static_cast<QWidget*>(pnlProgress)}) {
    w->show();
    w->raise();
  }
  if (IQXWindowControl* host = Panel->ViewHost()) {
    host->SetHint(qxcom::Bstr::FromUtf8(SwitchPreviewHint.toStdString()).get());
    host->SetCursor(QX_CURSOR_HAND_POINT);
  }
  // Kept for HideConversionPanel to put back; while the overlay is up, a click on the video goes
  // to PreviewClicked.
  savedViewMouseUp_ = Panel->OnViewMouseUp;
  Panel->OnViewMouseUp = [this] { PreviewClicked(); };
  if (Panel->Cropping()) {
    if (Panel->View()) Panel->View()->put_formatBackColor1(0x000000);
    // The crop in force now; HideConversionPanel starts cropping again with these values.
    Panel->GetCropValues(&SavedCrop[0], &SavedCrop[1], &SavedCrop[2], &SavedCrop[3]);
  }
  OverlayShown = true;
}

void TSimplePlayerFrame::UpdateConversionProgress(int percent, const QString& progress, const QString& elapsed,
                                                  const QString& remaining) {
  if (!OverlayShown) return;
  // A negative percent or an empty text means "leave as it is", so a caller can update one item
  // alone.
  if (percent >= 0) ggProgress->SetValue(percent);
  if (!progress.isEmpty()) {
    ggProgress->ProgressText = progress;
    ggProgress->Invalidate();
  }
  if (!elapsed.isEmpty()) lblElapsed->setText(elapsed);
  if (!remaining.isEmpty()) lblRemaining->setText(remaining);
}

void TSimplePlayerFrame::SetPreview(bool on) {
  if (!pnlPreviewText || !Panel) return;
  // Switching on needs a seekable source. If it is not, the call acts like switching off, and the
  // caption says so.
  if (on && Panel->CanSeek()) {
    pnlPreviewText->setText(PreviewOnText);
  } else {
    Panel->ShowFrameAt(-1);
    pnlPreviewText->setText(PreviewOffText);
  }
}

void TSimplePlayerFrame::ShowPreviewAt(double percent) {
  if (!Panel || Panel->Playing() || !Panel->CanSeek()) return;
  const double start = GetSelectionStart();
  double end = GetSelectionEnd();
  // A negative end stands for the end of the video, so the panel's length takes its place.
  if (end < 0) end = std::trunc(Panel->GetLength());
  // Maps conversion progress onto the trimmed range: from 2000 to 10000, 25 percent shows the
  // frame at 4000.
  Panel->ShowFrameAt(start + (end - start) * percent * 0.01);
}

void TSimplePlayerFrame::HideConversionPanel() {
  if (!OverlayShown) return;
  // Deleting the strip and the progress panel also deletes the two time labels and the gauge,
  // their children; those pointers are therefore only cleared, not deleted.
  delete pnlText;
  delete pnlPreviewText;
  delete pnlProgress;
  pnlText = pnlPreviewText = lblElapsed = lblRemaining = nullptr;
  pnlProgress = nullptr;
  ggProgress = nullptr;
  // The panel may have been destroyed while the overlay was up; the overlay's own state is reset
  // even so.
  if (Panel) {
    if (Panel->Cropping()) Panel->BeginCrop(SavedCrop[0], SavedCrop[1], SavedCrop[2], SavedCrop[3]);
    if (IQXWindowControl* host = Panel->ViewHost()) {
      host->SetHint(qxcom::Bstr(u"").get());
      host->SetCursor(QX_CURSOR_DEFAULT);
    }
    Panel->OnViewMouseUp = savedViewMouseUp_;
    // A seekable video returns from the last preview frame to the bar's position; otherwise the
    // bar has to follow the video.
    if (Panel->CanSeek())
      Panel->SeekTo(tbPlayTime->Value());
    else
      tbPlayTime->SetValue(WholeBarValue(Panel->GetPosition()));
  }
  savedViewMouseUp_ = nullptr;
  OverlayShown = false;
}

}  // namespace orb
