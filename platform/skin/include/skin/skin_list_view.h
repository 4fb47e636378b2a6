#pragma once
// TspSkinCustomListView: the skin pack's list view. Items (caption, sub-items, icon, state
// image or check box, selection and focus), columns, the four view styles (icons in rows,
// small icons in rows, a list in columns, a report with a header), skinned scroll bars and
// header, multi-selection with Ctrl and Shift, check boxes, state images, in-place label
// editing, sorting, dragging and the list view's events. Every item goes through the
// custom-draw steps (IsCustomDrawn, CustomDrawItem, CustomDrawSubItem) before the view draws
// it in its own look, so a descendant may draw items itself.
//
// The header takes its sections from the skin's button object HeaderSkinDataName, the check
// boxes from the check box object CheckBoxSkinDataName and the bars from "vscrollbar" and
// "hscrollbar", and the list's colour from the skin's window colour; without a skin all look
// like plain Qt widgets.
//
// GUI thread only.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "skin/skin_controls.h"

class QLineEdit;
class QTimer;

namespace skin {

using vcl::TObject;
using vcl::TRect;

// Which rectangle of an item is asked for: the whole item, its icon, its label, or the part
// that shows the selection.
enum TDisplayCode { drBounds = 0, drIcon = 1, drLabel = 2, drSelectBounds = 3 };

enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };
enum TCustomDrawStage { cdPrePaint = 0, cdPostPaint = 1, cdPreErase = 2, cdPostErase = 3 };
enum TCustomDrawTarget { dtControl = 0, dtItem = 1, dtSubItem = 2 };
enum TCustomDrawStateFlag : unsigned { cdsSelected = 1, cdsFocused = 2, cdsChecked = 4, cdsHot = 8 };
using TCustomDrawState = unsigned;
// What of an item changes: its text, its image, or its state (selection, focus, check).
enum TItemChange { ctText = 0, ctImage = 1, ctState = 2 };
enum TSortType { stNone = 0, stData = 1, stText = 2, stBoth = 3 };
enum TIconArrangement { iaTop = 0, iaLeft = 1 };
enum TDragMode { dmManual = 0, dmAutomatic = 1 };
enum TDragKind { dkDrag = 0, dkDock = 1 };
enum TDragState { dsDragEnter = 0, dsDragLeave = 1, dsDragMove = 2 };
enum TListHitTest { htNowhere = 0, htOnIcon = 1, htOnLabel = 2, htOnStateIcon = 3, htOnItem = 4 };

class TspSkinCustomListView;

// A dotted frame just inside the rectangle in the canvas's font colour (the focus mark).
void DrawFocusRect(vcl::TCanvas& canvas, const TRect& r);

class TListItem {
 public:
  explicit TListItem(TspSkinCustomListView* owner) : owner_(owner) {}
  virtual ~TListItem() { *alive_ = false; }
  TListItem(const TListItem&) = delete;
  TListItem& operator=(const TListItem&) = delete;

  TspSkinCustomListView* ListView() const { return owner_; }
  int Index() const { return index_; }
  // Plain fields; SetCaption and SetImageIndex go through OnChanging and OnChange.
  QString Caption;
  int ImageIndex = -1;
  // The picture of StateImages shown left of the icon (when the view has no check boxes).
  int StateIndex = -1;
  QStringList SubItems;
  void* Data = nullptr;
  void SetCaption(const QString& caption);
  void SetImageIndex(int index);
  void SetData(void* data);

  bool Selected() const { return selected_; }
  void SetSelected(bool on);
  bool Focused() const;
  void SetFocused(bool on);
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  TRect DisplayRect(TDisplayCode code) const;
  // Scrolls the item into view.
  void MakeVisible(bool partialOK);
  // Starts editing the label in place; false when the view is read-only or OnEditing refuses.
  bool EditCaption();
  void Delete();

 private:
  friend class TListItems;
  friend class TspSkinCustomListView;
  TspSkinCustomListView* owner_;
  int index_ = -1;
  // False once the item is freed: a change raised to handlers that free the item stops there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool selected_ = false;
  bool checked_ = false;
};

