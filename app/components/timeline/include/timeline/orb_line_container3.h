#pragma once
// TOrbLineContainer3: the control inside the timeline that holds the tracks and groups in one
// vertical list (Param.Items, a group followed directly by its tracks), lays them out, scrolls
// them, lets the user drag, resize and collapse them and move their clips, and paints them
// double-buffered with the drag feedback, guide lines, markers and cursors over them.
#include <memory>

#include <QPointer>

#include "skin/skin_controls.h"
#include "timeline/orb_marker3.h"
#include "timeline/orb_timeline_items.h"
#include "vcl/forms.h"

namespace orb::tl {

// The state of a drag over the container, as VCL's drag and drop reports it.
enum TDragState : uint8_t { dsDragEnter = 0, dsDragLeave = 1, dsDragMove = 2 };

// A window message as the key-down notification hands it on (Msg CN_KEYDOWN, WParam the
// virtual-key code); a handler that sets Result keeps the default key handling from running.
struct TMessage {
  unsigned Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
constexpr unsigned CN_KEYDOWN = 0xBC00 + 0x0100;

// What the container puts into the hint it shows: the control the hint is for (the timeline)
// and the item under the mouse.
struct TOrbHintInfo {
  TObject* HintControl = nullptr;
  TOrbDrawItem3* HintData = nullptr;
};

// One external drop (filled by the caller, completed by DragSelection).
struct TOrbDragDrop3 {
  int X = 0;
  int Y = 0;
  double Length = 0;
  TOrbLine3* Line = nullptr;
  double LineStartPos = -1, LineEndPos = -1;
  TOrbLine3* DropLine = nullptr;
  double StartPos = -1, EndPos = -1;
  int AlignGroup = 0;
};

// One entry of GetOjectsListByCoordinate: the object and its kind (0 track, 1 group, 2 clip,
// 5 an envelope's curve, 6 an envelope's point).
struct TOrbObjectAt {
  void* Object;
  int Kind;
};

class TOrbLineContainer3 : public skin::TspSkinCustomControl {
 public:
  explicit TOrbLineContainer3(QWidget* parent = nullptr);
  ~TOrbLineContainer3() override;

  TOrbTimeLineParam3 Param;
  TOrbMarkers3 Markers;  // guide marks of a changing clip edge, in pixels of the clip area

  // ---- State -----------------------------------------------------------------------------------
  int UpdateCount() const { return updateCount_; }
  int FixedCount() const { return fixedCount_; }
  int GroupCount() const { return groupCount_; }
  int ScrollPos = 0;
  bool ResizeLine = true;
  // Passed to every track and group, also to those inserted later.
  bool ShowHint() const { return showHint_; }
  bool MoveOnlySelectedObject = false;
  bool ReindexSelection = false;
  TOrbTLSuperposition Superposition() const { return superposition_; }
  TOrbBaseLine3* ActivedLine = nullptr;
  TOrbSelection3* SelectSelection = nullptr;
  // The timeline's vertical bar, read and set but not owned; forgotten when it is destroyed.
  QPointer<skin::TspSkinScrollBar> ScrollBar;
  int DragState() const { return dragState_; }
  int TargetIndex() const { return targetIndex_; }
  TOrbSelection3* DraggedClip() const { return draggedClip_; }
  int MoveMode() const { return moveMode_; }

