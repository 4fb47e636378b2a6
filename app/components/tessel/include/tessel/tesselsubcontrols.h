#pragma once
// Small interactive elements (buttons and the like) placed inside every item an owner draws,
// without a window each. A sub-control is a rectangle anchored in a host rectangle; a layout is an
// ordered set of them that serves every item mapped to it; the layouts object of one owner tracks
// the mouse over them, captures it while a sub-control is pressed and routes the events.
#include <memory>
#include <vector>

#include <QString>

#include "tessel/tesseldrawdescriptor.h"
#include "vcl/controls.h"

namespace skin {
class TspSkinData;
}
class TesselSubControl;
class TesselScLayout;
class TesselScLayouts;
class TesselView;

extern const QString TesselSubControlsSkinWord;  // "SubControls"
extern const QString TesselIconsSkinWord;        // "Icons"

enum TesselAnchor : unsigned char { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TesselAnchors = unsigned char;

class TesselScEventDescription {
 public:
  explicit TesselScEventDescription(TesselSubControl* subControl) : SubControl(subControl) {}
  virtual ~TesselScEventDescription() = default;
  TesselSubControl* SubControl;
};

class TesselScMouseEventDescription : public TesselScEventDescription {
 public:
  enum EventKind : unsigned char {
    ekMouseDown = 0, ekMouseUp = 1, ekMouseMove = 2, ekClick = 3, ekDblClick = 4, ekMouseEnter = 5, ekMouseLeave = 6,
  };
  TesselScMouseEventDescription(TesselSubControl* sc, EventKind kind, vcl::TMouseButton button, vcl::TShiftState shift,
                                int x, int y)
      : TesselScEventDescription(sc), Kind(kind), Button(button), Shift(shift), X(x), Y(y) {}
  TesselScMouseEventDescription(TesselSubControl* sc, EventKind kind)
      : TesselScMouseEventDescription(sc, kind, vcl::TMouseButton::mbLeft, 0, -1, -1) {}
  EventKind Kind;
  vcl::TMouseButton Button;
  vcl::TShiftState Shift;
  int X, Y;
};

// Implemented by whoever hosts sub-controls: item views, group header views, views.
class TesselSubControlsOwner {
 public:
  virtual ~TesselSubControlsOwner() = default;
  virtual void ScInvalidate() = 0;
  // The layout index used at a point and its host rectangle; -1 for none.
  virtual int ScGetActiveLayoutAt(vcl::TPoint point, vcl::TRect& hostRect) = 0;
  virtual void ScSetCapture() = 0;
  virtual void ScReleaseCapture() = 0;
  virtual void ScOnControlEvent(TesselScEventDescription* description) = 0;
  virtual void ScSetCursor() = 0;
};

// Inside or on the border.
bool TesselScPointInRect(const vcl::TRect& r, vcl::TPoint p);

class TesselSubControl {
 public:
  TesselSubControl() = default;
  virtual ~TesselSubControl() = default;
  TesselSubControl(const TesselSubControl&) = delete;
  TesselSubControl& operator=(const TesselSubControl&) = delete;

  // Its rectangle in a host; a negative offset or size is a percentage of the host's extent.
  virtual vcl::TRect GetControlRect(const vcl::TRect& host) const;
  virtual void Draw(TesselDrawDescriptor*) {}
  virtual void Invalidate();
  virtual bool IsActive(const vcl::TRect& r) const;
  virtual bool IsLeftDown(const vcl::TRect& r) const;
  virtual bool IsRightDown(const vcl::TRect& r) const;
  virtual void SetOwner(TesselScLayout* layout) { owner_ = layout; }
  virtual void SetSkinPrefix(const QString& prefix) { SkinPrefix = prefix; }
  virtual void SetCursor(vcl::TCursor cursor);
  virtual void MouseDown(vcl::TMouseButton, vcl::TShiftState, int, int) { Invalidate(); }
  virtual void MouseMove(vcl::TShiftState, int, int) {}
  virtual void MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) { Invalidate(); }
  virtual void MouseDblClick(vcl::TMouseButton, vcl::TShiftState, int, int) { Invalidate(); }
  virtual void MouseEnter(int, int) { Invalidate(); }
  virtual void MouseLeave() { Invalidate(); }
  virtual void HandleEvent(TesselScEventDescription* description);
  virtual void UpdateSkinData() {}