// The items of a list view, made by its CreateListItem. With owner data the collection holds
// Count items whose content the view fetches before each use.
class TListItems {
 public:
  // The most items SetCount makes, and the most AllocBy reserves: each item is an object of its
  // own, and no list shows more rows than this to a person.
  static constexpr int kMaxCount = 100000;
  explicit TListItems(TspSkinCustomListView* owner) : owner_(owner) {}
  ~TListItems();
  int Count() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int index) const;
  TListItem* Add();
  TListItem* Insert(int index);
  void Delete(int index);
  void Clear();
  // Negative counts make the list empty; a count above kMaxCount is refused (the list stays).
  void SetCount(int count);
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  bool Updating() const { return updating_ > 0; }
  // Room for this many more items without reallocation (the view's AllocBy).
  void Reserve(int extra) { items_.reserve(items_.size() + size_t(std::clamp(extra, 0, kMaxCount))); }

 private:
  friend class TspSkinCustomListView;
  void Renumber(int from);
  TspSkinCustomListView* owner_;
  std::vector<std::unique_ptr<TListItem>> items_;
  int updating_ = 0;
};

class TListColumn {
 public:
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  int Width() const { return width_; }
  // Kept within MinWidth and MaxWidth (0: no limit).
  void SetWidth(int width);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  int ImageIndex = -1;
  int MinWidth = 0, MaxWidth = 0;
  int Tag = 0;
  // The index in Columns (the sub-item it shows) stays when the user drags the section
  // elsewhere; Position is its place in the order the sections are shown, from the left.
  int Index() const { return index_; }
  int Position() const;

 private:
  friend class TListColumns;
  explicit TListColumn(TspSkinCustomListView* owner) : owner_(owner) {}
  TspSkinCustomListView* owner_;
  QString caption_;
  int width_ = 50;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  int index_ = 0;
};

class TListColumns {
 public:
  explicit TListColumns(TspSkinCustomListView* owner) : owner_(owner) {}
  int Count() const { return static_cast<int>(columns_.size()); }
  TListColumn* Items(int index) const;
  TListColumn* Add();
  void Delete(int index);
  void Clear();
  // The display order: the column index at each position from the left.
  const std::vector<int>& Order() const { return order_; }
  // Moves column `index` to display position `position` (clamped); false when nothing moved.
  bool Move(int index, int position);

 private:
  friend class TListColumn;
  TspSkinCustomListView* owner_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
  std::vector<int> order_;
};

struct TIconOptions {
  TIconArrangement Arrangement = iaTop;
  bool AutoArrange = false;
  // Captions of the icon view take two lines; without, one.
  bool WrapText = true;
};

class TspSkinCustomListView : public TspSkinControl {
 public:
  explicit TspSkinCustomListView(QWidget* parent = nullptr);
  ~TspSkinCustomListView() override;

  // ---- Items and columns ---------------------------------------------------------------------
  TListItems* Items() const { return items_.get(); }
  TListColumns* Columns() const { return columns_.get(); }
  virtual int GetCount() const { return items_->Count(); }
  virtual TListItem* GetItem(int index) const { return items_->Item(index); }
  bool OwnerData() const { return ownerData_; }
  void SetOwnerData(bool on) { ownerData_ = on; }
  // Items reserved at a time, 0 to TListItems::kMaxCount.
  int AllocBy() const { return allocBy_; }
  void SetAllocBy(int n);

