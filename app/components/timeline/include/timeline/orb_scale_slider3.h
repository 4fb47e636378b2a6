/*
 * Converts between scale positions and control pixels, and holds the view range, selection,
 * markers and move cursor that are drawn and dragged through that conversion. Skinned and
 * unskinned painting both end in DrawControl, so there is one drawing path to maintain. Changes go
 * out through the events, with Sender() as their source, while values and colours can be asked of
 * an owner through closures that may be left empty. BeginUpdate and BeginMoveCursor open brackets
 * that their End counterparts must close.
 */
#pragma once
// TOrbScaleSlider3: the time ruler. A scale of positions MinPos..MaxPos of which the view range
// StartView..EndView fills the control's width, with the selected position as a thumb, markers,
// a critical position with its areas, a move cursor, ticks and captions. Works alone or attached
// to the timeline, which installs the four closures.
#include <memory>

#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"
#include "timeline/orb_draw_utils.h"
#include "timeline/orb_marker3.h"
#include "timeline/orb_timeline_types.h"
#include "vcl/forms.h"

namespace orb::tl {

enum TOrbBorderStyle : uint8_t { sRect3D = 0, sFlatRect = 1, sFlatRoundRect = 2 };
enum TOrbMTThumbType : uint8_t { ttTop = 0, ttCenter = 1 };
enum ModeDrawTriangle : uint8_t { mdtTop = 0, mdtBottom = 1, mdtBoth = 2 };

class TOrbScaleSlider3 : public skin::TspSkinCustomControl {
 public:
  explicit TOrbScaleSlider3(QWidget* parent = nullptr);
  // An attached timeline holds only a raw pointer to the ruler and does not own it, so the ruler
  // may be destroyed first; the timeline's ReleaseScale then closes the brackets opened through
  // it.
  ~TOrbScaleSlider3() override;

  // ---- Properties -------------------------------------------------------------------------
  bool ShowThumb() const { return showThumb_; }
  void SetShowThumb(bool v);
  bool MainScaleTicks() const { return mainScaleTicks_; }
  void SetMainScaleTicks(bool v);
  // A plain field: writing it runs no code, unlike the properties that go through a setter.
  bool ZoomByMouse = true;
  TOrbBorderStyle Style() const { return style_; }
  void SetStyle(TOrbBorderStyle s);
  TOrbMTThumbType ThumbType() const { return thumbType_; }
  void SetThumbType(TOrbMTThumbType t);
  int CursorStyle() const { return cursorStyle_; }
  void SetCursorStyle(int v);
  long ScaleType() const { return scaleType_; }
  void SetScaleType(long v);
  const QString& StringAddition() const { return stringAddition_; }
  void SetStringAddition(const QString& s);

  double CriticalPos() const { return criticalPos_; }
  void SetCriticalPos(double v);
  double SmallAreaSize() const { return smallArea_; }
  void SetSmallAreaSize(double v);
  double BigAreaSize() const { return bigArea_; }
  void SetBigAreaSize(double v);
  double MinPos() const { return minPos_; }
  void SetMinPos(double v);
  double MaxPos() const { return maxPos_; }
  void SetMaxPos(double v);
  double SelectPos() const { return selectPos_; }
  void SetSelectPos(double p);
  double StartView() const { return startView_; }
  void SetStartView(double v);
  double EndView() const { return endView_; }
  void SetEndView(double v);
  double MaxCursorPos() const { return maxCursorPos_; }
  void SetMaxCursorPos(double v);
  double MinCursorPos() const { return minCursorPos_; }
  void SetMinCursorPos(double v);
  double MoveCursorPos() const { return moveCursorPos_; }
  bool MoveCursorMode() const { return moveCursorMode_; }
  void SetFont(const vcl::TFont& font);
  void SetEnabledState(bool on);

  // Held by value, so the list and its markers die with the ruler; do not keep a TOrbMarker3
  // pointer longer than that.
  TOrbMarkers3 Markers;

  // ---- Events and closures ----------------------------------------------------------------
  std::function<void(vcl::TObject*, int, double&)> OnMarkerPosChanging;
  std::function<void(vcl::TObject*, int)> OnMarkerPosChange;
  vcl::TNotifyEvent OnViewRangeChange;
  // The position and the flag are passed by reference, so a handler can write both back before the
  // change is completed.
  std::function<void(vcl::TObject*, double&, bool&)> OnPosChanging;
  vcl::TNotifyEvent OnPosChange;
  vcl::TObject* OwnerControl = nullptr;  // the Sender of the ruler's events; itself when none
  TOrbGetParametr OnGetParametr;
  TOrbGetColor OnGetColor;
  std::function<void(bool)> OnChangeArea;
  std::function<void(bool)> OnChangeFullLine;

