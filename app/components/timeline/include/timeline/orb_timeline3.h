#pragma once
// TOrbTimeLine3: the multi-track timeline editor. Composes a row of head buttons, the ruler the
// application assigns (Scale), the line container it owns and two scroll bars; forwards most
// properties and operations to the container and answers the parameter and colour queries of
// its children.
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "timeline/orb_line_container3.h"
#include "timeline/orb_scale_slider3.h"
#include "vcl/classes.h"

namespace orb::tl {

class TOrbTimeLine3;

// An event of the timeline: a handler assigned to it is passed, with the timeline's other
// events, to the container (SetContainerEvent), which raises it.
template <class F>
class TOrbTLEvent {
 public:
  explicit TOrbTLEvent(TOrbTimeLine3* owner) : owner_(owner) {}
  TOrbTLEvent(const TOrbTLEvent&) = delete;
  TOrbTLEvent& operator=(F f);
  const F& operator*() const { return f_; }
  explicit operator bool() const { return static_cast<bool>(f_); }

 private:
  TOrbTimeLine3* owner_;
  F f_;
};

// The timeline's scroll bars: VCL's page size, which only sizes the thumb, kept apart from the
// large change that a click beside the thumb scrolls by. Positions run from the minimum to the
// minimum + Max - PageSize.
class TOrbTLScrollBar : public skin::TspSkinScrollBar {
 public:
  using skin::TspSkinScrollBar::TspSkinScrollBar;
  int PageSize() const { return pageSize_; }
  void SetPageSize(int p);
  // The last position (less the minimum) plus the page size.
  int Max() const { return maximum() - minimum() + pageSize_; }
  void SetMax(int m) {  // any m: the last position is held inside the int range
    const long long last = static_cast<long long>(minimum()) + std::max<long long>(0, static_cast<long long>(m) - pageSize_);
    setRange(minimum(), static_cast<int>(std::min<long long>(last, INT_MAX)));
  }
  int SmallChange() const { return singleStep(); }
  void SetSmallChange(int v) { setSingleStep(v); }
  int LargeChange() const { return pageStep(); }
  void SetLargeChange(int v) { setPageStep(v); }

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override;

 private:
  int pageSize_ = 0;
};

enum TOrbTLScrollVisible : uint8_t { svHide = 0, svAlways = 1, svAuto = 2 };

class TOrbTimeLine3 : public skin::TspSkinCustomControl {
 public:
  explicit TOrbTimeLine3(QWidget* parent = nullptr);
  ~TOrbTimeLine3() override;

  // ---- Children ------------------------------------------------------------------------------------
  TOrbScaleSlider3* Scale() const { return scale_; }
  void SetScale(TOrbScaleSlider3* ruler);
  TOrbLineContainer3* Container() const { return container_.get(); }
  TOrbTLScrollBar* VertScrollBar() const { return vbar_.get(); }
  TOrbTLScrollBar* HorzScrollBar() const { return hbar_.get(); }
  int ButtonCount() const { return buttonCount_; }
  void SetButtonCount(int n);
  skin::TspSkinButton* HeadButton(int i) const;
  vcl::TStringList& ButtonHint() { return buttonHint_; }
  void SetButtonHints(const vcl::TStrings& hints);
  // The head buttons' pictures (not owned). The timeline follows the list's free notification:
  // a list freed first leaves the buttons without pictures.
  vcl::TImageList* ImageList() const { return imageList_; }
  void SetImageList(vcl::TImageList* list);
  void SetSkinData(skin::TspSkinData* data) override;

