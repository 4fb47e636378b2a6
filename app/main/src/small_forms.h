#pragma once
// The small windows of the start and of opening a source: the splash with its progress bar and
// the open-progress window with Cancel. Each exists at most once; free functions manage the one
// global instance.
#include <memory>

#include "lang/silang.h"
#include "skin/skin_controls.h"
#include "vcl/forms.h"

namespace orb {

// ---- Splash ------------------------------------------------------------------------------------
class TSplashForm : public vcl::TForm {
 public:
  TSplashForm();
  ~TSplashForm() override;
  QWidget* pnlSplash;
  vcl::TImage* imgSplash;
  skin::TspSkinGauge* ProgressBar;
};

// Creates and shows the splash unless it exists (progress 0).
void ShowSplash();
// Raises the bar to value (never lowers it), or adds value with add; nothing without a splash.
void SetSplashProgress(int value, bool add);
// Fills the bar, then destroys the splash.
void CloseSplash();
TSplashForm* Splash();
// The splash picture: the product's name on the program's colours.
QImage SplashPicture(int width, int height);

// ---- Open progress ----------------------------------------------------------------------------
class TfrmProgress : public vcl::TForm {
 public:
  explicit TfrmProgress(QWidget* owner);
  ~TfrmProgress() override;
  bool Cancelled = false;
  skin::TspSkinGauge* ggProgress;
  skin::TspSkinButton* btnCancel;

 private:
  std::unique_ptr<lang::TsiLang> lang_;
  skin::TspDynamicSkinForm* skinForm_;
};

// Creates the window when missing (owner the main form), shows it and sets the gauge (clamped
// to its range); processes pending messages so that Cancel can be pressed.
void ShowOpenProgress(int percent);
bool IsOpenCancelled();
// Without a cancel, fills the gauge and holds it 200 ms; then destroys the window.
void CloseOpenProgress();
TfrmProgress* OpenProgress();

}  // namespace orb