  TesselScLayout* Owner() const { return owner_; }
  // The layouts object above its layout; none when either link is missing.
  TesselScLayouts* Layouts() const;
  vcl::TCursor Cursor() const { return cursor_; }

  bool CaptureLeft = false;
  bool CaptureRight = false;
  bool AcceptDblClick = true;
  int LeftOffset = 0, TopOffset = 0, RightOffset = 0, BottomOffset = 0;
  int Width = 20, Height = 20;
  TesselAnchors Anchors = 0;
  QString SkinPrefix;

 private:
  TesselScLayout* owner_ = nullptr;
  vcl::TCursor cursor_ = vcl::crDefault;
};

class TesselScLayout {
 public:
  TesselScLayout() = default;
  virtual ~TesselScLayout() { Clear(); }
  TesselScLayout(const TesselScLayout&) = delete;
  TesselScLayout& operator=(const TesselScLayout&) = delete;

  virtual void Draw(TesselDrawDescriptor* d);
  // Takes ownership.
  virtual int Add(TesselSubControl* sc);
  virtual void Insert(int index, TesselSubControl* sc);
  // Gives ownership back.
  virtual TesselSubControl* Extract(int index);
  virtual void Delete(int index);
  virtual void Clear();
  virtual void Move(int from, int to);
  virtual TesselSubControl* GetSubControl(int index) const;
  virtual int GetCount() const { return static_cast<int>(items_.size()); }
  virtual void SetOwner(TesselScLayouts* layouts) { owner_ = layouts; }
  TesselScLayouts* Owner() const { return owner_; }

 private:
  std::vector<std::unique_ptr<TesselSubControl>> items_;
  TesselScLayouts* owner_ = nullptr;
};

class TesselScLayouts {
 public:
  explicit TesselScLayouts(TesselSubControlsOwner* owner) : Owner(owner) {}
  // The owner is going: it is not called any more.
  virtual ~TesselScLayouts() {
    Owner = nullptr;
    Clear();
  }
  TesselScLayouts(const TesselScLayouts&) = delete;
  TesselScLayouts& operator=(const TesselScLayouts&) = delete;

  virtual int Add(TesselScLayout* layout);
  virtual void Insert(int index, TesselScLayout* layout);
  // Taking out the last layout while a sub-control holds the capture gives the capture back.
  virtual TesselScLayout* Extract(int index);
  virtual void Delete(int index);
  virtual void Clear();
  virtual void Move(int from, int to);
  virtual void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseMove(vcl::TShiftState s, int x, int y);
  virtual void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseLeave();
  virtual TesselSubControl* GetSubControlAt(int x, int y, const vcl::TRect& host, int layoutIndex) const;
  virtual vcl::TCursor GetCursorAt(int x, int y, bool& handled);
  virtual void ChangeSkinData();
  virtual void SetSkinData(skin::TspSkinData* data);
  virtual void SetSkinDataName(const QString& name);
  virtual TesselScLayout* GetLayout(int index) const;
  virtual int GetCount() const { return static_cast<int>(layouts_.size()); }
  // A layout or one of their sub-controls was taken out.
  void NoteRemoval() { ++removals_; }

  bool LeftDown = false, RightDown = false;
  vcl::TPoint LeftDownPoint{0, 0}, RightDownPoint{0, 0};
  vcl::TPoint MousePos{-1, -1};
  TesselSubControlsOwner* Owner;
  bool Captured = false;
  vcl::TMouseButton CaptureButton = vcl::TMouseButton::mbLeft;
  vcl::TPoint CapturePoint{-1, -1};
  int CurrentLayoutIndex = -1;
  vcl::TRect CurrentLayoutRect;
  skin::TspSkinData* SkinData = nullptr;
  QString SkinDataName;

