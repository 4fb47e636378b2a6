#pragma once
// The header sections (columns) that the tree and the panel list keep by value: their fields,
// the reads and the plain setters shared by both, the section whose border lies at a point,
// and the split cursor over a border.
#include <vector>

#include <QString>

#include "skin/skin_controls.h"
#include "vcl/controls.h"

namespace orb {

struct THeaderSection {
  int Width = 0;
  QString Text;
  skin::TAlignment Alignment = skin::TAlignment::taLeftJustify;
  int ImageIndex = -1;
};

class THeaderSections {
 public:
  std::vector<THeaderSection> items;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  int TotalWidth() const {
    int w = 0;
    for (const auto& s : items) w += s.Width;
    return w;
  }
  // Reads; an index outside the list gives an empty text, left alignment, 0 and -1.
  QString Text(int i) const { return Valid(i) ? items[i].Text : QString(); }
  skin::TAlignment Alignment(int i) const { return Valid(i) ? items[i].Alignment : skin::TAlignment::taLeftJustify; }
  int Width(int i) const { return Valid(i) ? items[i].Width : 0; }
  int ImageIndex(int i) const { return Valid(i) ? items[i].ImageIndex : -1; }
  // Setters; true when a value inside the list changed.
  bool SetText(int i, const QString& text) { return Set(i, &THeaderSection::Text, text); }
  bool SetAlignment(int i, skin::TAlignment a) { return Set(i, &THeaderSection::Alignment, a); }
  bool SetImageIndex(int i, int index) { return Set(i, &THeaderSection::ImageIndex, index); }
  // The first section whose right edge, widened by the grip, reaches x; -1 when none does.
  int BorderSection(int x, int grip) const {
    int right = 0;
    for (int i = 0; i < Count(); ++i) {
      right += items[i].Width;
      if (right + grip >= x) return i;
    }
    return -1;
  }

  // Over a border the control shows the split cursor, keeping the one it had; off a border
  // the kept cursor comes back.
  static void FollowBorderCursor(vcl::TCustomControl& control, bool onBorder, vcl::TCursor& saved) {
    if (onBorder && control.Cursor() != vcl::crHSplit) {
      saved = control.Cursor();
      control.SetCursor(vcl::crHSplit);
    } else if (!onBorder && saved != -1 && saved != control.Cursor()) {
      control.SetCursor(saved);
    }
  }

 private:
  template <class T>
  bool Set(int i, T THeaderSection::*field, const T& value) {
    if (!Valid(i) || items[i].*field == value) return false;
    items[i].*field = value;
    return true;
  }
};

// The section reads and plain setters of a control that owns a header; a changed value
// repaints the control.
template <class Control>
class THeaderSectionsOwner {
 public:
  int GetSectionsCount() const { return sections_.Count(); }
  int GetSectionsWidth() const { return sections_.TotalWidth(); }
  QString GetSectionText(int i) const { return sections_.Text(i); }
  skin::TAlignment GetSectionTextAlign(int i) const { return sections_.Alignment(i); }
  int GetSectionWidth(int i) const { return sections_.Width(i); }
  int GetSectionImageIndex(int i) const { return sections_.ImageIndex(i); }
  void SetSectionText(int i, const QString& text) { if (sections_.SetText(i, text)) RepaintHeader(); }
  void SetSectionTextAlign(int i, skin::TAlignment a) { if (sections_.SetAlignment(i, a)) RepaintHeader(); }
  void SetSectionImageIndex(int i, int index) { if (sections_.SetImageIndex(i, index)) RepaintHeader(); }

 protected:
  THeaderSections sections_;

 private:
  void RepaintHeader() { static_cast<Control*>(this)->Invalidate(); }
};

}  // namespace orb