  // ---- Events (the timeline copies its handlers here) -------------------------------------------
  vcl::TNotifyEvent OnLayoutChange;
  std::function<void(TObject*, int)> OnHeadWidthChange;
  TOrbEnvPointEvent OnAddEnvelopePoint, OnDeleteEnvelopePoint, OnChangeEnvelopePoint;
  TOrbSelChangeEvent OnSelectionChange;
  TOrbSelChangingEvent OnSelectionChangeing;
  std::function<void(TObject*, TOrbSelection3*, TOrbLine3*, double&, double&, bool&)> OnMoveSelDrag;
  std::function<void(TObject*, TOrbLine3*, TOrbSelection3*, bool&)> OnStartSelDrag;
  std::function<void(TObject*, TOrbLine3*, TOrbSelection3*, TOrbLine3*)> OnEndSelDrag;
  std::function<void(TObject*, TOrbLine3*, TOrbLineGroup3*, long, long, long, bool&)> OnMoveLineDrag;
  std::function<void(TObject*, TOrbLine3*, bool&)> OnStartLineDrag;
  std::function<void(TObject*, TOrbLine3*, TOrbLineGroup3*, int)> OnEndLineDrag;
  std::function<void(TObject*, TOrbBaseLine3*, long&)> OnLineResizeing;
  std::function<void(TObject*, TOrbBaseLine3*, long)> OnLineResize;
  std::function<void(TObject*, TOrbLineGroup3*, bool)> OnGroupExpand;
  std::function<void(TObject*, TOrbLineGroup3*, bool, bool&)> OnGroupExpanding;
  std::function<void(TObject*, TOrbLineGroup3*, long, long, bool&)> OnMoveGroupDrag;
  std::function<void(TObject*, TOrbLineGroup3*, bool&)> OnStartGroupDrag;
  std::function<void(TObject*, TOrbLineGroup3*, int, int)> OnEndGroupDrag;
  std::function<void(TObject*, vcl::TMouseButton, vcl::TShiftState, int, int, TOrbDrawItem3*)> OnItemMouseDown,
      OnItemMouseUp;
  std::function<void(TObject*, vcl::TShiftState, int, int, TOrbDrawItem3*)> OnItemMouseMove;
  std::function<void(TObject*, TOrbDrawItem3*)> OnSelectItem;
  std::function<void(TObject*, vcl::TCanvas*, TRect, bool&)> OnDropRectDraw, OnDragRectDraw;
  TOrbTryChangeCursor OnTryChangeCursor;
  std::function<void(TObject*, TPoint&)> OnTimelineContextPopup;
  // Drag and drop over the container (Source: the object dragged, or the drop target for
  // OnEndDrag; X, Y in container coordinates).
  std::function<void(TObject*, TObject*, int, int)> OnDragDrop, OnEndDrag;
  std::function<void(TObject*, TObject*, int, int, TDragState, bool&)> OnDragOver;
  std::function<void(TObject*, TMessage&)> OnWMChar;

  // ---- Drag and drop, keys and hints --------------------------------------------------------------
  void DragDrop(TObject* source, int x, int y);
  // Accept starts true when a handler is assigned, false without one.
  void DragOver(TObject* source, int x, int y, TDragState state, bool& accept);
  // Ends a drag that started from the container.
  void DoEndDrag(TObject* target, int x, int y);
  // The key-down notification; true when a handler set the message's result.
  bool WMChar(TMessage& msg);
  TOrbDrawItem3* HintItem() const { return hintItem_; }
  void CMHintShow(TOrbHintInfo& info) const;

  // ---- Queries and index spaces ------------------------------------------------------------------
  int ItemCount() const { return static_cast<int>(Param.Items.size()); }
  TOrbBaseLine3* Item(int g) const { return g >= 0 && g < ItemCount() ? Param.Items[g] : nullptr; }
  int GetLineCount() const { return ItemCount() - groupCount_; }
  TOrbLine3* GetLine(int n) const;
  TOrbLineGroup3* GetGroup(int k) const;
  TOrbLine3* GetActivedLine() const { return dynamic_cast<TOrbLine3*>(ActivedLine); }
  TOrbLineGroup3* GetActivedGroup() const;
  TOrbSelection3* GetSelectSelection() const { return SelectSelection; }
  int GetFixedLines() const;
  TOrbBaseLine3* GetNextVisibleItem(const TOrbBaseLine3* item) const;
  TOrbBaseLine3* GetNextVisibleItem(int g) const;
  TOrbBaseLine3* GetPreviosVisibleItem(const TOrbBaseLine3* item) const;
  TOrbBaseLine3* GetPreviosVisibleItem(int g) const;
  bool ItemIsVisible(const TOrbBaseLine3* item) const;
  TOrbDrawItem3* GetObjectByCoordinate(int x, int y) const;
  void GetOjectsListByCoordinate(int x, int y, std::vector<TOrbObjectAt>* list) const;
  int GlobalIndexToLineIndex(int g) const;
  int GlobalIndexToGroupIndex(int g) const;
  int LineIndexToGlobalIndex(int n) const;
  int GroupIndexToGlobalIndex(int k) const;
  int IndexInGroupToGlobalIndex(TOrbLineGroup3* group, int n) const;
  int DrawIndexToGlobalIndex(int n) const;
  void RenameGroup();