  // ---- Geometry ---------------------------------------------------------------------------
  int PosToPixel(double pos, bool clamp) const;
  double PixelToPos(int x, bool clamp) const;
  // Converts a length, which does not depend on StartView, unlike a position. With a view of
  // 1000..2000 over 500 pixels, a length of 100 is about 50 pixels, while position 100 lies left
  // of the view.
  int dPosTodPixel(double length) const;
  double dPixelTodPos(int length) const;
  double XToFrame(int x) const { return PixelToPos(x, false); }
  int FrameToX(double pos) const { return PosToPixel(pos, false); }
  // Takes both ends together. Going from 0..1000 to 2000..3000 one end at a time would ask for
  // 2000..1000 on the way.
  void SetViewRange(double start, double end);
  void ZoomIn() { Zoomed(0); }
  void ZoomOut() { Zoomed(1); }
  void ZoomFull() { Zoomed(2); }
  void Scrolling(double delta);
  static void CorrectSelect(double& a, double& b);
  // Levels are counted, so each call needs its own EndUpdate. An attached timeline can open levels
  // here too, and UpdateCount may then be above 0 without a direct call.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void BeginMoveCursor();
  void EndMoveCursor();
  void DrawMoveCursor(double pos);
  void ChangeMarkerEvent(TOrbMarker3* marker);
  int CalcMinHeight();
  int GetThumbWidth() const;
  // 0 nothing, 1 the thumb, 2 a marker, 4 a fixed marker; sets the hovered marker.
  int HitTest(int x, int y);
  // Starts at 0, which is also the first marker's index, so rely on it only after HitTest has
  // returned 2 or 4.
  int HoveredMarker() const { return hoveredMarker_; }
  int MouseState() const { return mouseState_; }
  // The whole ruler drawn into a bitmap of the control's size.
  void DrawControl(vcl::TBitmap& bitmap);
  orb::TOrbScaleSliderSkinData3* SkinObject3() const;

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override { DrawControl(image); }
  void CreateControlSkinImage(vcl::TBitmap& image) override { DrawControl(image); }
  void ChangeSkinData() override;
  void Resize() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void DblClick() override;
  // A plain QWidget treats a double click as another press; this override takes that decision away
  // from Qt's default.
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  // Left empty on purpose of dispatch: a virtual Click call stops here and the base class's
  // version does not run.
  void Click() override {}

 private:
  vcl::TObject* Sender() { return OwnerControl ? OwnerControl : this; }
  // Without a closure the value comes back unchanged, so a ruler that works alone uses its own
  // figures.
  double Param(int kind, double v) const { return OnGetParametr ? OnGetParametr(kind, v) : v; }
  void Zoomed(int kind);
  void StartAutoScroll(int direction);
  void StopTimer();
  void OnTimer();
  void OnHTimer();
  void ZoomStep(int x);
  void ApplyCursor(int cursor);
  // Layers.
  void DrawScale(vcl::TBitmap& b, const TRect& r);
  void DrawLineFromParent(TCanvas& c);
  void DrawArea(TCanvas& c, int x0, int x1, TColor plain, const TRect& piece, const TRect& cl, TPoint lt, TPoint rt,
                TPoint lb, TPoint rb);
  void DrawCaptions(vcl::TBitmap& b, bool top, const TRect& r);
  void DrawMarker(TCanvas& c, const TRect& r);
  void ShowMoveCursor(TCanvas& c, const TRect& r);
  void DrawThumb(TCanvas& c, const TRect& r);
  void DrawTriangle(TCanvas& c, int x, ModeDrawTriangle mode, const TRect& r);
  void DrawPiece(TCanvas& c, const TRect& piece, int cx, int cy);

  bool showThumb_ = true, mainScaleTicks_ = true;
  TOrbBorderStyle style_ = sRect3D;
  TOrbMTThumbType thumbType_ = ttCenter;
  int cursorStyle_ = 1;
  long scaleType_ = 1;
  QString stringAddition_;
  // The view below starts equal to this 0..9000 scale, so everything is visible at first; at 900
  // pixels wide, one pixel covers about 10 positions. The critical and cursor positions start at
  // -1, just outside the scale.
  double criticalPos_ = -1, smallArea_ = 0, bigArea_ = 0, minPos_ = 0, maxPos_ = 9000, selectPos_ = 0;
  double startView_ = 0, endView_ = 9000, maxCursorPos_ = -1, minCursorPos_ = -1, moveCursorPos_ = -1;

  bool positionChanged_ = false, moveCursorMode_ = false;
  int updateCount_ = 0, markerMoved_ = -1, minHeight_ = 24, dragOffset_ = 0, zoomStartX_ = 0;
  double zoomScale_ = 0;
  int mouseState_ = -1, hoveredMarker_ = 0, lastHovered_ = -1;
  QString savedHint_;    // the ruler's own hint while a marker's hint shows in its place
  QString markerHint_;   // the marker's hint put in place, empty when the own hint shows
  // Kept apart from markerHint_ because a marker's Hint may itself be empty, and the text alone
  // could not tell the two states apart.
  bool showsMarkerHint_ = false;
  std::unique_ptr<vcl::TBitmap> snapshot_, background_;
  vcl::TTimer timer_;
  // One slot beside the one timer: storing a new handler replaces the former, so two timed jobs
  // cannot run side by side.
  std::function<void()> timerHandler_;
  int currentCursor_ = 0;
};

}  // namespace orb::tl
