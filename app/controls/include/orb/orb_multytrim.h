#pragma once
// TOrbMultyTrim: the position and trim bar. A horizontal bar maps an integer value range onto
// its width and shows the current position as a thumb, any number of trim selections (with
// optional fade zones) and markers, and, with ShowZoom, a second bar below that shows the view
// StartView .. EndView of the range, joined to the first by a zoom area and its funnel.
//
// It draws with the skin object named SkinDataName ("OrbMultyTrim") when that is a
// TOrbMultyTrimSkinData, else in its default look; OnCustomDraw may draw any element instead.
// The mouse grabs the thumb, the selection handles, markers, the zoom edges and the zoom area;
// a click jumps the value; the wheel steps it while the control has the focus. The control
// handles no keys itself (OnKeyDown and the other key events fire as for any control).
//
// Events fire on the GUI thread from inside the mouse, wheel and setter calls.
#include <cstdint>
#include <functional>

#include "orb/orb_multytrim_lists.h"
#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"

namespace orb {

using vcl::TCanvas;
using vcl::TObject;
using vcl::TRect;

enum class TOrbMTThumbType { ttTop = 0, ttCenter = 1 };

// ChangeType of OnChangingSelection.
enum TOrbTLSelChanging : int { tlscStart = 1, tlscEnd = 2, tlscFadeIn = 3, tlscFadeOut = 4 };

// The element OnCustomDraw is about to draw.
enum MTTypeDraw : int {
  mtdBackground = 0, mtdLeftBoundary = 1, mtdRightBoundary = 2, mtdSelection = 3, mtdFadeIn = 4,
  mtdFadeOut = 5, mtdMarker = 6, mtdThumb = 7, mtdZoomLeft = 8, mtdZoomRight = 9, mtdZoomArea = 10,
  mtdZoomFunnel = 11,
};

// Hit codes: positive in the upper (full-range) bar, negative in the lower (view) bar.
enum TOrbMTHit : int {
  htNone = 0, htThumb = 1, htStart = 2, htEnd = 3, htFadeIn = 4, htFadeOut = 5, htZoomLeft = 6,
  htZoomRight = 7, htZoomArea = 8, htMarker = 9, htFixedMarker = 10,
};

class TOrbMultyTrim : public skin::TspSkinCustomControl {
 public:
  explicit TOrbMultyTrim(QWidget* parent = nullptr);
  ~TOrbMultyTrim() override;

  // ---- Properties (initial values as after construction) ----
  uint32_t SizeSelectBar() const { return sizeSelectBar_; }  // 10
  void SetSizeSelectBar(uint32_t v);
  bool UseFade() const { return useFade_; }  // false
  void SetUseFade(bool on);
  bool ShowThumb() const { return showThumb_; }  // true
  void SetShowThumb(bool on);
  bool MoveThumbIfMoveSelection = false;
  bool MoveThumbIfMoveMarker = false;
  bool ShowBoundaryThumb() const { return showBoundaryThumb_; }  // false
  void SetShowBoundaryThumb(bool on);
  bool ShowZoom() const { return showZoom_; }  // false
  void SetShowZoom(bool on);
  bool JumpWhenClick = true;
  bool CanFocused() const { return canFocused_; }  // false; TabStop follows it
  void SetCanFocused(bool on);
  bool MouseSupport = true;
  bool MoveZoomAreaByMouse = true;
  bool MoveMarkerByMouse = true;
  bool Logariphmic() const { return logariphmic_; }  // false
  void SetLogariphmic(bool on);
  bool CheckSelectionLength = true;
  int32_t MinValue() const { return minValue_; }  // 0
  void SetMinValue(int32_t v);
  int32_t MaxValue() const { return maxValue_; }  // 9000
  void SetMaxValue(int32_t v);
  int32_t StartView() const { return startView_; }  // 0
  void SetStartView(int32_t v);
  int32_t EndView() const { return endView_; }  // 9000
  void SetEndView(int32_t v);
  int32_t Value() const { return value_; }  // 0
  // Clamped to MinValue .. MaxValue; repaints and fires OnChange when the value changes.
  void SetValue(int32_t v);
  int32_t Power() const { return power_; }  // 4, the exponent of the logarithmic scale
  void SetPower(int32_t v);
  TOrbMTThumbType ThumbType() const { return thumbType_; }  // ttCenter
  void SetThumbType(TOrbMTThumbType type);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool on) { setEnabled(on); }

  TOrbMTSelections Selections;
  TOrbMTMarkers Markers;

  // ---- Events ----
  using IndexEvent = std::function<void(TObject* sender, int index)>;
  IndexEvent OnSelectMarker, OnChangeMarker, OnInsertSelection, OnDeleteSelection, OnChangeSelection;
  std::function<void(TObject* sender, int index, int32_t& value)> OnChangingMarker;
  std::function<void(TObject* sender, int index, TOrbTLSelChanging changeType, int32_t sPos, int32_t ePos,
                     int32_t fIn, int32_t fOut, bool& accept)>
      OnChangingSelection;
  vcl::TNotifyEvent OnEndChangingValue, OnChange, OnLastChange, OnStartDragButton, OnChangeLinesCount;
  std::function<void(TObject* sender, MTTypeDraw type, int index, bool upScale, TCanvas& canvas, const TRect& rc,
                     bool& defaultDraw)>
      OnCustomDraw;

