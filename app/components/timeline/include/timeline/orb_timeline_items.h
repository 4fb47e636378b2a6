#pragma once
// The drawable items of the timeline's track area: the shared parameter record, the item base,
// the envelope of a clip, the clip, the track and the group of tracks. Items are plain objects;
// the line container owns tracks and groups, a track owns its clips, a clip its envelopes.
//
// Coordinates: a track's or group's DrawRect is in the container's client coordinates; a clip's
// is relative to its track's content area (x from the container's x = HeadWidth, y from the
// track's top); an envelope's rectangle is in its clip's painted coordinates.
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QString>

#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"
#include "timeline/orb_draw_utils.h"
#include "timeline/orb_timeline_types.h"

namespace orb::tl {

class TOrbDrawItem3;
class TOrbBaseLine3;
class TOrbLine3;
class TOrbLineGroup3;
class TOrbSelection3;
class TOrbEnvelope3;

using vcl::TObject;

enum TOrbTLSuperposition : uint8_t { spNone = 0, spBetween = 1, spInsertIn = 2, spInsertAndMove = 3 };
enum TOrbTLLineHeadType : uint8_t { lhtNone = 0, lhtMouse = 1, lhtAuto = 2, lhtAll = 3 };
enum TOrbTLEnvelopeType : uint8_t { etConst = 0, etLine = 1, etPolyLine = 2, etBezier = 3 };
// Kinds of a clip change: 0 begins, 1 start moves, 2 only the end moves, 3 fade-in, 4 fade-out,
// 5 ends, 6 nothing pending.
using TOrbTLSelChanging = int;

using TOrbSelChangeEvent =
    std::function<void(TObject*, TOrbTLSelChanging, TOrbLine3*, TOrbSelection3*, double, double, double, double)>;
using TOrbSelChangingEvent = std::function<void(TObject*, TOrbTLSelChanging, TOrbLine3*, TOrbSelection3*, double&,
                                                double&, double&, double&)>;
using TOrbEnvPointEvent = std::function<void(TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int)>;
using TOrbTryChangeCursor = std::function<void(TObject*, void*, int, bool&)>;
using TOrbItemDblClick = std::function<void(TObject*, TOrbDrawItem3*, int)>;
using TOrbBeginDraw = std::function<void(TObject*, TOrbDrawItem3*, vcl::TCanvas*, TRect, bool&)>;
using TOrbEndDraw = std::function<void(TObject*, TOrbDrawItem3*, vcl::TCanvas*, TRect)>;

// A closure that calls, when it fires, the envelope-point handler the owner holds in the member.
template <class O>
TOrbEnvPointEvent RelayEnvPointEvent(O* owner, TOrbEnvPointEvent O::*member) {
  return [owner, member](TObject* s, TOrbLine3* l, TOrbSelection3* c, TOrbEnvelope3* e, int i) {
    if (owner->*member) (owner->*member)(s, l, c, e, i);
  };
}

// One record per line container, shared by every item in it.
struct TOrbTimeLineParam3 {
  skin::TspSkinCustomControl* Owner = nullptr;
  TObject* Sender = nullptr;
  std::vector<TOrbBaseLine3*> Items;
  TOrbGetParametr OnGetParametr;
  TOrbGetColor OnGetColor;
  std::function<void(TOrbDrawItem3*)> OnSetVisibleItem;
  std::function<void(double&, double&, int, short, bool, TOrbSelection3*)> OnCheckAlign;
  std::function<void(TObject*, TOrbDrawItem3*)> OnSelectItem;
  TOrbItemDblClick OnDblClick;
  TOrbBeginDraw OnBeginDraw;
  TOrbEndDraw OnEndDraw;
  double EditStartPos = -1;
  double EditEndPos = -1;
  bool DrawMoveRectIfSelectChange = false;
  bool UseLBoundWhenMoveSelection = true;
  bool UseRBoundWhenMoveSelection = true;
  bool AlignToCursor = false;
  bool FitSkinCacheToWidth = true;
  int LineHeight = 60;
  int GroupHeight = 20;
  int HeadWidth = 81;
  int GroupHeadWidth = 20;
  int Paragraph = 5;
  bool EnvelopeBorderInPixel = false;
  int TopEnvelopeBorder = 100;
  int BottomEnvelopeBorder = 0;
  TOrbTLLineHeadType HeadStyle = lhtNone;