 private:
  // The sub-control the owner maps a point to, with its layout index and host rectangle.
  TesselSubControl* Route(vcl::TPoint p, int& index, vcl::TRect& host) const;
  // Calls f on the target while CurrentLayoutIndex and CurrentLayoutRect name its layout. A
  // handler may free this object with its owner: false then, and nothing of it is touched.
  template <class F>
  bool Serve(TesselSubControl* target, int index, const vcl::TRect& host, F f);
  void ForEachSubControl(void (TesselSubControl::*op)());

  std::vector<std::unique_ptr<TesselScLayout>> layouts_;
  int removals_ = 0;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// The part of a sub-control owner that the item view, the group header view and the view itself
// share: the owner's layouts, the flag that a sub-control holds the capture, the interface bodies
// and the dispatch by which the layouts see the mouse before the owner's own handlers.
class TesselSubControlsRouting : public TesselSubControlsOwner {
 public:
  TesselSubControlsRouting() : scLayouts_(this) {}

  TesselScLayouts* ScLayouts() { return &scLayouts_; }
  bool SubControlsCaptured() const { return scCaptured_; }
  // The view the owner works for; none while unbound.
  virtual TesselView* HostView() const = 0;

  virtual void SubControlsInvalidate() = 0;
  // The base owner maps no point to a layout.
  virtual int SubControlsGetActiveLayoutAt(vcl::TPoint, vcl::TRect& rect) {
    rect = {};
    return -1;
  }
  virtual void SubControlsSetCapture() {
    scCaptured_ = true;
    HostSetCapture();
  }
  virtual void SubControlsReleaseCapture() {
    HostReleaseCapture();
    scCaptured_ = false;
  }
  virtual void SubControlsOnEvent(TesselScEventDescription*) {}
  virtual void SubControlsSetCursor() { RecheckCursor(); }

  void ScInvalidate() override { SubControlsInvalidate(); }
  int ScGetActiveLayoutAt(vcl::TPoint point, vcl::TRect& hostRect) override {
    return SubControlsGetActiveLayoutAt(point, hostRect);
  }
  void ScSetCapture() override { SubControlsSetCapture(); }
  void ScReleaseCapture() override { SubControlsReleaseCapture(); }
  void ScOnControlEvent(TesselScEventDescription* d) override { SubControlsOnEvent(d); }
  void ScSetCursor() override { SubControlsSetCursor(); }

 protected:
  // The owner's own capture, taken and given back on behalf of its sub-controls.
  virtual void HostSetCapture() = 0;
  virtual void HostReleaseCapture() = 0;
  // The view shows the cursor at the mouse again, unless somebody holds its capture.
  void RecheckCursor();
  bool HasScLayouts() const { return scLayouts_.GetCount() > 0; }
  // Press, move and double click go to the layouts first; each answers whether the owner's own
  // handler runs as well (not while a sub-control holds the capture, nor when a sub-control's
  // handler freed the owner).
  bool ScMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    return ToLayouts([&] { scLayouts_.MouseDown(b, s, x, y); }) && !scCaptured_;
  }
  bool ScMouseMove(vcl::TShiftState s, int x, int y) {
    return ToLayouts([&] { scLayouts_.MouseMove(s, x, y); }) && !scCaptured_;
  }
  bool ScMouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    return ToLayouts([&] { scLayouts_.MouseDblClick(b, s, x, y); }) && !scCaptured_;
  }
  // The release goes to the layouts only while they hold the capture, else to the owner alone.
  bool ScMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    if (!scCaptured_) return true;
    ToLayouts([&] { scLayouts_.MouseUp(b, s, x, y); });
    return false;
  }
  bool ScMouseLeave() {
    return ToLayouts([&] { scLayouts_.MouseLeave(); });
  }
  // Runs f when there are layouts; false when a handler it reached freed the owner.
  template <class F>
  bool ToLayouts(F f) {
    if (!HasScLayouts()) return true;
    const std::weak_ptr<const int> alive = routingLife_;
    f();
    return !alive.expired();
  }
  // Skin binding of the layouts' sub-controls.
  void ScSetSkinData(skin::TspSkinData* data) { scLayouts_.SetSkinData(data); }
  void ScSetSkinDataName(const QString& name) { scLayouts_.SetSkinDataName(name); }
  void ScChangeSkinData() { scLayouts_.ChangeSkinData(); }
  vcl::TCursor ScGetCursorAt(int x, int y, bool& handled) {
    handled = false;
    return HasScLayouts() ? scLayouts_.GetCursorAt(x, y, handled) : vcl::crDefault;
  }

  TesselScLayouts scLayouts_;
  bool scCaptured_ = false;
  std::shared_ptr<const int> routingLife_ = std::make_shared<const int>(0);  // expires with the owner
};

