#pragma once
// TOrbExtTreeView: a skinned, owner-drawn tree with columns. Column 0 shows the structure
// (indentation, lines, expand button, check box, image, text), further columns the node's
// cells. The model (nodes, cells, the collection) is filled in code; the control lays the
// visible rows out under a header of sections, paints them through its off-screen buffer and
// handles the mouse, the keys, an in-place editor, sorting and drag and drop.
//
// The tree takes its fonts, colours and expand-button pictures from a TOrbExtTreeViewSkinData
// object of its skin (SkinDataName "OrbExtTreeView"), the header from the skin's button object
// and the check boxes from its check box object; without a skin it draws built-in defaults.
//
// GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QTimer>

#include "lists/display_code.h"
#include "lists/header_sections.h"
#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"
#include "skin/skin_hint_window.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace orb {

using skin::TAlignment;
using vcl::TColor;
using vcl::TObject;
using vcl::TRect;

class TOrbExtTreeView;
class TOrbExtTreeViewNodes;
class TOrbExtTreeViewNode;

enum TOrbCheckState : uint8_t { chkUnchecked = 0, chkChecked = 1, chkGrayed = 2 };
enum TNodeAttachMode { naAdd = 0, naAddFirst = 1, naAddChild = 2, naAddChildFirst = 3, naInsert = 4 };

enum TSectionTrackState { tsTrackBegin = 0, tsTrackMove = 1, tsTrackEnd = 2 };
enum TTreeHitTest { thExpandButton = 0, thCheckBox = 1, thImage = 2, thText = 3, thNowhere = 4 };
enum TTimerEvents : uint8_t { teDragScroll = 0, teHintShow = 1, teHintHide = 2 };
enum class TDragMode { dmManual, dmAutomatic };
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };

using TChangeNotify = std::function<void(TObject*)>;

// One cell of a node, shown in column k+1.
class TOrbExtTreeSubItem {
 public:
  const QString& Text() const { return text_; }
  int ImageIndex() const { return imageIndex_; }
  int SelectedIndex() const { return selectedIndex_; }
  void SetText(const QString& text);
  void SetImageIndex(int index);
  void SetSelectedIndex(int index);

 private:
  friend class TOrbExtTreeSubItems;
  void Changed() { if (notify_) notify_(nullptr); }
  QString text_;
  int imageIndex_ = -1;
  int selectedIndex_ = -1;
  TChangeNotify notify_;
};

// The cells of one node; owns them.
class TOrbExtTreeSubItems {
 public:
  TOrbExtTreeSubItems() = default;
  TOrbExtTreeSubItems(const TOrbExtTreeSubItems&) = delete;
  TOrbExtTreeSubItems& operator=(const TOrbExtTreeSubItems&) = delete;
  int Count() const { return static_cast<int>(cells_.size()); }
  TOrbExtTreeSubItem* Add(const QString& text);
  // Only for 0 <= index < Count (appending goes through Add); null otherwise.
  TOrbExtTreeSubItem* Insert(int index, const QString& text);
  void Delete(int index);
  void ClearSubItems();
  TOrbExtTreeSubItem* GetSubItem(int index) const;
  TChangeNotify OnChange;

 private:
  TOrbExtTreeSubItem* Make(const QString& text);
  void Changed() { if (OnChange) OnChange(nullptr); }
  std::vector<std::unique_ptr<TOrbExtTreeSubItem>> cells_;
};

class TOrbExtTreeViewNode {
 public:
  explicit TOrbExtTreeViewNode(TOrbExtTreeViewNodes* owner);
  TOrbExtTreeViewNode(const TOrbExtTreeViewNode&) = delete;
  TOrbExtTreeViewNode& operator=(const TOrbExtTreeViewNode&) = delete;

  void* Data = nullptr;

  const QString& Text() const { return text_; }
  int ImageIndex() const { return imageIndex_; }
  int SelectedIndex() const { return selectedIndex_; }
  TColor BGColor() const { return bgColor_; }
  bool UseBGColor() const { return useBGColor_; }
  TOrbCheckState Checked() const { return checked_; }
  bool Expanded() const { return expanded_; }
  bool Selected() const { return selected_; }
  TOrbExtTreeSubItems* SubItems() const { return subItems_.get(); }
  TOrbExtTreeViewNode* Parent() const { return parent_; }
  TOrbExtTreeView* TreeView() const;