  // ---- Properties -----------------------------------------------------------------------------------
  bool FullCursor() const { return fullCursor_; }
  void SetFullCursor(bool v);
  bool FullSelBound() const { return fullSelBound_; }
  void SetMovedMarker(bool v);
  int HeadWidth() const { return container_->Param.HeadWidth; }
  void SetHeadWidth(int w) { container_->SetLineHeadWidth(w); }
  int AlignInterval = 0;
  bool AlignToCursor() const { return alignToCursor_; }
  void SetAlignToCursor(bool v);
  int LineHeight() const { return container_->Param.LineHeight; }
  void SetLineHeight(int h) { container_->SetLineHeight(h); }
  int GroupHeight() const { return container_->Param.GroupHeight; }
  void SetGroupHeight(int h) { container_->SetGroupHeight(h); }
  int FixedLines() const { return container_->GetFixedLines(); }
  void SetFixedLines(int n);
  void SetSuperposition(TOrbTLSuperposition s) { container_->SetSuperPosition(s); }
  TOrbTLSuperposition Superposition() const { return container_->Superposition(); }
  float TransparentCrossSelection() const { return container_->Transparent(); }
  void SetTransparentCrossSelection(float v) { container_->SetTransparent(v); }
  TOrbTLLineHeadType HeadStyle() const { return container_->Param.HeadStyle; }
  void SetHeadStyle(TOrbTLLineHeadType s) { container_->SetHeadStyle(s); }
  bool DrawMoveRectIfSelectChange() const { return drawMoveRect_; }
  void SetDrawMoveRectIfSelectChange(bool v);
  bool UseLBoundWhenMoveSelection() const { return useLBound_; }
  void SetUseLBoundWhenMoveSelection(bool v);
  bool UseRBoundWhenMoveSelection() const { return useRBound_; }
  void SetUseRBoundWhenMoveSelection(bool v);
  // Hints of the items and the head buttons.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool ResizeLine() const { return resizeLine_; }
  void SetResizeLine(bool v);
  TOrbAlignStyle TLTextAlign() const { return textAlign_; }
  void SetTLTextAlign(TOrbAlignStyle a);
  // The container's caption, drawn over its rows; set only when it differs.
  QString Caption() const { return container_->Caption(); }
  void SetCaption(const QString& text);
  // The items' font: the container's.
  const vcl::TFont& Font() const { return container_->Font; }
  void SetFont(const vcl::TFont& f);
  int Paragraph() const { return container_->GetLeftParagraph(); }
  void SetParagraph(int p) { container_->SetLeftParagraph(p); }
  bool MoveOnlySelectedObject() const { return container_->MoveOnlySelectedObject; }
  void SetMoveOnlySelectedObject(bool v) { container_->MoveOnlySelectedObject = v; }
  bool ReindexSelection() const { return container_->ReindexSelection; }
  void SetReindexSelection(bool v);
  // The container's size.
  int ClientWidth() const { return container_->width(); }
  int ClientHeight() const { return container_->height(); }
  // Stored only.
  bool ScrollByPixel = true;
  // The container's tab stop; the timeline itself always stays a tab stop.
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);
  TOrbTLScrollVisible ShowVScrol() const { return showV_; }
  void SetShowVScrol(TOrbTLScrollVisible v);
  TOrbTLScrollVisible ShowHScrol() const { return showH_; }
  void SetShowHScrol(TOrbTLScrollVisible v);
  void SetEnabledState(bool on);