// The owner of sub-controls drawn inside items and group headers: on top of the shared routing,
// the owner's own hooks (all empty), the skin binding, the cursor, and the focus and capture
// requests made to the view with the owner as holder.
class TesselSubControlsHost : public TesselSubControlsRouting {
 public:
  // Stored and passed to the layouts, then ChangeSkinData.
  virtual void SetSkinData(skin::TspSkinData* data);
  virtual void SetSkinDataName(const QString& name);
  // The sub-controls follow the skin.
  virtual void ChangeSkinData();
  skin::TspSkinData* SkinData() const { return skinData_; }
  QString SkinDataName() const { return skinDataName_; }
  // A new cursor shows at once where the mouse rests, unless somebody holds the view's capture.
  virtual void SetCursor(vcl::TCursor cursor);
  vcl::TCursor Cursor() const { return cursor_; }
  virtual void SetFocused();
  // The focus back to the view itself.
  virtual void RestoreFocus();
  virtual void SetCapture();
  // Only while this owner holds the view's capture.
  virtual void ReleaseCapture();

  // Press, move and double click reach the layouts, then the hook unless a sub-control holds the
  // capture; the release reaches the layouts while they hold it and the hook otherwise.
  virtual void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    if (ScMouseDown(b, s, x, y)) MouseDown(b, s, x, y);
  }
  virtual void DoMouseMove(vcl::TShiftState s, int x, int y) {
    if (ScMouseMove(s, x, y)) MouseMove(s, x, y);
  }
  virtual void DoMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    if (ScMouseUp(b, s, x, y)) MouseUp(b, s, x, y);
  }
  virtual void DoMouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    if (ScMouseDblClick(b, s, x, y)) MouseDblClick(b, s, x, y);
  }
  virtual void DoMouseLeave() {
    if (ScMouseLeave()) MouseLeave();
  }
  virtual void MouseDown(vcl::TMouseButton, vcl::TShiftState, int, int) {}
  virtual void MouseMove(vcl::TShiftState, int, int) {}
  virtual void MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) {}
  virtual void MouseDblClick(vcl::TMouseButton, vcl::TShiftState, int, int) {}
  virtual void MouseEnter(int, int) {}
  virtual void MouseLeave() {}
  virtual void KeyDown(int, bool&) {}
  virtual void KeyUp(int, bool&) {}
  virtual void KeyPress(int, bool&) {}
  virtual void OnKillFocus() {}
  virtual QString GetHintText(int, int) { return QString(); }

 protected:
  void HostSetCapture() override { SetCapture(); }
  void HostReleaseCapture() override { ReleaseCapture(); }

 private:
  skin::TspSkinData* skinData_ = nullptr;
  QString skinDataName_;
  vcl::TCursor cursor_ = vcl::crDefault;
};