  void SetText(const QString& text);
  void SetImageIndex(int index);
  void SetSelectedIndex(int index);
  void SetBGColor(TColor color);
  void SetUseBGColor(bool on);
  void SetExpanded(bool value);
  void Expand(bool recursive);
  void Collapse(bool recursive);
  void SetSelected(bool value);
  void SetChecked(TOrbCheckState state);
  void SetCheckChild(TOrbCheckState state);
  TOrbCheckState GetState() const;
  void ItemChange(TObject* sender);

  // Navigation.
  TOrbExtTreeViewNode* GetFirstChild() const { return firstChild_; }
  TOrbExtTreeViewNode* GetLastChild() const;
  TOrbExtTreeViewNode* GetNextSibling() const { return next_; }
  TOrbExtTreeViewNode* GetPrevSibling() const { return prev_; }
  TOrbExtTreeViewNode* GetNextChild(TOrbExtTreeViewNode* child) const;
  TOrbExtTreeViewNode* GetPrevChild(TOrbExtTreeViewNode* child) const;
  TOrbExtTreeViewNode* GetChildItem(int i) const;
  int GetCount() const;
  int IndexOf(const TOrbExtTreeViewNode* child) const;
  int GetIndex() const;
  int GetLevel() const;
  int GetAbsoluteIndex() const;
  bool GetHasChildren() const { return firstChild_ != nullptr; }
  bool IsFirstNode() const { return !parent_ && !prev_; }
  bool HasAsParent(const TOrbExtTreeViewNode* node) const { return node && parent_ == node; }
  bool GetVisible() const;
  TOrbExtTreeViewNode* GetNext() const;
  TOrbExtTreeViewNode* GetNextVisible() const;
  TOrbExtTreeViewNode* GetPrev() const;
  TOrbExtTreeViewNode* GetPrevVisible() const;

  void Delete();
  void DeleteChildren();
  void MoveTo(TOrbExtTreeViewNode* target, TNodeAttachMode mode);
  void MakeVisible();
  void EditText();
  TRect DisplayRect(TDisplayCode code) const;

 private:
  friend class TOrbExtTreeViewNodes;
  friend class TOrbExtTreeView;
  void Repaint() const;
  void Relayout() const;
  bool InSubtreeOf(const TOrbExtTreeViewNode* node) const;
  void Unlink();
  // Calls f for each child, in order, that is still a child when its turn comes; the walk ends
  // when this node is gone. The handlers f leads to may delete nodes.
  void EachChild(const std::function<void(TOrbExtTreeViewNode*)>& f);

  TOrbExtTreeViewNode* prev_ = nullptr;
  TOrbExtTreeViewNode* next_ = nullptr;
  TOrbExtTreeViewNode* parent_ = nullptr;
  TOrbExtTreeViewNode* firstChild_ = nullptr;
  TColor bgColor_ = 0xFFFFFF;
  TOrbCheckState checked_ = chkUnchecked;
  bool expanded_ = false;
  TOrbExtTreeViewNodes* owner_;
  int imageIndex_ = -1;
  bool selected_ = false;
  int selectedIndex_ = -1;
  std::unique_ptr<TOrbExtTreeSubItems> subItems_;
  QString text_;
  bool useBGColor_ = false;
};

// Every node of one tree, in creation order (a node's position is its AbsoluteIndex).
class TOrbExtTreeViewNodes {
 public:
  explicit TOrbExtTreeViewNodes(TOrbExtTreeView* owner) : owner_(owner) {}
  ~TOrbExtTreeViewNodes();
  TOrbExtTreeViewNodes(const TOrbExtTreeViewNodes&) = delete;
  TOrbExtTreeViewNodes& operator=(const TOrbExtTreeViewNodes&) = delete;