  // ---- Changes of the list ------------------------------------------------------------------------
  TOrbLine3* AddLine(TOrbLineGroup3* group);
  TOrbLine3* InsertLine(TOrbLineGroup3* group, int n);
  void InsertLine(TOrbLineGroup3* group, int n, TOrbLine3* track);
  TOrbLineGroup3* AddGroup() { return InsertGroup(ItemCount()); }
  TOrbLineGroup3* InsertGroup(int n);
  void InsertGroup(int n, TOrbLineGroup3* group);
  void DeleteLine(int n);
  void DeleteGroup(int k, bool withLines);
  void Clear();
  int AddLineToGroup(int lineIndex, int groupIndex);
  void MoveLine(TOrbLine3* track, TOrbLineGroup3* group, int n);
  void MoveGroup(TOrbLineGroup3* group, int n);
  void CollapseExpand(int g, bool expand);
  void SetVisibleItem(TOrbDrawItem3* item);
  void ChangeLineHeigh(TObject* sender, TOrbBaseLine3* item, int h);
  void MakeVisible(TOrbBaseLine3* item);
  void Scroll(int dy, int from);
  void ChangePosY(int first, int last, int dy, bool markChanged);
  TRect RectForNewLine(int g, TOrbBaseLine3* item) const;
  void ScrollChange();
  void SetFixedLines(int n);
  // Places every row again (fixed ones at the top, the rest scrolled below them) and tells the
  // owner, whose scroll bar follows: for a change of the fixed rows while the list is scrolled.
  void LayOutRows() {
    Relayout();
    LayoutChanged();
  }
  void SetFixedHeight();
  int FixedBottom() const;
  void BeginUpdate();
  void EndUpdate();

  // ---- Properties passed to the items --------------------------------------------------------------
  void SetLineHeight(int h);
  void SetGroupHeight(int h);
  void SetLineHeadWidth(int w);
  void SetLeftParagraph(int p);
  void SetHeadStyle(TOrbTLLineHeadType s) { Param.HeadStyle = s; }
  void SetShowHint(bool b);
  void SetItemsFont(const vcl::TFont& f);
  void SetTransparent(float v);
  float Transparent() const { return transparent_; }
  void SetSuperPosition(TOrbTLSuperposition s);
  void SetEnabledState(bool b);
  void SetContainerCaption(const QString& c);
  void SetTLTextAlign(TOrbAlignStyle a);
  int GetLeftParagraph() const { return Param.Paragraph; }
  void SetDrawMoveRectIfSelectChange(bool v) { Param.DrawMoveRectIfSelectChange = v; }
  void SetUseLBoundWhenMoveSelection(bool v) { Param.UseLBoundWhenMoveSelection = v; }
  void SetUseRBoundWhenMoveSelection(bool v) { Param.UseRBoundWhenMoveSelection = v; }
  void SetPropertys();
  void SetEvents();

  // ---- Clip moves and snapping ----------------------------------------------------------------------
  void SendOnMoveSelection();
  void MoveSelection();
  void MoveSelection(TOrbSelection3* clip, TOrbLine3* track, int index);
  int CorrectSuperPos(double& start, double& end, bool movingLeft, TOrbBaseLine3* line, TOrbSelection3* clip, int g);
  void CheckAlign(double& p, double& q, int g, short type, bool startFirst, TOrbSelection3* clip);
  bool FindAlign(TOrbSelection3* clip, double& pos, bool isEnd, int g);
  bool FindAlignToSelection(TOrbSelection3* clip, double& pos, bool isEnd, int w, int g);
  bool FindAlignToMarker(double& pos, int w);
  bool FindAlignToCursor(double& pos, int w);
  bool DragSelection(TOrbDragDrop3& drop);
  bool DragSelection(double& start, double& end, TOrbLine3* line, int g);
  // Whether the Alt key is down; replaceable for tests.
  std::function<bool()> AltKeyDown;

  // ---- Mouse ------------------------------------------------------------------------------------------
  int HitTest(int x, int y, int g);
  // The narrowest head and clip area a drag of the header splitter leaves.
  static constexpr int kMinHeadWidth = 12, kMinClipWidth = 24;
  void SelectItemInContainer(TObject* sender, TOrbDrawItem3* item);

  // ---- Painting ----------------------------------------------------------------------------------------
  void RedrawLines(bool full);
  void RedrawContainer(bool full) { RedrawLines(full); }
  void InvalidateTL(bool withClips);
  void Zoom(bool full);
  void BeginMoveCursor();
  void EndMoveCursor();
  // Runs the redraw outside the move-cursor display when it shows: the display ends (and its
  // update with it), the redraw runs and the display begins again; the move-cursor mode and the
  // update count come back as they were. Without the display just the redraw.
  void RedrawOutsideMoveCursor(const std::function<void()>& redraw);
  void DrawMoveCursor(double pos);
  double MoveCursorPos() const { return moveCursorPos_; }
  bool MoveCursorMode() const { return moveCursorMode_; }
  bool MoveCursorActive() const { return moveCursorActive_; }
  void DrawDropRect(TOrbLine3* track, int start, int end);
  void ForceRedraw() { forceRedraw_ = true; }
  // The full picture of rows, background and caption (rebuilt on a full redraw).
  const vcl::TBitmap& ItemBuffer() const { return itemBuffer_; }
  vcl::TBitmap& ItemBufferRef() { return itemBuffer_; }