  // The query, or the value unchanged without one.
  double Get(int kind, double value) const { return OnGetParametr ? OnGetParametr(kind, value) : value; }
  double MinPosition() const { return OnGetParametr ? OnGetParametr(ipScalePos, 4.0) : 0.0; }
  double MaxPosition() const { return OnGetParametr ? OnGetParametr(ipScalePos, 5.0) : 0.0; }
  skin::TspSkinData* SkinData() const { return Owner ? Owner->SkinData() : nullptr; }
};

// ---- Item base ----------------------------------------------------------------------------------------
class TOrbDrawItem3 {
 public:
  TOrbDrawItem3();
  virtual ~TOrbDrawItem3();
  TOrbDrawItem3(const TOrbDrawItem3&) = delete;
  TOrbDrawItem3& operator=(const TOrbDrawItem3&) = delete;

  TOrbTimeLineParam3* Param = nullptr;
  bool Visible = true;
  bool NeedRedraw = true;
  bool Selected = false;
  bool Enabled = true;
  bool ShowHint = false;
  bool DefaultDraw = true;
  bool MouseAccepted = false;
  QImage Picture;
  QImage SkinCache;
  int MouseState = 0;
  int Height = 0;
  int Width = 0;
  int Index = -1;
  double ViewRight = 0;
  TOrbAlignStyle TLTextAlign = alsCenterCenter;
  TRect DrawRect;
  TRect PaintRect;
  QString Caption;
  QString Hint;
  std::unique_ptr<vcl::TFont> Font;
  TOrbDrawItem3* ParentItem = nullptr;
  uint8_t Kind = 0;  // 0 track, 1 group, 2 clip
  std::function<void(TOrbDrawItem3*)> OnRedraw;
  int SkinIndex = -1;
  QString SkinName;

  virtual int GetHeight() { return Height; }
  virtual void GetSkinData();
  virtual void SetSkinName(const QString& name);
  virtual vcl::TFont* GetFont() { return Font.get(); }
  virtual void SetSelected(bool v);
  virtual void SetVisible(bool v);
  virtual void SetEnabled(bool v);
  virtual void SetFont(const vcl::TFont* f);
  virtual void SetShowHint(bool v) { ShowHint = v; }
  virtual bool IsVisible();
  virtual int HitTest(TPoint pt, TOrbDrawItem3* item) = 0;
  virtual void Zoom() = 0;
  virtual void SetDrawRect(const TRect& r, bool changePos);
  virtual int MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) = 0;
  virtual int MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) = 0;
  virtual int MouseMove(vcl::TShiftState s, int x, int y, const TOrbTryChangeCursor& query, bool& accept) = 0;
  virtual bool DblClick(TPoint pt);
  virtual void RedrawMe();
  virtual TRect GetRectForPaint() = 0;
  virtual void DrawItem(vcl::TBitmap& b) = 0;
  virtual void DrawItemRect(vcl::TBitmap& b, const TRect& r, TColor color);
  virtual void DrawInternalArea(vcl::TBitmap&, const TRect&) {}
  virtual void DrawAfterEvent(vcl::TBitmap&) {}
  // Paints the item onto the container's buffer, rebuilding its picture when needed.
  virtual void Draw(vcl::TBitmap* buffer);
  virtual void DrawBitmap(vcl::TBitmap& buffer, const TRect& r);
  virtual TRect GetItemRect(bool full) = 0;

  void SetCaption(const QString& c);
  void SetTLTextAlign(TOrbAlignStyle a);
  // A token that expires when the item is freed: code that raises an event keeps one and stops
  // using the item when a handler freed it.
  std::weak_ptr<const char> Alive() const { return alive_; }
  // The skin object at SkinIndex when it is a C.
  template <class C>
  C* Skin() const {
    skin::TspSkinData* d = Param ? Param->SkinData() : nullptr;
    return d && SkinIndex >= 0 && !d->Empty() ? dynamic_cast<C*>(d->Control(SkinIndex)) : nullptr;
  }
  // The skin's colours (the system's without a skin): the readable text of captions.
  const skin::TspSkinColors& SkinColours() const { return skin::SkinColoursOf(Param ? Param->SkinData() : nullptr); }
  const QImage* SkinPicture(const skin::TspDataSkinControl* s) const {
    skin::TspSkinData* d = Param ? Param->SkinData() : nullptr;
    return d && s ? d->Picture(s->PictureIndex) : nullptr;
  }

 protected:
  void DropSkinCache() { SkinCache = QImage(); }
  int OwnerWidth() const;
  int OwnerHeight() const;
  int OwnerTop() const;
  void SetOwnerCursor(int cursor) const;

 private:
  std::shared_ptr<const char> alive_ = std::make_shared<const char>();
};

