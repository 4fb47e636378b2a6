#pragma once
// The About box: the product name in the caption, a copyright and version line from the
// program's version information, and the credits or the licence agreement scrolling in the
// document view, chosen with two buttons.
#include <memory>

#include "lang/silang.h"
#include "orb/orb_document_view.h"
#include "skin/skin_controls.h"
#include "vcl/forms.h"

class QFrame;

namespace orb {

class TOrbFormShadow;

class TFormAbout : public vcl::TForm {
 public:
  explicit TFormAbout(QWidget* owner = nullptr);
  ~TFormAbout() override;

  QString CreditsFile, LicenseFile;
  // Each path replaces the stored one only when it differs and the file exists.
  void SetFiles(const QString& credits, const QString& license);
  void UpdateTexts();
  void UpdateButtons();
  void btnCreditsClick();
  void btnLicenseClick();

  skin::TspSkinPanel* Panel;
  TOrbDocumentView* OrbDocumentView;
  skin::TspSkinStdLabel* labCopyright;
  QFrame* Bevel;
  skin::TspSkinButton *btnLicense, *btnCredits, *btnClose;
  lang::TsiLang* Lang() const { return lang_.get(); }
  TOrbFormShadow* FormShadow() const { return shadow_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void ShowDocument(const QString& path);
  void DocumentClick(const QString& path);
  std::unique_ptr<lang::TsiLang> lang_;
  skin::TspDynamicSkinForm* skinForm_;
  TOrbFormShadow* shadow_;
};

}  // namespace orb
