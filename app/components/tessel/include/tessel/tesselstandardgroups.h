#pragma once
// Ready-made grouping: an ordered set of groups, and a group with a caption and its own ordered
// list of items. Neither owns what it lists; every change is reported to the collection.
#include <vector>

#include <QString>

#include "tessel/tesselgroupedview.h"
#include "tessel/tesselgroups.h"

class TesselStandardGroups : public TesselGroups {
 public:
  explicit TesselStandardGroups(TesselGroupedCollection* collection) : TesselGroups(collection) {}
  ~TesselStandardGroups() override;

  int IndexOf(TesselGroup* group) override;
  TesselGroup* GetItem(int index) override;
  int GetCount() override { return static_cast<int>(items_.size()); }

  int Add(TesselGroup* group);
  void Insert(int index, TesselGroup* group);
  // Takes the group out without destroying it.
  void Delete(int index);
  void Clear();
  void Move(int currentIndex, int newIndex);

 private:
  void Report(int oldIndex, int newIndex);
  std::vector<TesselGroup*> items_;
};

class TesselStandardGroup : public TesselGroup {
 public:
  explicit TesselStandardGroup(TesselGroups* groups) : TesselGroup(groups) {}
  // Leaves its set when it is still listed there, so the set never names a destroyed group.
  ~TesselStandardGroup() override;

  int IndexOf(TesselItem* item) override;
  int GetItemsCount() override { return static_cast<int>(items_.size()); }
  TesselItem* GetItem(int index) override;
  // Drops every position of the item.
  void OnCollectionRemoveItem(TesselItem* item) override;
  virtual void SetCaption(const QString& text);
  QString Caption() const { return caption_; }
  // The set that listed this group is being destroyed.
  void OnSetGone(TesselGroups* groups) {
    if (groups_ == groups) groups_ = nullptr;
  }

  // An item may stand twice.
  int Add(TesselItem* item);
  void Insert(int index, TesselItem* item);
  void Delete(int index);
  void Clear();
  void Move(int currentIndex, int newIndex);

 private:
  void Report(int oldIndex, int newIndex);
  QString caption_;
  std::vector<TesselItem*> items_;
};

class TesselScButton;

// Draws a group's caption in grey over a separator line, with an expand/collapse button (a
// sub-control) whose click toggles the group.
class TesselStandardGroupHeaderView : public TesselGroupHeaderView {
 public:
  static const QString IconExpandedPrefix;   // "IconExpanded"
  static const QString IconCollapsedPrefix;  // "IconCollapsed"

  TesselStandardGroupHeaderView();

  void DrawGroupHeader(TesselGroup* group, TesselDrawDescriptor* descriptor) override;
  // The one layout, hosted by the header of the group under the point.
  int SubControlsGetActiveLayoutAt(vcl::TPoint point, vcl::TRect& rect) override;
  // A click on the button toggles the group whose header it is in.
  void SubControlsOnEvent(TesselScEventDescription* description) override;
  // The first sub-control of the first layout, when it is a button.
  TesselScButton* GetExpandButton();
  bool ExpandButtonAtLeft() const { return expandButtonAtLeft_; }
  virtual void SetExpandButtonAtLeft(bool value);
  // The button's place in a header rect: 20 by 20, 5 pixels in from its side, centred vertically.
  vcl::TRect ExpandButtonRect(const vcl::TRect& header);
  // The caption's place beside the button.
  vcl::TRect CaptionRect(const vcl::TRect& header);
  static QString ExpandIconName(TesselGroup* group) {
    return group->Expanded() ? IconExpandedPrefix : IconCollapsedPrefix;
  }

 private:
  bool expandButtonAtLeft_ = false;
};