// ---- Track and group base -------------------------------------------------------------------------------------
class TOrbBaseLine3 : public TOrbDrawItem3 {
 public:
  TOrbBaseLine3();
  bool Expanded = true;
  bool HeaderSelected = false;
  int Updating = 0;
  int GlobalIndex = 0;
  int HeadOffset = 0;
  int Paragraph = 0;
  std::function<void(TObject*, TOrbBaseLine3*, int)> OnChangeHeight;

  int GetHeight() override;
  int HitTest(TPoint, TOrbDrawItem3*) override { return 0; }
  void Zoom() override {}
  int MouseDown(vcl::TMouseButton b, vcl::TShiftState, int, int) override;
  int MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) override;
  int MouseMove(vcl::TShiftState, int, int, const TOrbTryChangeCursor&, bool&) override { return -1; }
  TRect GetItemRect(bool full) override;
  virtual void SetHeight(int h) = 0;
  virtual void SetParagraph(int) {}
  virtual void ExpandCollapse(bool v) = 0;
  virtual void BeginUpdate() { Updating = 1; }
  virtual void EndUpdate() { Updating = 0; }
  virtual int WidthHead() = 0;
  void MakeVisible();
};

// ---- Envelope ----------------------------------------------------------------------------------------------
// The tallest a row may be set: the container adds rows' heights up in int and paints a row in one
// picture, so a height near the int limits is cut to the largest extent of an X11 window (and a
// negative one to 0).
constexpr int kMaxRowHeight = 32767;
inline int RowHeightInRange(int h) { return h < 0 ? 0 : h > kMaxRowHeight ? kMaxRowHeight : h; }
// a + b held in the int range (coordinates from outside may lie anywhere).
inline int SaturatedAdd(int a, int b) {
  const long long s = static_cast<long long>(a) + b;
  return s < INT_MIN ? INT_MIN : s > INT_MAX ? INT_MAX : static_cast<int>(s);
}

struct TOrbPoint {
  double X = 0;
  double Y = 0;
};

class TOrbEnvelope3 {
 public:
  explicit TOrbEnvelope3(TOrbTLEnvelopeType type);

  bool Changed = true;
  bool Visible = true;
  bool Enabled = true;
  bool Selected = false;
  int DrawOffset = 0;
  int CurveSteps = 32;
  TOrbTimeLineParam3* Param = nullptr;
  TOrbEnvPointEvent OnAddPoint, OnDeletePoint, OnChangePoint;
  std::function<void(TObject*)> OnRedraw;