  TOrbExtTreeView* Owner() const { return owner_; }
  TOrbExtTreeViewNode* GetItem(int index) const;
  int GetItemsCount() const { return static_cast<int>(nodes_.size()); }
  TOrbExtTreeViewNode* GetFirstNode() const;
  bool Updating() const { return updating_; }

  TOrbExtTreeViewNode* AddNode(TOrbExtTreeViewNode* parent, TOrbExtTreeViewNode* prev,
                               TOrbExtTreeViewNode* next, TOrbExtTreeViewNode* firstChild, const QString& text);
  TOrbExtTreeViewNode* Add(TOrbExtTreeViewNode* sibling, const QString& text);
  TOrbExtTreeViewNode* AddFirst(TOrbExtTreeViewNode* sibling, const QString& text);
  TOrbExtTreeViewNode* AddChild(TOrbExtTreeViewNode* parent, const QString& text);
  TOrbExtTreeViewNode* AddChildFirst(TOrbExtTreeViewNode* parent, const QString& text);
  TOrbExtTreeViewNode* Insert(TOrbExtTreeViewNode* node, const QString& text);
  void Delete(TOrbExtTreeViewNode* node);
  void Clear();
  void BeginUpdate() { updating_ = true; }
  void EndUpdate();

 private:
  friend class TOrbExtTreeViewNode;
  friend class TOrbExtTreeView;
  int IndexOf(const TOrbExtTreeViewNode* node) const;
  // Whether the node is still one of the collection's (compared by address only).
  bool Holds(const TOrbExtTreeViewNode* node) const { return IndexOf(node) >= 0; }
  TOrbExtTreeViewNode* LastRoot() const;
  TOrbExtTreeViewNode* AddChildFirstRootless(const QString& text);
  void Added();
  void DeleteSubtree(TOrbExtTreeViewNode* node);

  std::vector<std::unique_ptr<TOrbExtTreeViewNode>> nodes_;
  // The nodes freed so far; a walk that calls handlers compares it to learn whether any went.
  uint64_t removals_ = 0;
  bool updating_ = false;
  TOrbExtTreeView* owner_;
};

using TOrbTreeHeaderSection = THeaderSection;

using TTreeNodeEvent = std::function<void(TObject*, TOrbExtTreeViewNode*)>;
using TTreeAllowEvent = std::function<void(TObject*, TOrbExtTreeViewNode*, bool&)>;
using TTreeCompare = std::function<int(const void*, const void*)>;

class TOrbExtTreeView : public skin::TspSkinCustomControl, public THeaderSectionsOwner<TOrbExtTreeView> {
 public:
  explicit TOrbExtTreeView(QWidget* parent = nullptr);
  ~TOrbExtTreeView() override;

  TOrbExtTreeViewNodes* Items() const { return items_.get(); }

