#pragma once
// TOrbFormFader: covers one widget (Owner, usually a form or a panel) with a borderless,
// translucent overlay window and fades it in (Show) and out (Hide). The overlay is plain black
// (enBlend), a blurred and darkened snapshot of the screen under the widget (enBlur) or a tiled
// grey texture (enTexture). Two message observers keep the overlay over the widget while the
// widget or its window moves, resizes or is activated.
//
// GUI thread only.
#include <memory>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "lists/orb_message_observer.h"

class QLabel;

namespace orb {

enum FormFaderType { enBlend = 0, enBlur = 1, enTexture = 2 };

class TOrbFormFader : public QObject {
 public:
  explicit TOrbFormFader(QObject* owner = nullptr);
  ~TOrbFormFader() override;

  QWidget* Owner() const { return owner_; }
  void SetOwner(QWidget* owner);
  FormFaderType FadeEffect = enBlend;
  int FadeTime = 300;

  void Show();
  void Hide();
  void ProcessTimer();

  // The overlay and its state, for the program and the tests.
  QWidget* FadeForm() const { return fadeForm_.get(); }
  int AlphaBlendValue() const { return alphaValue_; }
  int TargetAlpha() const { return targetAlpha_; }
  bool Hiding() const { return hiding_; }
  bool TimerActive() const { return timer_.isActive(); }
  const QImage& Picture() const { return picture_; }

  // The 40 x 40 tile of the texture: diagonal stripes rising to the right, 9 pixels of grey
  // (102, 102, 102) and 11 of (117, 117, 117), every 20 pixels across.
  static QImage BackgroundTile();
  // The blur of the snapshot, on 32-bit pixels in place: 7 taps across the pixels taken as one
  // run, 7 taps down the rows, each sum shifted right by 3, then every byte times 0.7. Taps
  // outside the buffer take the nearest pixel inside.
  static void BlurAndDarken(uint8_t* pixels, int width, int height);

 private:
  bool Initialize();
  void DrawBackground();
  void LoadBackground();
  void FollowOwner(bool reloadTexture);
  void SetAlpha(int alpha);
  void KeepAboveParentForm();
  void TakeOwnerLook();
  static bool WindowSystemBlends();

  QPointer<QWidget> owner_;
  QPointer<QWidget> parentForm_;
  std::unique_ptr<QWidget> fadeForm_;
  QLabel* image_ = nullptr;
  std::unique_ptr<TOrbMessageObserver> ownerObserver_, parentObserver_;
  QTimer timer_;
  bool hiding_ = true;
  int elapsed_ = 0;
  int targetAlpha_ = 254;
  double alpha_ = 0;
  int alphaValue_ = 0;
  QImage picture_;
  // Where the window system cannot blend windows the overlay shows the owner's look with the
  // overlay blended over it, at full opacity, instead of an opaque black window.
  bool blendsItself_ = false;
  QImage ownerLook_;
};

}  // namespace orb