  TOrbTLEnvelopeType Type() const { return type_; }
  void SetType(TOrbTLEnvelopeType t);
  // The name the skin data is looked up by (GetSkinData); a new name redraws.
  const QString& SkinName() const { return skinName_; }
  void SetSkinName(const QString& name);
  // The values at the bottom and the top border; stored as given, then redrawn.
  double MinY() const { return minY_; }
  void SetMinY(double v);
  double MaxY() const { return maxY_; }
  void SetMaxY(double v);
  // Pen width and point radius in pixels; values of 0 and below are refused.
  int LineWidth() const { return lineWidth_; }
  void SetLineWidth(int v);
  int PointRadius() const { return pointRadius_; }
  void SetPointRadius(int v);
  // Borders in pixels or in percent of the height, measured up from the bottom (SetBounds
  // with one setting replaced).
  bool EnvelopeBorderInPixel() const { return borderInPixel_; }
  void SetEnvelopeBorderInPixel(bool v) { SetBounds(v, topBorder_, bottomBorder_); }
  int TopEnvelopeBorder() const { return topBorder_; }
  void SetTopEnvelopeBorder(int v) { SetBounds(borderInPixel_, v, bottomBorder_); }
  int BottomEnvelopeBorder() const { return bottomBorder_; }
  void SetBottomEnvelopeBorder(int v) { SetBounds(borderInPixel_, topBorder_, v); }
  int GetCountNew() const { return static_cast<int>(points_.size()); }
  double GetValueX(int i) const;
  double GetValueY(int i) const;
  TOrbPoint GetValue(int i) const { return {GetValueX(i), GetValueY(i)}; }
  void SetValueX(int i, double x);
  void SetValueY(int i, double y);
  void SetValue(int i, TOrbPoint p);
  int AddPoint(double x, double y);
  void DeletePoint(int i);
  void Clear();
  int FindIndex(double x, bool inUnits);
  double GetCurrentValue(double x, bool inUnits);
  double GetEnvelopeValue(double x) { return GetCurrentValue(x, true); }
  double LineValueBetweenPoint(int i1, int i2, double x, bool inUnits);
  double BezierValueBetweenPoint(double x, bool inUnits);
  void StartReadEnv() { reading_ = true; readCursor_ = 0; }
  void EndReadEnv() { reading_ = false; readCursor_ = 0; }
  double EnvelopeToPoint(double v) const;
  double PointToEnvelope(int row) const;
  int EnvelopeLenToPointLen(double d) const;
  double PointLenToEnvelopeLen(int n) const;
  void SetDrawRect(const TRect& r);
  void RecalculateRect(TRect& r) const;
  void SetBounds(bool inPixel, int top, int bottom);
  void Zoom() { zoomPending_ = true; recalc_ = true; }
  int CreateBezierArray();
  int CurveCount() const { return curveCount_; }
  const std::vector<double>& CurveX() const { return curveX_; }
  const std::vector<double>& CurveY() const { return curveY_; }
  void SetVisible(bool v);
  void SetEnabled(bool v);
  void SetSelected(bool v);
  void GetSkinData();
  void RedrawMe(bool recalc);
  void Draw(QPainter& g);
  const TRect& DrawRect() const { return rect_; }
  int CurrentIndex() const { return current_; }
  int HitIndex() const { return hitIndex_; }
  int Anchor() const { return anchor_; }
  int ExternDirection() const { return externDir_; }
  // Expires with the envelope (which goes with its clip): code that raised a point event stops
  // using the envelope when a handler freed it.
  std::weak_ptr<const char> Alive() const { return alive_; }

  // Editing.
  int HitTest(TPoint p);
  int AddPointByCoordinate(int x, int y) {
    return InternalAddPointByCoordinate(SaturatedAdd(x, rect_.Left), SaturatedAdd(y, rect_.Top));
  }
  int InternalAddPointByCoordinate(int x, int y);
  int SetPointValueByCoordinate(int i, int x, int y);
  void StartMoveLine(int x, int y);
  void MoveLine(int x, int y);
  void EndMoveLine() {}
  void SendMouseEvent();
  void BeginExternChange(bool rightEdge);
  void EndExternChange();

 private:
  double ToUnits(double px) const { return Param ? Param->Get(ipDPixelToDPos, px) : px; }
  double ToPixels(double u) const { return Param ? Param->Get(ipDPosToDPixel, u) : u; }
  double ValueOf(int i, bool inUnits) const { return inUnits ? points_[i].Y : EnvelopeToPoint(points_[i].Y); }
  void FireAdd(int i) { if (OnAddPoint) OnAddPoint(nullptr, nullptr, nullptr, this, i); }
  void AdaptToWidth(int oldWidth);

