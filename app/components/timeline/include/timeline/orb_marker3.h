#pragma once
// OrbMarker3: one marker with a position, texts and display flags, and the owning list that
// gives every marker the same change closure, so one handler hears of every change.
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace orb::tl {

class TOrbMarker3;
using TOrbMarkerChange = std::function<void(TOrbMarker3*)>;

class TOrbMarker3 {
 public:
  double Value() const { return value_; }
  const QString& Caption() const { return caption_; }
  bool Visible() const { return visible_; }
  bool FullDraw() const { return fullDraw_; }
  // Each stores and notifies only on a change (values compare exactly).
  void SetValue(double v);
  void SetCaption(const QString& c);
  void SetVisible(bool v);
  void SetFullDraw(bool v);

  // Written directly by the application; no notification follows.
  QString Hint;
  bool Fixed = false;
  TOrbMarkerChange OnChange;

 private:
  void Changed();
  double value_ = 0.0;
  QString caption_;
  bool visible_ = true;
  bool fullDraw_ = false;
};

class TOrbMarkers3 {
 public:
  TOrbMarkers3() = default;
  ~TOrbMarkers3();
  TOrbMarkers3(const TOrbMarkers3&) = delete;
  TOrbMarkers3& operator=(const TOrbMarkers3&) = delete;

  int Count() const { return static_cast<int>(list_.size()); }
  TOrbMarker3* AddMarker(double value);
  // An index below 0 or at or past Count - 1 appends, as AddMarker does.
  TOrbMarker3* InsertMarker(int index, double value);
  void DeleteMarker(int index);
  void Move(int curIndex, int newIndex);
  // Searched from the last marker toward the first; -1 when absent.
  int IndexOf(const TOrbMarker3* marker) const;
  void Clear();
  TOrbMarker3* GetMarker(int index) const;
  int ActivedMarker() const { return actived_; }
  void SetActivedMarker(int index);
  const TOrbMarkerChange& OnChange() const { return onChange_; }
  void SetOnChange(TOrbMarkerChange change);

  bool ShowHint = false;

 private:
  TOrbMarker3* Make(double value);
  void Notify(TOrbMarker3* marker);
  std::vector<std::unique_ptr<TOrbMarker3>> list_;
  TOrbMarkerChange onChange_;
  int actived_ = -1;
};

}  // namespace orb::tl