  // ---- Look ----------------------------------------------------------------------------------
  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle style);
  vcl::TImageList* LargeImages() const { return largeImages_; }
  virtual void SetLargeImages(vcl::TImageList* list);
  vcl::TImageList* SmallImages() const { return smallImages_; }
  virtual void SetSmallImages(vcl::TImageList* list);
  vcl::TImageList* StateImages() const { return stateImages_; }
  void SetStateImages(vcl::TImageList* list);
  bool HideSelection = true;
  bool RowSelect = false;
  bool GridLines() const { return gridLines_; }
  void SetGridLines(bool on);
  bool Checkboxes() const { return checkboxes_; }
  void SetCheckboxes(bool on);
  bool ShowColumnHeaders() const { return showColumnHeaders_; }
  void SetShowColumnHeaders(bool on);
  // Stored only: the view lays its items out in one area and has no work areas to frame,
  // so there is nothing for the frames of work areas to show.
  bool ShowWorkAreas = false;
  TIconOptions IconOptions() const { return iconOptions_; }
  void SetIconOptions(const TIconOptions& options);
  QString HeaderSkinDataName() const { return headerSkinDataName_; }
  void SetHeaderSkinDataName(const QString& name);
  QString CheckBoxSkinDataName() const { return checkSkinDataName_; }
  void SetCheckBoxSkinDataName(const QString& name);
  TspSkinScrollBar* VScrollBar() const { return vScroll_; }
  TspSkinScrollBar* HScrollBar() const { return hScroll_; }
  void SetSkinData(TspSkinData* data) override;
  // The skin colours of the list, or the system colours without a skin.
  const TspSkinColors& SkinColours() const;
  TColor SkinColor(TColor TspSkinColors::*which) const { return SkinColours().*which; }
  // The fill of a shown selection: the highlight while the list has the focus, else the
  // button shadow.
  TColor SelectionColour() const;
  // The colour of an item's text drawn on a ground: the highlight text for a selected item,
  // else the window text, each kept where it reads there (a dark skin's selection out of
  // focus is its dark button shadow), else the skin's text colour that does.
  TColor ItemTextColour(bool selected, TColor ground) const;

  // ---- Behaviour -----------------------------------------------------------------------------
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);
  bool ReadOnly = false;
  // Header sections that are pressed fire OnColumnClick; dragged elsewhere among the
  // sections they change places (OnColumnDragged), their cells going with them.
  bool ColumnClick = true;
  TSortType SortType() const { return sortType_; }
  void SetSortType(TSortType type);
  TDragMode DragMode = dmManual;
  TDragKind DragKind = dkDrag;
  vcl::TCursor DragCursor = vcl::crDrag;
  // A dragged header section follows the pointer (besides the mark where it would land).
  bool FullDrag = false;

  // ---- Selection and focus -------------------------------------------------------------------
  // The first selected item, -1 for none; setting it selects that item alone.
  TListItem* Selected() const { return GetItem(SelectedIndex()); }
  int SelectedIndex() const;
  void SetSelectedIndex(int index);
  int SelCount() const;
  void SelectAll();
  void ClearSelection();
  TListItem* ItemFocused() const { return GetItem(focused_); }
  int FocusedIndex() const { return focused_; }
  void SetFocusedIndex(int index);
  bool Focused() const { return hasFocus() || focusForTest_; }
  void SetFocusForTest(bool on) { focusForTest_ = on; Invalidate(); }

  // ---- Geometry ------------------------------------------------------------------------------
  // The item's rectangles in client coordinates, also above or below the client area.
  TRect ItemRect(int index, TDisplayCode code) const;
  // The rectangle of the item's check box or state image (empty without).
  TRect StateRect(int index) const;
  // Column k's cell of a report row (k = 0: the caption's column).
  TRect SubItemRect(int index, int column) const;
  TListItem* GetItemAt(int x, int y) const;
  TListHitTest HitTest(int x, int y, TListItem** item) const;
  // The band of the header and the area the items are drawn in.
  int HeaderHeight() const;
  TRect ItemArea() const;
  int TopOffset() const { return top_; }
  void SetTopOffset(int offset);
  int LeftOffset() const { return left_; }
  void SetLeftOffset(int offset);
  void UpdateItems(int first, int last);
  void BeginUpdate() { items_->BeginUpdate(); }
  void EndUpdate() { items_->EndUpdate(); }
  // The column of a header point, -1 outside the sections.
  int ColumnAt(int x) const;

  // ---- Sorting -------------------------------------------------------------------------------
  using TLVCompare = std::function<int(TListItem* a, TListItem* b, long data)>;
  // Sorts the items by OnCompare, or by caption without it (stable).
  bool AlphaSort();
  // Sorts by the function (OnCompare when none is given), which answers < 0, 0 or > 0.
  bool CustomSort(const TLVCompare& compare, long data);

  // ---- Label editing -------------------------------------------------------------------------
  bool IsEditing() const;
  QLineEdit* EditControl() const { return editor_; }
  TListItem* EditedItem() const { return GetItem(editIndex_); }
  // Ends an edit: commit keeps the text (through OnEdited), otherwise it is dropped.
  void EndEdit(bool commit);

  // ---- Events --------------------------------------------------------------------------------
  std::function<void(TObject*, TListItem*, TItemChange)> OnChange;
  std::function<void(TObject*, TListItem*, TItemChange, bool& allow)> OnChanging;
  std::function<void(TObject*, TListColumn*)> OnColumnClick;
  // A header section was dragged to another place and the columns are shown in the new order.
  vcl::TNotifyEvent OnColumnDragged;
  std::function<void(TObject*, TListColumn*, vcl::TPoint)> OnColumnRightClick;
  std::function<void(TObject*, TListItem*, TListItem*, long data, int& compare)> OnCompare;
  std::function<void(TObject*, TListItem*)> OnDeletion, OnInsert;
  std::function<void(TObject*, TListItem*, QString& text)> OnEdited;
  std::function<void(TObject*, TListItem*, bool& allowEdit)> OnEditing;
  std::function<void(TObject*, TListItem*, QString& tip)> OnInfoTip;
  std::function<void(TObject*, TListItem*, bool selected)> OnSelectItem;
  std::function<void(TObject*, TListItem*, TCustomDrawState, bool& defaultDraw)> OnCustomDrawItem;
  std::function<void(TObject*, TListItem*, int subItem, TCustomDrawState, bool& defaultDraw)> OnCustomDrawSubItem;
  // Dragging (DragMode dmAutomatic: a press and a move of a few pixels start it).
  vcl::TNotifyEvent OnStartDrag;
  std::function<void(TObject*, TObject* source, int x, int y, TDragState, bool& accept)> OnDragOver;
  std::function<void(TObject*, TObject* source, int x, int y)> OnDragDrop;
  std::function<void(TObject*, TObject* target, int x, int y)> OnEndDrag;
  bool Dragging() const { return dragging_; }

  // ---- Custom drawing ------------------------------------------------------------------------
  virtual bool IsCustomDrawn(TCustomDrawTarget target, TCustomDrawStage stage) const;
  // Answer whether the view should still draw the item (sub-item) in its own look.
  virtual bool CustomDrawItem(TListItem* item, TCustomDrawState state, TCustomDrawStage stage);
  virtual bool CustomDrawSubItem(TListItem* item, int subItem, TCustomDrawState state, TCustomDrawStage stage);
  // Draws the items and the header into the canvas (the paint's work, callable on a bitmap).
  void DrawItems(vcl::TCanvas& canvas);
  // The canvas of the drawing in progress, none outside it.
  vcl::TCanvas* DrawCanvas() const { return canvas_; }

 protected:
  friend class TListItems;
  friend class TListItem;
  friend class TListColumn;
  friend class TListColumns;
  virtual TListItem* CreateListItem();
  // Fills an owner-data item before it is used; true when handled.
  virtual bool OwnerDataFetch(TListItem* item) { (void)item; return true; }
  // Called before an item is removed; fires OnDeletion.
  virtual void Delete(TListItem* item);
  virtual void InsertItem(TListItem* item);
  // A change of the items or columns: lays out again and repaints.
  void ItemsChanged();
  bool CanChange(TListItem* item, TItemChange change);
  void Change(TListItem* item, TItemChange change);

  void Paint() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void DblClick() override;
  void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;
  void MouseLeave() override;
  void Resize() override;
  void ChangeSkinData() override;
  bool event(QEvent* event) override;

  // The view's own look of an item and of one report cell.
  void DefaultDrawItem(vcl::TCanvas& canvas, TListItem* item, TCustomDrawState state);
  void DefaultDrawSubItem(vcl::TCanvas& canvas, TListItem* item, int column, TCustomDrawState state);

 private:
  // The content's size for an item area of aw x ah.
  void ContentSize(int aw, int ah, int& w, int& h) const;
  bool ScrollsVertically() const;
  int LineHeight() const;
  int CellWidth() const;
  int CellHeight() const;
  int SmallCellWidth() const;
  int ListColumnWidth() const;
  int PerLine(int areaWidth) const;
  int RowsPerColumn(int areaHeight) const;
  int ClampedTop(int areaHeight) const;
  int ColumnsWidth() const;
  int StateWidth() const;
  int ColumnStart(int column) const;
  int ColumnWidth(int column) const;
  // The column whose right border lies within grip distance of header point x, -1 for none.
  int BorderAt(int x) const;
  // Drops a header press or section drag without effect (the columns changed under it).
  void EndColumnDrag();
  // The boundary between sections (0: before the first, Count: after the last) nearest to
  // header point x, where a dragged section would land.
  int DropBoundary(int x) const;
  TRect CellRect(int index) const;
  void UpdateScrollBars();
  // Moves an offset (not below 0) and its bar along.
  void ScrollTo(int& offset, int value, TspSkinScrollBar* bar);
  void FetchIfOwnerData(TListItem* item) const;
  void SetItemSelected(TListItem* item, bool on);
  // Deselects every selected item but `keep` and, with keepFirst, the first one selected.
  void DeselectOthers(TListItem* keep, bool keepFirst);
  void SelectRange(int from, int to, bool keepOthers);
  void MoveFocus(int next, vcl::TShiftState shift);
  void ToggleChecked(TListItem* item);
  void HoldImages(vcl::TImageList*& slot, vcl::TImageList* list);
  void DrawHeader(vcl::TCanvas& canvas);
  void DrawStateImage(vcl::TCanvas& canvas, TListItem* item);
  void ScheduleEdit(int index);
  void Resort(TItemChange change);
  TspDataSkinButtonControl* HeaderSkin() const;
  TspDataSkinCheckRadioControl* CheckSkin() const;

  std::unique_ptr<TListItems> items_;
  std::unique_ptr<TListColumns> columns_;
  TViewStyle viewStyle_ = vsIcon;
  vcl::TImageList* largeImages_ = nullptr;
  vcl::TImageList* smallImages_ = nullptr;
  vcl::TImageList* stateImages_ = nullptr;
  TIconOptions iconOptions_;
  QString headerSkinDataName_ = QStringLiteral("resizebutton");
  QString checkSkinDataName_ = QStringLiteral("checkbox");
  TspSkinScrollBar* vScroll_;
  TspSkinScrollBar* hScroll_;
  TSortType sortType_ = stNone;
  bool ownerData_ = false, focusForTest_ = false, multiSelect_ = false, gridLines_ = false, checkboxes_ = false,
       showColumnHeaders_ = true;
  int allocBy_ = 0;
  int focused_ = -1, anchor_ = -1, top_ = 0, left_ = 0;
  vcl::TCanvas* canvas_ = nullptr;
  // Header interaction: the pressed and the hot section, and a border being dragged.
  int pressedColumn_ = -1, hotColumn_ = -1, sizingColumn_ = -1, sizingStart_ = 0, sizingWidth_ = 0;
  // A pressed section moved far enough is being dragged; pressX_ is where it was pressed and
  // dragX_ where the pointer is now.
  bool columnDragging_ = false;
  int pressX_ = 0, dragX_ = 0;
  // Label editing.
  QLineEdit* editor_ = nullptr;
  int editIndex_ = -1;
  QTimer* editTimer_;
  int pendingEdit_ = -1;
  bool pressWasOnSelected_ = false;
  // Dragging.
  bool dragging_ = false, dragArmed_ = false;
  vcl::TPoint dragStart_;
  bool layingOut_ = false;
  bool skinColoured_ = false;
  TColor plainColour_ = vcl::clWindow;
};

}  // namespace skin