  TOrbTLEnvelopeType type_;
  QString skinName_ = QStringLiteral("envelope");
  bool borderInPixel_ = true;
  int topBorder_ = 100, bottomBorder_ = 0;
  int lineWidth_ = 2, pointRadius_ = 3;
  double minY_ = 0.0, maxY_ = 1.0;
  std::vector<TOrbPoint> points_;
  std::vector<double> curveX_, curveY_;
  int curveCount_ = 0;
  bool zoomPending_ = false, recalc_ = true, reading_ = false;
  int moveState_ = 0, readCursor_ = 0, skip_ = 0, hitIndex_ = -1, anchor_ = -1, current_ = -1, externDir_ = 0;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>();
  int savedX_ = 0, segLeftY_ = 0, dragStartY_ = 0, segRightY_ = 0, segRightIndex_ = 0;
  int firstChanged_ = -1, secondChanged_ = -1;
  double savedY_ = 0, viewLeft_ = 0, viewRight_ = 0;
  TRect rect_, raw_;
  orb::TOrbEnvelopeSkinData* skin_ = nullptr;
};

// ---- Clip --------------------------------------------------------------------------------------------------
class TOrbSelection3 : public TOrbDrawItem3 {
 public:
  TOrbSelection3();
  ~TOrbSelection3() override;

  // A clip with AlignGroup below 0 never snaps; AlignFilter 0 lets every moving clip snap to it.
  int AlignGroup = 0;
  int AlignFilter = 0;
  bool Zooming = false;
  bool FadeEnabled = true;
  float Transparency = 0.5f;
  int FadeInPx = 0;
  int FadeOutPx = 0;
  int HeaderWidth = 0;
  TOrbTLSelChanging PendingChange = 6;
  double FadeIn = 0, FadeOut = 0, StartPos = 0, EndPos = 0;
  int ActiveEnvIndex = -1;
  int HitEnvIndex = -1;
  std::vector<std::unique_ptr<TOrbEnvelope3>> Envelopes;
  TOrbEnvelope3* ActiveEnvelope = nullptr;
  TOrbSelChangeEvent OnSelectionChange;
  TOrbSelChangingEvent OnSelectionChangeing;
  TOrbEnvPointEvent OnAddEnvelopePoint, OnDeleteEnvelopePoint, OnChangeEnvelopePoint;

  TOrbLine3* Track() const;
  void GetSkinData() override;
  vcl::TFont* GetFont() override;
  void SetSelected(bool v) override;
  void SetEnabled(bool v) override;
  void SetFont(const vcl::TFont* f) override;
  bool IsVisible() override;
  int HitTest(TPoint pt, TOrbDrawItem3* item = nullptr) override;
  void Zoom() override;
  void SetDrawRect(const TRect& r, bool changePos) override;
  int MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  int MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  int MouseMove(vcl::TShiftState s, int x, int y, const TOrbTryChangeCursor& query, bool& accept) override;
  bool DblClick(TPoint pt) override;
  TRect GetRectForPaint() override;
  void DrawItem(vcl::TBitmap& b) override;
  void DrawInternalArea(vcl::TBitmap& b, const TRect& rc) override;
  void DrawAfterEvent(vcl::TBitmap& b) override;
  void DrawBitmap(vcl::TBitmap& buffer, const TRect& r) override;
  TRect GetItemRect(bool full) override;
  void SetEnvelopeRect(int mode);
  void BeginExternChange(bool resize);
  void EndExternChange();
  void SetViewRect(double s, double e, bool redraw);
  void SetEvent(TOrbEnvelope3* env);
  void SetEvents();

  void SetStartPos(double s);
  void SetEndPos(double e);
  void SetPos(double s, double e);
  void Move(double s);
  void SetFadeIn(double v);
  void SetFadeOut(double v);
  void SetFadeInFromScr(int px) { SetFadeFromScr(true, px); }
  void SetFadeOutFromScr(int px) { SetFadeFromScr(false, px); }
  void SerFadeEnabled(bool v);
  int SendSelectionChanging(TOrbTLSelChanging type, double& s, double& e, double& fin, double& fout, int kind);
  TOrbEnvelope3* AddEnvelope(TOrbTLEnvelopeType type, double startValue, double endValue);
  void DeleteEnvelope(int i);
  void ClearEnvelope();
  int GetEnvelopeCount() const { return static_cast<int>(Envelopes.size()); }
  TOrbEnvelope3* GetEnvelope(int i) const;
  void SetActiveEnvelopeIndex(int i);
  TOrbEnvelope3* GetEnvelopeByCoordinate(int x, int y, int& a, int& b);
  void SendMouseUpToEnv() { if (ActiveEnvelope) ActiveEnvelope->SendMouseEvent(); }
  void SetHeaderWidth(int w);
  int GetWidth() const { return DrawRect.Width(); }

