#pragma once
// The columns of the stack view's details mode: one column (width, caption, alignment, margin,
// visibility, hint) and the ordered column set that draws the column header, finds the column
// under a point, resizes columns by their right dividers, tracks the hot and pressed header cells
// and holds the sort state.
#include <functional>
#include <vector>

#include <QString>

#include "tessel/tesselcollection.h"
#include "tessel/tesseldrawdescriptor.h"
#include "tessel/tesselskinutils.h"
#include "vcl/controls.h"

class TesselColumns;
class TesselStackView;

enum TesselAlignment : unsigned char { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TesselSectionTrackState : unsigned char { tsTrackBegin = 0, tsTrackMove = 1, tsTrackEnd = 2 };

class TesselColumnChangeEventDesc : public TesselEventDescription {
 public:
  enum TesselChangeKind : unsigned char { ckWidth = 0, ckVisible = 1, ckCaption = 2, ckAlignment = 3, ckMargin = 4 };
  TesselColumnChangeEventDesc(int columnIndex, TesselChangeKind kind) : ColumnIndex(columnIndex), Kind(kind) {}
  int ColumnIndex;
  TesselChangeKind Kind;
};

class TesselColumnsChangeEventDesc : public TesselEventDescription {
 public:
  TesselColumnsChangeEventDesc(int oldIndex, int newIndex) : OldIndex(oldIndex), NewIndex(newIndex) {}
  int OldIndex;
  int NewIndex;
};

class TesselColumn {
 public:
  TesselColumn() = default;
  explicit TesselColumn(const QString& caption) : caption_(caption) {}
  virtual ~TesselColumn() = default;
  TesselColumn(const TesselColumn&) = delete;
  TesselColumn& operator=(const TesselColumn&) = delete;

  virtual int GetIndex() const;
  virtual void SetOwner(TesselColumns* columns);
  // Refuses a width below 1; an owned column is never narrower than the owner's minimum.
  virtual void SetWidth(int width);
  virtual void SetCaption(const QString& text);
  virtual void SetAlignment(TesselAlignment value);
  virtual void SetMargin(int value);
  virtual void SetVisible(bool value);
  virtual void ColumnChanged(TesselEventDescription* description);

  TesselColumns* Owner() const { return owner_; }
  int Width() const { return width_; }
  QString Caption() const { return caption_; }
  TesselAlignment Alignment() const { return alignment_; }
  int Margin() const { return margin_; }
  bool Visible() const { return visible_; }
  QString Hint;

 private:
  void Notify(TesselColumnChangeEventDesc::TesselChangeKind kind);
  TesselColumns* owner_ = nullptr;
  int width_ = 50;
  QString caption_;
  TesselAlignment alignment_ = taLeftJustify;
  int margin_ = 0;
  bool visible_ = true;
};

class TesselColumns {
 public:
  explicit TesselColumns(TesselStackView* view);
  virtual ~TesselColumns();
  TesselColumns(const TesselColumns&) = delete;
  TesselColumns& operator=(const TesselColumns&) = delete;

  virtual int IndexOf(TesselColumn* column) const;
  virtual void DrawHeaderCaption(TesselDrawDescriptor* d, int index);
  // Skinned when the view has skin data, a skin data name and a skin object with pieces of the
  // header; plain otherwise.
  virtual void DrawHeader(TesselDrawDescriptor* d);
  virtual TesselColumn* GetColumnAt(int x, int y);
  virtual TesselColumn* GetItem(int index) const;
  // The widths of the visible columns before it; 0 outside the list.
  virtual int GetColumnPosition(int index) const;
  virtual int GetCount() const { return static_cast<int>(columns_.size()); }
  virtual bool GetIsColumnTracking() const { return TrackingColumn != -1; }
  virtual bool PointInHeaderArea(int x, int y) const;
  virtual void ColumnChanged(TesselEventDescription* description);
  virtual void ColumnsChanged(TesselEventDescription* description);
  virtual void SetCapture();
  virtual void ReleaseCapture();
  virtual void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseMove(vcl::TShiftState s, int x, int y);
  virtual void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseDblClick(vcl::TMouseButton, vcl::TShiftState, int, int) {}
  virtual void MouseEnter(int, int) {}
  virtual void MouseLeave();
  virtual QString GetHintText(int x, int y);
  virtual void DoShowHint(int x, int y);

  void SetDragCursor(bool on);
  void SetForwardSort(bool value);
  void SetSortedColumn(int index);
  void SetMinColumnWidth(int value);
  void SetHeaderArea(const vcl::TRect& r) { HeaderArea = r; }
  int Add(TesselColumn* column);
  void Insert(int index, TesselColumn* column);
  void Delete(int index);
  void Clear();
  void Move(int currentIndex, int newIndex);
  int FindFirstVisibleColumnIndex() const { return FindNextVisibleColumnIndex(-1); }
  int FindNextVisibleColumnIndex(int index) const;
  int FindPrevVisibleColumnIndex(int index) const;

  bool ForwardSort() const { return forwardSort_; }
  int SortedColumn() const { return sortedColumn_; }
  int MinColumnWidth() const { return minColumnWidth_; }
  TesselStackView* View() const { return view_; }
  TesselLayoutSkinPainter* HeaderPainter() { return &headerPainter_; }

  bool AllowColumnsDestroying = false;
  bool AllowColumnResize = true;
  int DeviderInterval = 7;
  int PressedColumn = -1;
  int TrackStartX = -1;
  int HotColumn = -1;
  int DividerColumn = -1;
  int TrackingColumn = -1;
  int TrackStartWidth = 0;
  vcl::TRect HeaderArea;
  vcl::TCursor SavedCursor = vcl::crDefault;
  // Senders are the view.
  std::function<void(TesselStackView*, int columnIndex, int columnWidth, TesselSectionTrackState)> OnColumnTrack;
  std::function<void(TesselStackView*, int columnIndex)> OnClick;

 private:
  // Raises OnColumnTrack through a copy; false when its handler (or anything before) freed the
  // view and this set with it.
  bool RaiseTrack(int column, int width, TesselSectionTrackState state);
  // The columns under the mouse (hot, pressed, divider, resized) by index: taken before the list
  // changes and found again after it, so each index keeps naming its column, and -1 once that
  // column has left.
  struct MouseColumns {
    TesselColumn *hot, *pressed, *divider, *tracking;
  };
  MouseColumns TakeMouseColumns() const;
  void FindMouseColumns(const MouseColumns& m);
  void DrawHeaderSkinned(TesselDrawDescriptor* d);
  // "Views.<view's prefix>.ColumnHeader.", the start of the header pieces' names.
  QString SkinPrefix() const;
  // The view's skin object holds at least one piece of the header.
  bool SkinHasHeader() const;
  void DrawHeaderPlain(TesselDrawDescriptor* d);
  // The client x of the content x 0 of the columns.
  int ContentLeft() const;
  void Report(int oldIndex, int newIndex);
  void Invalidate();

  TesselStackView* view_;
  std::vector<TesselColumn*> columns_;
  bool forwardSort_ = true;
  int sortedColumn_ = -1;
  int minColumnWidth_ = 10;
  TesselLayoutSkinPainter headerPainter_;
};