  // ---- Scales and geometry ----
  // Value to x: on the full scale (MinValue .. MaxValue) or the view scale, clamped to the
  // scale when asked, from the track's left end when absolute.
  int ValueToPos(int32_t v, bool full, bool clamp, bool absolute) const;
  // x to value: the view scale in the lower half of a control with ShowZoom, else the full
  // scale; x counted from the track's left end when absolute.
  int32_t PosToValue(int x, int y, bool absolute) const;
  int ThumbWidth() const;
  // The element under the point and, for selections and markers, its index.
  int HitTest(int x, int y, int* index = nullptr) const;
  // Where the boundary handle of selection `index` (its end's when `end`, else its start's) is
  // drawn on the bar, in control coordinates; empty when none is drawn.
  TRect BoundaryHandleRect(int index, bool end, bool upScale) const;
  TRect UpperBar() const { return upperBar_; }
  TRect LowerBar() const { return lowerBar_; }
  TRect TrackRect() const { return track_; }
  TRect ZoomArea() const { return zoomArea_; }
  int ThumbTop() const { return thumbTop_; }
  int ThumbBottom() const { return thumbBottom_; }
  int MarkerTop() const { return markerTop_; }
  int MarkerBottom() const { return markerBottom_; }
  int SelectedMarker() const { return selectedMarker_; }
  int32_t HoverValue() const { return hoverValue_; }
  // The bound skin object, none in the default look.
  TOrbMultyTrimSkinData* TrimSkinData() const { return skinObject_; }

  // Runs the layout (after every change of size, scale or skin).
  void UpdateLayout();

 protected:
  void GetSkinData() override;
  void ChangeSkinData() override;
  void CalcSize(int& width, int& height) override;
  bool Skinned() const override;
  void Paint() override;
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override;
  void Resize() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseLeave() override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;

 private:
  struct Scale {
    double lo, hi;
  };
  Scale ScaleOf(bool full) const;
  bool UsableSkinData() const { return skinObject_ != nullptr; }
  void SetView(int32_t start, int32_t end);
  void Fire(const vcl::TNotifyEvent& e) { if (e) e(this); }
  void DropBackground();

  // Drawing (orb_multytrim_draw.cpp).
  void Render(TCanvas& c);
  bool CustomDraw(MTTypeDraw type, int index, bool upScale, TCanvas& c, const TRect& rc);
  void DrawBar(TCanvas& c, const TRect& bar, bool upScale);
  void DrawBackground(TCanvas& c, const TRect& bar, bool upScale);
  void DrawDefaultSelections(TCanvas& c, const TRect& bar, bool upScale);
  void DrawSkinSelections(TCanvas& c, TRect bar, bool upScale);
  void DrawHoverLine(TCanvas& c, const TRect& bar, bool upScale);
  void DrawZoom(TCanvas& c);
  void DrawMarkers(TCanvas& c, const TRect& bar, bool upScale);
  void DrawThumb(TCanvas& c, const TRect& bar, bool upScale);
  void DrawBoundaryHandles(TCanvas& c, bool upScale);
  void DrawTransparent(TCanvas& c, const TRect& dest, const TRect& part);
  // A picture part stretched by its corner points and client rect, with or without its left and
  // right edge pieces.
  void DrawNinePart(TCanvas& c, const TRect& rc, const TRect& part, vcl::TPoint lt, vcl::TPoint rt, vcl::TPoint lb,
                    vcl::TPoint rb, TRect client, bool leftEdge, bool rightEdge, bool transparent);
  vcl::TColor ButtonFace() const;

  // The mouse (orb_multytrim_mouse.cpp).
  int32_t DragValue(int x, int kind) const;
  void DragSelection(int kind, int32_t v, bool& accept);
  void MoveThumbWithDrag(int32_t v, bool accept);

  uint32_t sizeSelectBar_ = 10;
  bool useFade_ = false, showThumb_ = true, showBoundaryThumb_ = false, showZoom_ = false, canFocused_ = false;
  bool logariphmic_ = false;
  int32_t minValue_ = 0, maxValue_ = 9000, startView_ = 0, endView_ = 9000, value_ = 0, power_ = 4;
  TOrbMTThumbType thumbType_ = TOrbMTThumbType::ttCenter;

  TOrbMultyTrimSkinData* skinObject_ = nullptr;
  bool binding_in_progress_ = false;
  TRect upperBar_, lowerBar_, track_, zoomArea_;
  int thumbTop_ = 0, thumbBottom_ = 0, markerTop_ = 0, markerBottom_ = 0;
  vcl::TBitmap background_;
  bool backgroundValid_ = false;

  // Drag state.
  int dragKind_ = 0;
  int dragIndex_ = -1;
  int grabOffset_ = 0;
  bool thumbDragging_ = false;
  bool moved_ = false;
  bool markerMoved_ = false;
  int32_t valueAtPress_ = 0;
  int32_t hoverValue_ = -1;
  int selectedMarker_ = 0;
};

}  // namespace orb
