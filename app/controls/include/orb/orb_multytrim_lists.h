#pragma once
// The trim bar's selections and markers: a trim selection is a range of the bar's values with
// an optional fade-in zone (Start .. FadeIn) and fade-out zone (FadeOut .. End); a marker is
// one value. Both lists own their items and tell the bar of every change through OnChange.
//
// The setters keep Start <= FadeIn <= FadeOut <= End with fades; without fades FadeIn follows
// Start and FadeOut follows End. A refused or unchanged call changes nothing and notifies
// nobody. Nothing sorts the lists or keeps selections apart (the bar's dragging does).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orb {

using TOrbNotify = std::function<void()>;

class TOrbMTSelection {
 public:
  int32_t Start = 0;
  int32_t End = 0;
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  bool UseFade = false;
  TOrbNotify OnChange;
  // A locked handle cannot be grabbed, and its thumb is not drawn.
  bool StartLocked = false;
  bool EndLocked = false;
  bool FadeInLocked = false;
  bool FadeOutLocked = false;

  void SetStart(int32_t v);
  void SetEnd(int32_t v);
  // Only with fades; not tested against Start or End.
  void SetFadeIn(int32_t v);
  void SetFadeOut(int32_t v);
  // Acts when start <= fadeIn <= fadeOut <= end, with or without fades.
  void SetRange(int32_t start, int32_t end, int32_t fadeIn, int32_t fadeOut);
  // Acts when end >= start: both fades go to the ends.
  void SetPos(int32_t start, int32_t end);

 private:
  void Changed() const {
    if (OnChange) OnChange();
  }
};

// An owning list of items by index, which tells of its own changes through OnChange.
template <class T>
class TOrbOwningList {
 public:
  TOrbOwningList() = default;
  TOrbOwningList(const TOrbOwningList&) = delete;
  TOrbOwningList& operator=(const TOrbOwningList&) = delete;
  ~TOrbOwningList() { Clear(); }

  TOrbNotify OnChange;

  int GetCount() const { return static_cast<int>(items_.size()); }
  // Nothing outside 0 .. count - 1.
  void Delete(int index) {
    if (index < 0 || index >= GetCount()) return;
    items_.erase(items_.begin() + index);
    Changed();
  }
  // Frees the items from the last to the first; notifies also when the list was empty.
  void Clear() {
    while (!items_.empty()) items_.pop_back();
    Changed();
  }

 protected:
  T* Item(int index) const { return index >= 0 && index < GetCount() ? items_[index].get() : nullptr; }
  // A new item at index (0 .. count) with the list's notification; none, and nothing changed,
  // for an index outside that range.
  T* InsertItem(int index) {
    if (index < 0 || index > GetCount()) return nullptr;
    auto item = std::make_unique<T>();
    item->OnChange = OnChange;
    T* raw = item.get();
    items_.insert(items_.begin() + index, std::move(item));
    return raw;
  }
  void Changed() const {
    if (OnChange) OnChange();
  }
  std::vector<std::unique_ptr<T>> items_;
};

class TOrbMTSelections : public TOrbOwningList<TOrbMTSelection> {
 public:
  // None outside 0 .. count - 1.
  TOrbMTSelection* GetSelection(int index) const { return Item(index); }
  // A new selection at index (0 .. count) with the list's UseFade and notification; none, and
  // nothing changed, for an index outside that range.
  TOrbMTSelection* Insert(int index);
  bool UseFade() const { return useFade_; }
  // Writes the flag into every selection; no notification.
  void SetUseFade(bool on);
  // Cuts the selection at index into two at pos (pos strictly inside it); the fade envelope
  // survives the cut. True when it split.
  bool Split(int index, int32_t pos);

 private:
  bool useFade_ = false;
};

class TOrbMTMarker {
 public:
  int32_t Value = 0;
  // A fixed marker cannot be dragged and is drawn with its own picture.
  bool Fixed = false;
  TOrbNotify OnChange;

  void SetValue(int32_t v);
  void SetFixed(bool on);
};

class TOrbMTMarkers : public TOrbOwningList<TOrbMTMarker> {
 public:
  TOrbMTMarker* GetMarker(int index) const { return Item(index); }
  // A new marker (value 0, not fixed) at index; none outside 0 .. count.
  TOrbMTMarker* Insert(int index);
};

}  // namespace orb
