#include "form_about.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QShortcut>
#include <QWheelEvent>

#include "data_modules.h"
#include "orb/orb_files.h"
#include "orb/orb_form_shadow.h"

namespace orb {

namespace {
constexpr int kLabelMargin = 8;

skin::TspSkinButton* MakeButton(QWidget* parent, const char* name, int x, int y) {
  auto* b = new skin::TspSkinButton(parent);
  b->setObjectName(name);
  b->SetSkinDataName(QStringLiteral("resizebutton"));
  b->SetSkinData(GlobalSkinData());
  b->SetBounds(x, y, 80, 23);
  b->SetTabStop(true);
  return b;
}
}  // namespace

TFormAbout::TFormAbout(QWidget* owner) : TForm(owner) {
  setObjectName("FormAbout");
  Position = vcl::TPosition::poMainFormCenter;
  // A dialog of the main window with a close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(448, 255);
  SetCaption(QStringLiteral("About"));
  lang_ = std::make_unique<lang::TsiLang>(
      LanguageDispatcher(), QStringLiteral("FormAbout"),
      std::map<QString, QString>{{"IDS_3", "\u00A9 "},
                                 {"IDS_4", ". All rights reserved."},
                                 {"IDS_7", "Version "},
                                 {"IDS_12", "About "},
                                 {"btnLicense", "License"},
                                 {"btnCredits", "Credits"},
                                 {"btnClose", "Close"}});
  skin::TspSkinData* skinData = GlobalSkinData();
  Panel = new skin::TspSkinPanel(this, QStringLiteral("flatpanel"));
  Panel->SetBounds(2, 8, 438, 164);
  Panel->SetSkinData(skinData);
  OrbDocumentView = new TOrbDocumentView(Panel);
  OrbDocumentView->SetAlign(vcl::TAlign::alClient);
  OrbDocumentView->SetMaxStep(37);
  OrbDocumentView->ScrollSpeed = 37;
  OrbDocumentView->Font.Name = QStringLiteral("Arial");
  OrbDocumentView->Font.Height = -12;
  labCopyright = new skin::TspSkinStdLabel(this);
  labCopyright->SetSkinData(skinData);
  Bevel = new QFrame(this);
  Bevel->setFrameShape(QFrame::HLine);
  Bevel->setFrameShadow(QFrame::Sunken);
  Bevel->setGeometry(8, 208, 432, 2);
  btnLicense = MakeButton(this, "btnLicense", 8, 222);
  btnCredits = MakeButton(this, "btnCredits", 94, 222);
  btnClose = MakeButton(this, "btnClose", 360, 222);
  btnLicense->OnClick = [this](vcl::TObject*) { btnLicenseClick(); };
  btnCredits->OnClick = [this](vcl::TObject*) { btnCreditsClick(); };
  // Close is the cancel button: it, Esc and the window's close end the dialog.
  btnClose->ModalResult = vcl::mrCancel;
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { SetModalResult(vcl::mrCancel); });
  lang_->Bind("btnLicense", [this](const QString& t) { btnLicense->SetCaption(t); });
  lang_->Bind("btnCredits", [this](const QString& t) { btnCredits->SetCaption(t); });
  lang_->Bind("btnClose", [this](const QString& t) { btnClose->SetCaption(t); });
  lang_->OnChangeLanguage = [this](vcl::TObject*) { UpdateTexts(); };

  OnShow = [this](vcl::TObject*) {
    UpdateTexts();
    UpdateButtons();
    if (btnCredits->isEnabled()) {
      ShowDocument(CreditsFile);
    } else if (btnLicense->isEnabled()) {
      ShowDocument(LicenseFile);
    } else {
      // Neither document: nothing of an earlier showing stays in the view.
      OrbDocumentView->Clear();
      OrbDocumentView->setEnabled(false);
    }
  };
  OnClose = [this](vcl::TObject*, vcl::TCloseAction&) {
    if (OrbDocumentView->Scrolling()) OrbDocumentView->Pause();
  };
  skinForm_ = new skin::TspDynamicSkinForm(this);
  skinForm_->SetSkinData(skinData);
  shadow_ = new TOrbFormShadow(this);
  shadow_->SetSkinDataName(QStringLiteral("FormNoShadow"));
  shadow_->SetAlpha(255);
  shadow_->SetSkinData(skinData);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::SetFiles(const QString& credits, const QString& license) {
  if (credits != CreditsFile && QFileInfo(credits).isFile()) CreditsFile = credits;
  if (license != LicenseFile && QFileInfo(license).isFile()) LicenseFile = license;
}

// The copyright and version line, laid out from its measured text in the font it is drawn in:
// centred between the document panel and the bevel, on two lines when one would be wider than
// the box.
void TFormAbout::UpdateTexts() {
  const std::string exe = OrbUTILS::ExecutablePath();
  auto version = [&](const char* key) { return QString::fromStdString(OrbUTILS::GetVersionInfo(exe, key)); };
  QString copyright = lang_->GetTextOrDefault("IDS_3") + " " + version("LegalCopyright") + lang_->GetTextOrDefault("IDS_4");
  // The copyright sentence and the version are two things: a space keeps them apart.
  if (!copyright.isEmpty() && !copyright.back().isSpace()) copyright += ' ';
  labCopyright->SetCaption(copyright + lang_->GetTextOrDefault("IDS_7") + " " + version("FileVersion"));

  const QFontMetrics metrics(labCopyright->PaintFont());
  const int widest = width() - 2 * kLabelMargin;
  const int top = Panel->geometry().bottom() + 1, bottom = Bevel->geometry().top();
  int w = metrics.horizontalAdvance(labCopyright->Caption()) + 4;
  int h = metrics.height() + 2;
  labCopyright->WordWrap = w > widest;
  if (labCopyright->WordWrap) {
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, widest - 4, 1000), Qt::TextWordWrap, labCopyright->Caption());
    w = widest;
    h = wrapped.height() + 2;
  }
  labCopyright->Alignment = skin::TAlignment::taCenter;
  labCopyright->SetBounds(width() / 2 - w / 2, top + std::max(0, (bottom - top - h) / 2), w, h);
  SetCaption(lang_->GetTextOrDefault("IDS_12") + version("ProductName"));
}

void TFormAbout::UpdateButtons() {
  btnCredits->setEnabled(QFileInfo(CreditsFile).isFile());
  btnLicense->setEnabled(QFileInfo(LicenseFile).isFile());
}

void TFormAbout::ShowDocument(const QString& path) {
  OrbDocumentView->FileName = path;
  OrbDocumentView->Execute();
}

// A document button: a view that shows (or has no document to show) stops scrolling, a
// disabled one comes back; then the document is rendered and scrolls from its start.
void TFormAbout::DocumentClick(const QString& path) {
  if (OrbDocumentView->isEnabled() || path.isEmpty()) {
    OrbDocumentView->Stop();
  } else {
    OrbDocumentView->setEnabled(true);
  }
  ShowDocument(path);
}

void TFormAbout::btnCreditsClick() { DocumentClick(CreditsFile); }
void TFormAbout::btnLicenseClick() { DocumentClick(LicenseFile); }

void TFormAbout::wheelEvent(QWheelEvent* event) {
  OrbDocumentView->UpdateScrollSpeedOnMouseWheel(event->angleDelta().y());
  event->accept();
}

}  // namespace orb
