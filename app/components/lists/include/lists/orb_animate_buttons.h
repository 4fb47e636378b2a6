#pragma once
// TOrbAnimateButtons: a skinned column of image buttons with captions. Each button has three
// looks from three image lists at its index: small (normal), select (under the mouse) and down
// (the one clicked last, like a radio group). Moving onto a button animates it from the small
// to the select look, by growing the picture (abStretch) or cross-fading the two (abTransparent);
// moving elsewhere animates it back; leaving the bar restores it at once.
//
// GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QTimer>

#include "skin/skin_controls.h"
#include "vcl/graphics.h"

namespace orb {

enum TOrbTypeAnimation { abTransparent = 0, abStretch = 1 };

class TOrbAnimateButton {
 public:
  double FProgress = 0;
  bool FSelected = false, FDown = false, FEnabled = true;
  double FImageWidth = 0, FImageHeight = 0;
  uint8_t FState = 2;  // 0 fading in, 1 fading out, 2 normal, 3 hovered, 4 down
  vcl::TRect FRect;
  QString FCaption, FHint;
  std::function<void(TOrbAnimateButton*, int)> FOnChange;

  void SetSelected(bool on);
  void SetDown(bool on);
  bool IsAnimating() const { return FState == 0 || FState == 1; }
  void AnimationTick(double step);
};

class TOrbAnimateButtons : public skin::TspSkinCustomControl {
 public:
  explicit TOrbAnimateButtons(QWidget* parent = nullptr);
  ~TOrbAnimateButtons() override;

  TOrbTypeAnimation AnimationType() const { return type_; }
  void SetAnimationType(TOrbTypeAnimation t);
  vcl::TImageList* SmallImage() const { return small_; }
  vcl::TImageList* DownImage() const { return down_; }
  vcl::TImageList* SelectImage() const { return select_; }
  void SetSmallImage(vcl::TImageList* list);
  void SetDownImage(vcl::TImageList* list);
  void SetSelectImage(vcl::TImageList* list);
  // The image lists' change link: the next paint rebuilds the buttons. Every change of an
  // assigned list's pictures calls it.
  void ImagesChanged();
  int AnimationTime = 500;
  int AnimationStep() const { return step_; }
  void SetAnimationStep(int step);
  int BtnInterval() const { return interval_; }
  void SetBtnInterval(int v);
  int TextOffset() const { return textOffset_; }
  void SetTextOffset(int v);
  std::function<void(TOrbAnimateButtons*, int)> OnButtonClick;

  int ButtonsCount() const { return static_cast<int>(buttons_.size()); }
  TOrbAnimateButton* GetButton(int i) const;
  int IndexOfButton(const TOrbAnimateButton* b) const;
  int HoverIndex() const { return hover_; }
  int DownIndex() const { return downIndex_; }
  bool Animating() const { return timer_ && timer_->isActive(); }

  void UpdateButtonsCount();
  void SetButtonsCount(int n);
  void UpdateButtons();
  int ButtonAt(int x, int y);
  void DrawButtons(vcl::TBitmap& bitmap);

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseLeave() override;
  // A hidden bar shows no hint: the one waiting for its delay is dropped, the one shown hidden.
  void hideEvent(QHideEvent* event) override;

 private:
  void ButtonChanged(TOrbAnimateButton* b, int kind);
  int CaptionHeight();
  vcl::TColor FaceColour() const;
  void DrawCaption(vcl::TCanvas& c, const TOrbAnimateButton& b, double centre);
  QSize SizeOf(vcl::TImageList* list) const { return list ? QSize(list->Width(), list->Height()) : QSize(); }
  // Moves the change link and the free notification from the slot's old list to the new one;
  // a list freed while held leaves the slot empty and the buttons are counted again.
  void HoldImages(vcl::TImageList*& slot, vcl::TImageList* list);

  TOrbTypeAnimation type_ = abTransparent;
  vcl::TImageList* small_ = nullptr;
  vcl::TImageList* down_ = nullptr;
  vcl::TImageList* select_ = nullptr;
  bool imagesChanged_ = true;
  int step_ = 20, interval_ = 20, textOffset_ = 0;
  int hover_ = -1, downIndex_ = -1;
  double stepSize_ = 0.05;
  std::vector<std::unique_ptr<TOrbAnimateButton>> buttons_;
  std::unique_ptr<QTimer> timer_;
  QTimer hintTimer_;
  QString savedHint_;
};

}  // namespace orb
