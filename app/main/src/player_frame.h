#pragma once
// TSimplePlayerFrame: the preview area of the main window. It holds the preview panel, a
// play/pause button, the position and trim bar and a time label; binds a source to the panel,
// plays, pauses and seeks it, keeps the part to convert as the bar's first trim selection,
// forwards crop and preview clicks to the main window (one timer tick later, outside the
// controls' own event calls), can wear a player template's skin, and lays an overlay with the
// conversion's progress over the preview while a conversion runs.
#include <functional>
#include <memory>

#include <QWidget>

#include "orb/orb_multytrim.h"
#include "preview_panel.h"
#include "skin/skin_controls.h"
#include "vcl/forms.h"

class QLabel;

namespace orb {

class QXVideoFile;

// The colour of glyphs drawn on a button: under a skin the skin's text colour that reads on its
// button face, in the plain look the caption colour of a plain button.
vcl::TColor ButtonGlyphColour(const skin::TspSkinButton& button);

class TSimplePlayerFrame : public QWidget {
 public:
  explicit TSimplePlayerFrame(QWidget* parent = nullptr);
  ~TSimplePlayerFrame() override;

  // ---- Controls ----
  skin::TspSkinPanel* pnlVideoPlayer;
  skin::TspSkinStdLabel* lblPlayTime;
  skin::TspSkinButton* btnPlay;
  skin::TspSkinButton* btnStop;
  TOrbMultyTrim* tbPlayTime;
  vcl::TTimer PlayTimer, Timer1;
  skin::TspSkinData FrameSkinData;
  skin::TspCompressedStoredSkin CompressedSkin;
  vcl::TImageList ilPlayback;

  // ---- State ----
  bool WasPlaying = false;
  QString DurationText;
  bool SkinMode = false;
  vcl::TRect PlayButtonRect;
  int LastSelectionKind = 6;
  double SavedCrop[4] = {0, 0, 0, 0};
  CVFPlayerWP* Panel = nullptr;
  std::function<void(QObject* sender, int kind)> OnCropChange;
  vcl::TNotifyEvent OnPlay, OnPause, OnPlaybackEnd;
  std::function<void(QObject* sender, vcl::TTimer* timer)> OnPreviewClick;
  bool OverlayShown = false;
  skin::TspSkinData* OverlaySkinData = nullptr;
  QString StartLabel, EndLabel, NoSelectionHint, RangeLabel, NotSeekableHint, NotIndexedHint, SwitchPreviewHint,
      PreviewOnText, PreviewOffText;

  // ---- Overlay controls (only while the overlay exists) ----
  QLabel* pnlText = nullptr;
  QLabel* pnlPreviewText = nullptr;
  QLabel* lblElapsed = nullptr;
  QLabel* lblRemaining = nullptr;
  skin::TspSkinPanel* pnlProgress = nullptr;
  skin::TspSkinGauge* ggProgress = nullptr;

  // ---- Operations of the main window ----
  CVFPlayerWP* EnsurePanel();
  void DestroyPanel();
  void SetSource(QXVideoFile* source);
  void StopPreview();
  void TogglePlay() { btnPlayClick(); }
  void CloseSource();
  bool IsPlaying() const { return Panel && Panel->Playing(); }
  void BeginCrop();
  void EndCrop();
  vcl::TRect GetCropRect() const;
  int GetSelectionStart() const;
  int GetSelectionEnd() const;
  void SetLogoVisible(bool on);
  void SetLogo(IQXUncompressedVideoFrame* frame, vcl::TPoint position);
  // The preview shows no logo (until the next SetLogo with a frame).
  void ClearLogo();
  void SetTemplateSkin(const QString& path, bool skinMode);
  void SetGlobalSkin(const skin::TspCompressedStoredSkin* stored);
  void ShowConversionPanel();
  void HideConversionPanel();
  void UpdateConversionProgress(int percent, const QString& progress, const QString& elapsed,
                                const QString& remaining);
  void ShowPreviewAt(double percent);
  void SetPreview(bool on);
  void UpdatePositionDisplay();
  // Gives the bar, the video panel and the buttons a skin container.
  void SetControlsSkinData(skin::TspSkinData* data);

  // ---- Handlers ----
  void btnPlayClick();
  void PlayTimerTimer();
  void PlaybackEnded();
  void tbPlayTimeStartDragButton();
  void tbPlayTimeChange();
  void tbPlayTimeMouseUp();
  void tbPlayTimeChangingSelection(int index, int kind, int start, int end, bool& allow);
  void tbPlayTimeChangeSelection(int index);
  void UpdatePlayButton();
  void Timer1Timer();
  void UpdateTimeLabel();

  // The bar's hint shown last, for the tests.
  QString ShownBarHint() const { return barHint_; }
  // The colour of the playback glyphs under the play button's skin: the skin's text colour
  // that reads on its button face.
  vcl::TColor PlaybackGlyphColour() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CropResized();
  void CropMoved();
  void PreviewClicked();
  void CenterInRect(QWidget* control, vcl::TRect& rect);
  void HookBarChange(bool on);
  std::function<void()> savedViewMouseUp_;
  QString barHint_;
  vcl::TColor glyphColour_;
};

// The play-button images in a colour: 0 stop, 1 pause, 2 play.
void DrawPlaybackImages(vcl::TImageList& list, vcl::TColor colour);

}  // namespace orb