 protected:
  void Paint() override;
  void Resize() override;
  void ChangeSkinData() override;
  void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseMove(vcl::TShiftState s, int x, int y) override;
  void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DblClick() override;
  bool DoMouseWheel(vcl::TShiftState s, int delta, TPoint pos) override;
  void DoContextPopup(TPoint pos, bool& handled) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void Click() override {}

 private:
  double Q(int kind, double v) const { return Param.Get(kind, v); }
  TColor Color(int kind, int index, TColor fallback) const {
    return Param.OnGetColor ? Param.OnGetColor(kind, index) : fallback;
  }
  TObject* Sender() const { return Param.Sender; }
  // The timeline's FullSelBound: guide lines at the edges of a changing or moving clip (on
  // without a timeline to ask).
  bool FullSelBound() const { return !Param.OnGetParametr || Q(ipCommand, 10) != 0; }
  void SetItemProperty(TOrbBaseLine3* item);
  void SetLineProperty(TOrbLine3* track);
  void SetItemEvent(TOrbBaseLine3* item);
  void SetLineEvent(TOrbLine3* track);
  void SetGroupEvent(TOrbLineGroup3* group);
  void Delete(int g, int& removedHeight, bool withLines);
  // Deletes entry g and renumbers; the fixed rows stay as many as before.
  void DeleteEntry(int g, bool withLines);
  void ForgetItem(TOrbBaseLine3* item);
  // Chains every visible row from the top (the fixed rows first, the others less ScrollPos).
  void Relayout();
  void LayoutChanged() { if (OnLayoutChange) OnLayoutChange(this); }
  // Gesture parts.
  bool TrackTarget(int x, int y);
  bool SelectGroupHeader(int d, int x, int y);
  void MoveElement();
  void ChangeSize(int x, int y);
  // The head width a splitter drag to x gives: kept where the splitter can be grabbed again and
  // at least kMinClipWidth pixels of clip area remain.
  int DragHeadWidth(int x) const;
  void RaiseMoveDrag();
  void OnTimer();
  void SelectionChangeing(TObject* s, TOrbTLSelChanging t, TOrbLine3* line, TOrbSelection3* clip, double& a,
                          double& b, double& fi, double& fo);
  void SelectionChange(TObject* s, TOrbTLSelChanging t, TOrbLine3* line, TOrbSelection3* clip, double a, double b,
                       double fi, double fo);
  void DeleteSelectionInLine(TOrbSelection3* clip);
  // Painting parts.
  void BuildItemBuffer();
  void DrawMoveLineRect(TCanvas& c);
  void DrawMoveSelectionRect(TCanvas& c, bool force);
  // The guide marks become the two edges (pixels of the clip area), unless they are already.
  void SetDragMarks(int left, int right);
  void DrawDropSelectionRect(TCanvas& c);
  void DrawOverlayLines(TCanvas& c);
  void DrawMoveCursorLine(TCanvas& c);

  int updateCount_ = 0, fixedCount_ = 0, groupCount_ = 0;
  bool showHint_ = true;
  float transparent_ = 0.5f;
  TOrbTLSuperposition superposition_ = spNone;
  TOrbAlignStyle textAlign_ = alsNone;
  bool textAlignSet_ = false;  // SetTLTextAlign was called: new items take textAlign_ even when alsNone
  // Gesture.
  int dragState_ = 0, targetIndex_ = 0, lastMoveX_ = 0, lastMouseX_ = -1, lastMouseY_ = -1;
  TOrbBaseLine3* pressedItem_ = nullptr;
  TOrbLineGroup3* dropGroup_ = nullptr;
  TOrbSelection3* draggedClip_ = nullptr;
  TOrbDrawItem3* hintItem_ = nullptr;
  double grabStartOffset_ = 0, grabEndOffset_ = 0;
  bool hoverAccept_ = true, dragAccept_ = true, resized_ = false, inMouseDown_ = false;
  int moveMode_ = 1, insertIndex_ = 0;
  vcl::TTimer timer_;
  // Painting.
  vcl::TBitmap itemBuffer_;
  bool needFull_ = true, forceRedraw_ = false, moveCursorMode_ = false, moveCursorActive_ = false;
  double moveCursorPos_ = 81;
  bool dropRectActive_ = false;
  TOrbLine3* dropRectLine_ = nullptr;
  int dropStartPos_ = 0, dropEndPos_ = 0;
  // The object of the drag over the container, for the leave notification.
  QPointer<QObject> dragSource_;
};

}  // namespace orb::tl