 private:
  // Sends the pending change; false when the application's handler freed the clip meanwhile.
  bool EndChange();
  void SetFadeFromScr(bool fadeIn, int px);
  // Expires with the clip: tells code that raised an event whether the clip is still there.
  std::shared_ptr<char> life_ = std::make_shared<char>();
  // Envelopes taken out by DeleteEnvelope, kept until the clip goes.
  std::vector<std::unique_ptr<TOrbEnvelope3>> removed_;
  // A clip's pixels, held 2^28 pixels either side (a clip that far is out of every view): its
  // rectangle's sums and widths stay inside the int range wherever it lies.
  int Pixel(double pos) const {
    const int p = Trunc(Param ? Param->Get(ipPosToPixel, pos) : pos);
    return p < -(1 << 28) ? -(1 << 28) : p > (1 << 28) ? (1 << 28) : p;
  }
};

// ---- Track -------------------------------------------------------------------------------------------------
class TOrbLine3 : public TOrbBaseLine3 {
 public:
  TOrbLine3();
  ~TOrbLine3() override;

  bool ReindexSelection = false;
  bool ViewRectPending = false;
  bool FixedHeightPending = false;
  bool ControlsPending = false;
  bool ControlsShownAtUpdate = false;
  float Transparency = 0.5f;
  int FixedHeight = 0;
  int EditIndex = -1;
  int TopMargin = 2;
  int BottomMargin = 3;
  TOrbTLSuperposition Superposition = spNone;
  std::vector<std::unique_ptr<TOrbSelection3>> Selections;
  // Header controls: widgets parented to the container, placed in the track's header column.
  // The track destroys those still listed when it goes.
  std::vector<QPointer<QWidget>> Controls;
  TOrbSelection3* SelectSelection = nullptr;
  TOrbLineGroup3* Group = nullptr;
  TOrbSelChangeEvent OnSelectionChange;
  TOrbSelChangingEvent OnSelectionChangeing;
  std::function<void(TOrbSelection3*)> OnDeleteSelection;
  TOrbEnvPointEvent OnAddEnvelopePoint, OnDeleteEnvelopePoint, OnChangeEnvelopePoint;
  // The group lookup of LineToGroup (set by the container).
  std::function<TOrbLineGroup3*(int)> GroupByIndex;

  void GetSkinData() override;
  void SetSelected(bool v) override;
  void SetVisible(bool v) override;
  void SetEnabled(bool v) override;
  void SetFont(const vcl::TFont* f) override;
  void SetShowHint(bool v) override;
  bool IsVisible() override;
  int HitTest(TPoint pt, TOrbDrawItem3* clip) override;
  void Zoom() override;
  void SetDrawRect(const TRect& r, bool changePos) override;
  int MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  int MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  int MouseMove(vcl::TShiftState s, int x, int y, const TOrbTryChangeCursor& query, bool& accept) override;
  bool DblClick(TPoint pt) override;
  TRect GetRectForPaint() override;
  void DrawItem(vcl::TBitmap& b) override;
  void DrawInternalArea(vcl::TBitmap& b, const TRect& r) override;
  void SetHeight(int h) override;
  void SetParagraph(int p) override;
  void ExpandCollapse(bool v) override;
  int WidthHead() override { return Param ? Param->HeadWidth : 0; }
  void BeginUpdate() override;
  void EndUpdate() override;

  // ---- Header controls ----
  // Hides the control, lists it, makes the container its parent and places it at its own
  // Left/Top relative to the track's header; answers its index. A track not yet in a container
  // keeps it hidden until the container places the track.
  int AddControl(QWidget* control);
  void DeleteControl(int i, bool destroy);
  void ClearControls(bool destroy);
  QWidget* GetControl(int i) const;
  int GetControlCount() const { return static_cast<int>(Controls.size()); }
  // Places control i at (x, y) relative to the track's header; a negative w or h keeps the
  // control's own. False for an invalid index, else whether the control ended up hidden.
  bool SetControlPos(int i, int x, int y, int w, int h);
  // Places the control at (x, y) in container coordinates, cut to the header and the track,
  // masked where it crosses the fixed area; true when it ends up hidden.
  bool SetControlPos(QWidget* control, int x, int y, int w, int h, bool notify, const TRect& r);
  void SetVisibleControl(bool v);
  void SetViewRect(const TRect& r);
  // The track a header control belongs to (none for a widget no track holds).
  static TOrbLine3* TrackOfControl(const QWidget* control);