  // ---- Published properties -----------------------------------------------------------------
  vcl::TImageList* HeaderImages() const { return headerImages_; }
  void SetHeaderImages(vcl::TImageList* list);
  int HeaderHeight() const { return headerHeight_; }
  void SetHeaderHeight(int h);
  int MinSectionWidth() const { return minSectionWidth_; }
  void SetMinSectionWidth(int w);
  bool AutoExpand = false;
  QWidget* Control() const { return control_; }
  void SetControl(QWidget* control);
  TDragMode DragMode = TDragMode::dmManual;
  int EditMaxLength() const;
  void SetEditMaxLength(int n);
  vcl::TImageList* Images() const { return images_; }
  void SetImages(vcl::TImageList* list);
  int Indent() const { return indent_; }
  // Pixels per level, 1 to 1024 (more is 1024); 0 or less is ignored.
  void SetIndent(int v);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int v);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  bool ShowCheckBoxes() const { return showCheckBoxes_; }
  void SetShowStateImages(bool on);
  bool ShowGrid() const { return showGrid_; }
  void SetShowGrid(bool on);
  bool ShowHeader() const { return showHeader_; }
  void SetShowHeader(bool on);
  bool ShowLineFirstLevel() const { return showLineFirstLevel_; }
  void SetShowLineFirstLevel(bool on);
  bool ShowLines() const { return showLines_; }
  void SetShowLines(bool on);
  int SortedColumn() const { return sortedColumn_; }
  void SetSortedColumn(int c);
  bool UseSkinRootFont() const { return useSkinRootFont_; }
  void SetUseSkinRootFont(bool on);
  void SetShowHScroll(bool on);
  void SetSkinData(skin::TspSkinData* data) override;

  // Colours (a skin replaces them).
  TColor ItemColor = 0xFFFFFF, ItemSecondColor = 0xE9E9E9, ItemActiveColor = TColor(0xFF000013),
         GridColor = 0x808080, LevelDrawColor = 0x808080, TransparentColor = 0xFF00FF,
         ActiveFontColor = 0xFF0000, SelectedFontColor = 0, DisabledFontColor = TColor(0xFF000010);
  vcl::TFont ItemFont, RootItemFont;

  // ---- Events ---------------------------------------------------------------------------------
  TTreeNodeEvent OnChangeSelected, OnChangeStateNotify, OnExpanded, OnCollapsed;
  TTreeAllowEvent OnExpanding, OnCollapsing;
  std::function<void(TObject*, TOrbExtTreeViewNode*, TOrbCheckState, bool&)> OnChangeState;
  std::function<void(TObject*, TOrbExtTreeViewNode*, TOrbExtTreeViewNode*, int&)> OnCompare;
  std::function<void(TObject*, TObject*, int, int, TOrbExtTreeViewNode*)> OnDragDrop, OnEndDrag;
  std::function<void(TObject*, TObject*, int, int, TDragState, TOrbExtTreeViewNode*, bool&)> OnDragOver;
  std::function<void(TObject*, TOrbExtTreeViewNode*, QString&)> OnEdited;
  std::function<void(TObject*, TOrbExtTreeViewNode*, bool&, QString&)> OnEditing;
  std::function<void(TObject*, vcl::TMouseButton, vcl::TShiftState, int, int)> OnHeaderMouseDown, OnHeaderMouseUp;
  std::function<void(TObject*, vcl::TShiftState, int, int)> OnHeaderMouseMove;
  std::function<void(TObject*, int)> OnSectionClick, OnSectionDblClick;
  std::function<void(TObject*, int, int, TSectionTrackState)> OnSectionTrack;
  std::function<void(TObject*, vcl::Word&)> OnWMChar;
  std::function<void(TObject*, vcl::TCanvas&)> OnCustomDrawAfterItems;
  std::function<void(TObject*, vcl::TCanvas&, TOrbExtTreeViewNode*, TRect)> OnCustomDrawItem;

  // ---- Sections -------------------------------------------------------------------------------
  void AddSection(const QString& text);
  bool DeleteSection();
  void ClearSections();
  void SetSectionWidth(int i, int w);
  int GetColumn(int x) const;
  static int GetTextOffSet(int start, int end, TAlignment a);

  // ---- Geometry -------------------------------------------------------------------------------
  int GetItemOffSet(const TOrbExtTreeViewNode* node, int kind) const;
  int RowHeight(const TOrbExtTreeViewNode* node) const;
  int GetHeight() const;
  int GetClientHeight() const;
  TRect GetItemsDisplayRect() const;
  int GetItemPosition(const TOrbExtTreeViewNode* node) const;
  TOrbExtTreeViewNode* GetFirstVisibleNode() const;
  TOrbExtTreeViewNode* GetItemAt(int x, int y) const;
  TRect GetExpandRect(const TOrbExtTreeViewNode* node) const;
  TRect GetCheckRect(const TOrbExtTreeViewNode* node) const;
  void SetVisibleNode(TOrbExtTreeViewNode* node);
  void ChangeScrollSize();
  void ResizeComponent();
  void Refresh();
  void FullExpand();
  void FullCollapse();
  bool EnableChildrens() const;
  int HeaderBand() const { return showHeader_ ? headerHeight_ : 0; }
  skin::TspSkinScrollBar* VScrollBar() const { return vScroll_; }
  skin::TspSkinScrollBar* HScrollBar() const { return hScroll_; }
  skin::TspSkinEdit* Editor() const { return editor_; }
  int ExpandButtonSize() const { return expandSize_; }
  int CheckBoxWidth() const { return checkWidth_; }
  int CheckBoxHeight() const { return checkHeight_; }

  // ---- Selection and input --------------------------------------------------------------------
  int GetSelectionCount() const;
  TOrbExtTreeViewNode* GetSelectedNodes(int index) const;
  TOrbExtTreeViewNode* GetSelected() const { return GetSelectedNodes(0); }
  void SetSelected(TOrbExtTreeViewNode* node);
  void Select(TOrbExtTreeViewNode* node);
  void Deselect(TOrbExtTreeViewNode* node);
  void ClearSelection(bool keepFirst);
  TOrbExtTreeViewNode* GetSelections(std::vector<TOrbExtTreeViewNode*>& list) const;
  void ChangeCheckState(TOrbExtTreeViewNode* node);
  TTreeHitTest GetHitTestInfo(int x, int y, TOrbExtTreeViewNode* node);
  void SetTimerEvent(TTimerEvents mode);
  TTimerEvents TimerMode() const { return timerMode_; }
  bool TimerActive() const { return timer_.isActive(); }
  int HotNode() const { return hotNode_; }
  int HotSection() const { return hotSection_; }
  int DropTarget() const { return dropTarget_; }
  QString PendingHint() const { return hintText_; }
  TOrbExtTreeViewNode* Anchor() const { return anchor_; }
  void OnTimer();

  // ---- Editing, sorting, drag -----------------------------------------------------------------
  void StartEditing(TOrbExtTreeViewNode* node);
  void EndEditing();
  void HideEditor(bool focusTree);
  void Sort(bool ascending, const TTreeCompare& compare = nullptr);
  void SortChildrens(TOrbExtTreeViewNode* node, bool ascending, const TTreeCompare& compare = nullptr);
  int DefaultCompare(const TOrbExtTreeViewNode* a, const TOrbExtTreeViewNode* b) const;
  // The drag machinery's handlers (client coordinates): the application or the platform's
  // drag calls them while something is dragged over, dropped on or released from the tree.
  void DragOver(TObject* source, int x, int y, TDragState state, bool& accept);
  void DragDrop(TObject* source, int x, int y);
  void DoEndDrag(TObject* target, int x, int y);
  void BeginAutoDrag(int x, int y);
  // The automatic drag's moves and its release (client coordinates).
  void DragMoveTo(int x, int y);
  void EndAutoDrag(int x, int y);
  bool Dragging() const { return dragging_; }

  // ---- Painting -------------------------------------------------------------------------------
  void DrawItems(vcl::TBitmap& bitmap);
  void DrawHeader(vcl::TBitmap& bitmap);
  void DrawItem(vcl::TBitmap& bitmap, TOrbExtTreeViewNode* node, TRect rect, bool odd);
  void DrawImageFromList(vcl::TImageList* list, int index, vcl::TBitmap& bitmap, TRect part, int x, int y);

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override { DrawItems(image); }
  void CreateControlSkinImage(vcl::TBitmap& image) override { DrawItems(image); }
  bool Skinned() const override { return true; }
  void ChangeSkinData() override;
  void Click() override;
  void DblClick() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseLeave() override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;
  void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
  void Resize() override;
  void DoContextPopup(vcl::TPoint mousePos, bool& handled) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TOrbExtTreeViewNodes;
  friend class TOrbExtTreeViewNode;
  int MouseX(int clientX) const;
  void ScrollBy(skin::TspSkinScrollBar* bar, int delta);
  int TextWidthOf(const TOrbExtTreeViewNode* node, const QString& text);
  const vcl::TFont& FontOf(const TOrbExtTreeViewNode* node) const;
  int ImageIndexOf(const TOrbExtTreeViewNode* node) const;
  void ScrollIntoView(TOrbExtTreeViewNode* node);
  void HideHint();
  void KeyUpDown(bool down, vcl::TShiftState shift);
  void ForgetRemovedSections();
  // For walks over nodes that call handlers, which may free nodes: the nodes now (collection
  // order), a mark taken before the walk, and whether a node is still the tree's (a look-up
  // only once some node was freed after the mark).
  std::vector<TOrbExtTreeViewNode*> NodesNow() const;
  uint64_t FreeMark() const { return items_->removals_; }
  bool Held(const TOrbExtTreeViewNode* node, uint64_t mark) const {
    return node && (items_->removals_ == mark || items_->Holds(node));
  }
  // Deselects every other node and selects p; whether p is still the tree's afterwards.
  bool SelectAlone(TOrbExtTreeViewNode* p);
  // The Shift range: every node deselected, then a, p and the nodes between them selected.
  void SelectRange(TOrbExtTreeViewNode* a, TOrbExtTreeViewNode* p);
  TRect CheckPart(const TOrbExtTreeViewNode* node, bool hot) const;
  QString Clip(vcl::TCanvas& canvas, const QString& text, int width);
  TRect NotExpandOrExpand(bool expanded) const;
  // The removal of an object the tree refers to (an image list or the embedded control):
  // every reference to it becomes null and the tree re-lays out.
  void Notification(const void* removed);
  void HoldImages(vcl::TImageList*& slot, vcl::TImageList* list, bool repaintOnChange);

  std::unique_ptr<TOrbExtTreeViewNodes> items_;
  skin::TspSkinScrollBar* vScroll_;
  skin::TspSkinScrollBar* hScroll_;
  skin::TspSkinEdit* editor_;
  QTimer timer_;
  std::unique_ptr<skin::TspSkinHintWindow> hintWindow_;
  vcl::TImageList* headerImages_ = nullptr;
  vcl::TImageList* images_ = nullptr;
  // Guarded: a control freed elsewhere leaves null here, and its destroyed signal re-lays out.
  QPointer<QWidget> control_;
  const void* controlAddress_ = nullptr;
  QMetaObject::Connection controlGone_;
  int headerHeight_ = 17, minSectionWidth_ = 10, indent_ = 19, itemHeight_ = 16, sortedColumn_ = 0;
  bool multiSelect_ = false, readOnly_ = true, showCheckBoxes_ = false, showGrid_ = false, showHeader_ = true,
       showLineFirstLevel_ = true, showLines_ = true, useSkinRootFont_ = false, showHScroll_ = true;

  // Internal state.
  int hotSection_ = -1, pressedSection_ = -1, clickedSection_ = -1, resizingSection_ = -1;
  int resizeStartX_ = 0, resizeStartWidth_ = 0;
  bool inResizeZone_ = false;
  static constexpr int kResizeZone = 5;
  int hotNode_ = -1, dropTarget_ = -1;
  bool hasChildren_ = false;
  int expandSize_ = 9, checkWidth_ = 11, checkHeight_ = 11;
  static constexpr int kMargin = 3;
  // The narrowest the in-place editor opens where the tree is wider.
  static constexpr int kMinEditWidth = 32;
  // The widest indent a level takes, and the farthest a row's content starts.
  static constexpr int kMaxIndent = 1024;
  static constexpr int kMaxOffset = 1 << 24;
  static constexpr int kMaxSectionWidth = 1 << 16;
  // The tallest row: taller than any screen is as tall as the limit, so that the rows' sums stay ints.
  static constexpr int kMaxItemHeight = 1 << 12;
  TOrbExtTreeViewNode* anchor_ = nullptr;
  TTimerEvents timerMode_ = teDragScroll;
  bool controlRegionSet_ = false;
  vcl::TPoint pressPoint_, releasePoint_, hintPoint_;
  bool leftPress_ = false, editPending_ = false, hintRearm_ = false, inMove_ = false, dragging_ = false;
  bool dragInside_ = false, dragAccepted_ = false;  // the automatic drag is over the tree, its last answer
  qint64 lastPressMs_ = -1000000;
  QString hintText_;
  int hintCell_ = -1;
  vcl::TCursor savedCursor_ = -1;
  TOrbExtTreeViewSkinData* skinObject_ = nullptr;
  skin::TspDataSkinButtonControl* headerSkin_ = nullptr;
  skin::TspDataSkinCheckRadioControl* checkSkin_ = nullptr;
};

}  // namespace orb