  // ---- Events ----------------------------------------------------------------------------------------
  // Assigning one of these gives the timeline's events to the container again, which raises
  // them with the timeline as Sender. The key events reach the container's own key events
  // and have the container as Sender. OnButtonClick and OnHeadChange the timeline raises itself.
  // (OnMouseDown, OnMouseMove, OnMouseUp, OnDblClick, the key events and OnContextPopup are the
  // timeline's and hide the control's own events of those names.)
  using ContainerType = TOrbLineContainer3;
  TOrbTLEvent<decltype(ContainerType::OnDragDrop)> OnDragDrop{this};
  TOrbTLEvent<decltype(ContainerType::OnDragOver)> OnDragOver{this};
  TOrbTLEvent<decltype(ContainerType::OnEndDrag)> OnEndDrag{this};
  TOrbTLEvent<TOrbEnvPointEvent> OnAddEnvelopePoint{this};
  TOrbTLEvent<TOrbEnvPointEvent> OnDeleteEnvelopePoint{this};
  TOrbTLEvent<TOrbEnvPointEvent> OnChangeEnvelopePoint{this};
  TOrbTLEvent<TOrbSelChangeEvent> OnSelectionChange{this};
  TOrbTLEvent<TOrbSelChangingEvent> OnSelectionChangeing{this};
  TOrbTLEvent<decltype(ContainerType::OnMoveSelDrag)> OnMoveSelDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnStartSelDrag)> OnStartSelDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnEndSelDrag)> OnEndSelDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnMoveLineDrag)> OnMoveLineDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnStartLineDrag)> OnStartLineDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnEndLineDrag)> OnEndLineDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnLineResizeing)> OnLineResizeing{this};
  TOrbTLEvent<decltype(ContainerType::OnLineResize)> OnLineResize{this};
  TOrbTLEvent<decltype(ContainerType::OnGroupExpand)> OnGroupExpand{this};
  TOrbTLEvent<decltype(ContainerType::OnGroupExpanding)> OnGroupExpanding{this};
  TOrbTLEvent<decltype(ContainerType::OnMoveGroupDrag)> OnMoveGroupDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnStartGroupDrag)> OnStartGroupDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnEndGroupDrag)> OnEndGroupDrag{this};
  TOrbTLEvent<decltype(ContainerType::OnItemMouseDown)> OnMouseDown{this};
  TOrbTLEvent<decltype(ContainerType::OnItemMouseMove)> OnMouseMove{this};
  TOrbTLEvent<decltype(ContainerType::OnItemMouseUp)> OnMouseUp{this};
  TOrbTLEvent<TOrbItemDblClick> OnDblClick{this};
  TOrbTLEvent<decltype(ContainerType::OnSelectItem)> OnSelectItem{this};
  std::function<void(TObject*, long)> OnHeadChange;
  TOrbTLEvent<TOrbBeginDraw> OnBeginDraw{this};
  TOrbTLEvent<TOrbEndDraw> OnEndDraw{this};
  TOrbTLEvent<decltype(ContainerType::OnDropRectDraw)> OnDropRectDraw{this};
  TOrbTLEvent<decltype(ContainerType::OnDragRectDraw)> OnDragRectDraw{this};
  std::function<void(TObject*, int)> OnButtonClick;
  TOrbTLEvent<TOrbTryChangeCursor> OnTryChangeCursor{this};
  TOrbTLEvent<decltype(ContainerType::OnTimelineContextPopup)> OnContextPopup{this};
  TOrbTLEvent<decltype(vcl::TCustomControl::OnKeyDown)> OnKeyDown{this};
  TOrbTLEvent<decltype(vcl::TCustomControl::OnKeyPress)> OnKeyPress{this};
  TOrbTLEvent<decltype(vcl::TCustomControl::OnKeyUp)> OnKeyUp{this};
  TOrbTLEvent<decltype(ContainerType::OnWMChar)> OnWMChar{this};

  // ---- Operations (forwarded; those that need the ruler do nothing without one) ----------------------
  TOrbLine3* AddLine(TOrbLineGroup3* group);
  TOrbLine3* InsertLine(TOrbLineGroup3* group, int index);
  // Inserts a track made by the caller; the container takes it over (without a ruler nothing
  // happens and the track stays the caller's).
  void InsertLine(TOrbLineGroup3* group, int index, TOrbLine3* track);
  void DeleteLine(int index);
  // Nothing for a track that is not the timeline's.
  void DeleteLine(TOrbLine3* track);
  TOrbLineGroup3* AddGroup();
  TOrbLineGroup3* InsertGroup(int index);
  void InsertGroup(int index, TOrbLineGroup3* group);
  void DeleteGroup(int index, bool withLines);
  void DeleteGroup(TOrbLineGroup3* group, bool withLines);
  int AddLineToGroup(int line, int group);
  // Into the group of the index (none: out of every group).
  void MoveLine(TOrbLine3* track, int groupIndex, int index) { MoveLine(track, container_->GetGroup(groupIndex), index); }
  void MoveLine(TOrbLine3* track, TOrbLineGroup3* group, int index) { container_->MoveLine(track, group, index); }
  // Within the track's own group.
  void MoveLine(TOrbLine3* track, int index) { if (track) MoveLine(track, track->Group, index); }
  void MoveGroup(TOrbLineGroup3* group, int index) { container_->MoveGroup(group, index); }
  void MoveSelection(TOrbSelection3* clip, TOrbLine3* track, int index) {
    container_->MoveSelection(clip, track, index);
  }
  void DrawDropRect(TOrbLine3* track, int start, int end) { container_->DrawDropRect(track, start, end); }
  bool CheckDragSelection(TOrbDragDrop3& drag);
  bool CheckDragSelection(double& start, double& end, TOrbLine3* track, int alignGroup) {
    return container_->DragSelection(start, end, track, alignGroup);
  }
  TOrbDrawItem3* GetObjectByCoordinate(int x, int y) const;
  // Every object at the point (timeline coordinates); nothing without a list.
  void GetOjectsListByCoordinate(int x, int y, std::vector<TOrbObjectAt>* list) const;
  int GetItemCount() const { return container_->ItemCount(); }
  TOrbBaseLine3* GetItems(int i) const { return container_->Item(i); }
  int GetLineCount() const { return container_->GetLineCount(); }
  int GetGroupCount() const { return container_->GroupCount(); }
  int GetFixedLines() const { return container_->GetFixedLines(); }
  TOrbLine3* GetActivedLine() const { return container_->GetActivedLine(); }
  TOrbLineGroup3* GetActivedGroup() const { return container_->GetActivedGroup(); }
  TOrbSelection3* GetSelectSelection() const { return container_->GetSelectSelection(); }
  TOrbLine3* GetLines(int n) const { return container_->GetLine(n); }
  TOrbLineGroup3* GetGroup(int k) const { return container_->GetGroup(k); }
  TOrbBaseLine3* GetNextVisibleItem(const TOrbBaseLine3* item) const { return container_->GetNextVisibleItem(item); }
  TOrbBaseLine3* GetPreviousVisibleItem(const TOrbBaseLine3* item) const {
    return container_->GetPreviosVisibleItem(item);
  }
  void BeginUpdate();
  void EndUpdate();
  void ZoomIn() { if (scale_) scale_->ZoomIn(); }
  void ZoomOut() { if (scale_) scale_->ZoomOut(); }
  void ZoomFull() { if (scale_) scale_->ZoomFull(); }
  void BeginMoveCursor();
  void EndMoveCursor();
  void DrawMoveCursor(double pos);
  double GetMoveCursorPos() const;
  // The vertical bar's small and large change while it shows, else 0.
  int GetVSmallChange() const { return vbar_->isHidden() ? 0 : vbar_->SmallChange(); }
  int GetVLargeChange() const { return vbar_->isHidden() ? 0 : vbar_->LargeChange(); }
  void Clear();
  // Repaints the rows (full: rebuilt from every item's picture), outside the move-cursor
  // display when it shows.
  void RedrawLines(bool full);
  // Marks every row (with full also every clip) for a redraw; during an update the container's
  // picture is rebuilt and shown at once.
  void FullRedrawLines(bool full);

  // Copies the timeline's events into the container, which passes them on to the items.
  void SetContainerEvent();

  // ---- Parameter and colour service -------------------------------------------------------------------
  double GetParentParametr(int kind, double value);
  TColor GetParentColor(int kind, int index);

  // ---- Layout and scroll bars ------------------------------------------------------------------------
  void IsHeadChange();
  void VertScrollBarCreate();
  void SetHScrolParameter();

 protected:
  void Paint() override;
  void Resize() override;
  void ChangeSkinData() override;
  // Keeps the head buttons' hints back while ShowHint is off.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateSlider();
  void DetachScale(QWidget* newParent);
  // Closes every bracket that reached the container through the ruler that goes (detached, or
  // destroyed when gone is set) and the levels the timeline opened on that ruler.
  void ReleaseScale(QWidget* newParent, bool gone);
  void ApplyImageList();
  void ChangeArea(bool full);
  void ChangeFullLine(bool);
  void HScrollChange();
  void OnTLButtonClick(int tag);
  void LineHeaderChange(TObject* sender, long seekMode);
  double ScalePos(double value);
  double Command(double value);
  double DrawBackground();
  bool HasSkinObject() const { return SkinIndex() != -1 && SkinObject(); }

  TOrbScaleSlider3* scale_ = nullptr;
  vcl::TImageList* imageList_ = nullptr;
  bool moveCursorMode_ = false, fullCursor_ = true, fullSelBound_ = true, layoutPending_ = true;
  bool horizontalTracking_ = true, alignToCursor_ = false;
  bool showHint_ = true, resizeLine_ = true, tabStop_ = true;
  bool drawMoveRect_ = true, useLBound_ = true, useRBound_ = true;
  TOrbAlignStyle textAlign_ = alsCenterCenter;
  int lastHPos_ = 0, laidOutHeadWidth_ = 0, buttonCount_ = 0;
  TOrbTLScrollVisible showV_ = svAuto, showH_ = svAuto;
  std::unique_ptr<TOrbTLScrollBar> hbar_;
  std::unique_ptr<TOrbTLScrollBar> vbar_;
  std::unique_ptr<TOrbLineContainer3> container_;
  std::unique_ptr<vcl::TBitmap> background_;
  vcl::TStringList buttonHint_;
  std::vector<std::unique_ptr<skin::TspSkinButton>> buttons_;
  std::unique_ptr<skin::TspSkinButton> filler_;
  skin::TspSkinButton* clickedButton_ = nullptr;  // the head button whose click runs
  // Where each open BeginUpdate of the timeline went: a ruler, the container (none), or a level
  // already closed because its ruler went away.
  struct UpdateLevel {
    TOrbScaleSlider3* ruler;
    bool closed;
  };
  std::vector<UpdateLevel> updateLevels_;
  // Container levels and the move cursor opened by the ruler's commands 0 and 2 and not yet
  // closed by 1 and 3: what the container must be given back when the ruler goes.
  int commandUpdates_ = 0;
  bool commandMoveCursor_ = false;
  QMetaObject::Connection scaleGone_;
};

template <class F>
TOrbTLEvent<F>& TOrbTLEvent<F>::operator=(F f) {
  f_ = std::move(f);
  owner_->SetContainerEvent();
  return *this;
}

// The component palette page "OrbComponents" as a list: the components this library registers.
struct TOrbComponentEntry {
  const char* Page;
  const char* Name;
};
const std::vector<TOrbComponentEntry>& Register();

}  // namespace orb::tl