  TOrbSelection3* AddSelection() { return InsertSimpleSelection(GetSelectionCount()); }
  TOrbSelection3* InsertSimpleSelection(int i);
  void InsertSelection(int i, TOrbSelection3* clip);
  // Takes the clip out; with destroy it is freed, else the caller owns it again.
  TOrbSelection3* DeleteSelection(int i, bool destroy = true);
  void ClearSelections();
  TOrbSelection3* GetSelection(int i) const;
  int GetSelectionCount() const { return static_cast<int>(Selections.size()); }
  int GetSelectSelectionIndex() const { return SelectSelection ? SelectSelection->Index : -1; }
  void IndexSelectionList();
  void MoveSelection(int from, int to);
  // Places the clip at the pixels [l, r] (x of the clips' own coordinates, the track's content
  // area), first shifted into [minL, maxR] with its width kept, and pushes every other clip it
  // meets out of the way: with toRight to the right end of the growing span, else to its left
  // end. False when a push would pass maxR (or minL), or the clip does not fit in
  // [minL, maxR]; the pushes made before stay. With test nothing moves, only the answer is
  // computed.
  bool MoveSelection(int l, int r, bool test, bool toRight, TOrbSelection3* clip, int minL, int maxR);
  void SetEvents();
  void SetVisibleSelection(bool);
  void SelectionChange(TObject* sender, TOrbTLSelChanging t, TOrbLine3* line, TOrbSelection3* s, double a, double b,
                       double c, double d);
  void FullRepaint();
  void ChangeHeadWidth(int w);
  void SetHeightParagraph();
  void SetFixedHeight(int h);
  void LineToGroup(int g);
  void SetTransparent(float t);
  bool IsLineVisible();
  int GetIndexInGroup() const;
  int FullHitTest(TPoint pt, int& index);
  int HoverIndex() const { return hoverIndex_; }
  void SetHoverIndex(int i) { hoverIndex_ = i; }
  bool CorrectSuperPos(double& a, double& b, TOrbSelection3* clip, short type, int alignGroup, bool startFirst);
  bool ExistFreeSpace(double& s, double& e, TOrbSelection3* clip);
  int GetInsertSelectionIndex(int x, TOrbSelection3* clip);
  void SeparateContinualSelection(int n, TOrbSelection3* clip, double start, double end);

 private:
  void SetSelectionProperty(TOrbSelection3* clip);
  void SetSelectionEvent(TOrbSelection3* clip);
  TRect ViewRectOf() const { return {HeadOffset, DrawRect.Top, DrawRect.Right, DrawRect.Bottom}; }
  int hoverIndex_ = -1;
  // The rectangle the header controls were last placed against.
  TRect controlOrigin_;
};

// ---- Group -------------------------------------------------------------------------------------------------
class TOrbLineGroup3 : public TOrbBaseLine3 {
 public:
  TOrbLineGroup3();
  bool HideLineIfHideGroup = true;
  int LineCount = 0;
  TRect ButtonRect;
  std::function<void(int, bool)> OnExpand;

  void SetEnabled(bool v) override;
  int HitTest(TPoint pt, TOrbDrawItem3* item) override;
  int MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  int MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  int MouseMove(vcl::TShiftState, int, int, const TOrbTryChangeCursor&, bool&) override { return 5; }
  TRect GetRectForPaint() override;
  void DrawItem(vcl::TBitmap& b) override;
  void DrawInternalArea(vcl::TBitmap& b, const TRect& rc) override;
  void SetHeight(int h) override;
  void ExpandCollapse(bool v) override;
  int WidthHead() override { return Param ? Param->GroupHeadWidth : 0; }
  void SelectHeader(bool v);
  void SetLineCount(int n);
  void SetHideLineIfHideGroup(bool v);
  TOrbLine3* GetLine(int i) const;
};

}  // namespace orb::tl
