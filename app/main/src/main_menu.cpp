// The main window's menu: the eleven skins under "View"; help, the maker's pages, the support
// e-mail and the About box under "About".
#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "data_modules.h"
#include "form_about.h"
#include "main_window.h"
#include "orb/orb_files.h"
#include "orb/orb_help.h"
#include "settings.h"
#include "waits.h"

namespace orb {

// Builds the main window's two menus and carries out their items. BuildMenu creates the menus and
// actions with empty texts where the wording is translated, and callbacks bound to lang_ fill
// those in. A skin choice runs through ChangeSkin, which stores the index and hands it to the
// shared skin data; SyncSkinMenu goes the other way, from the skin data to the check marks, and
// relies on skinItems having been filled by BuildMenu.
TFormAbout* AboutBox();

namespace {
// The skin items' captions, by index.
constexpr const char* kSkinCaptions[] = {"ZOZir",  "Verdant",         "Bionix",    "GPX",     "Handheld", "Tunebox",
                                         "Metal",  "GrandBureau2010", "Aubergine", "VIPZone", "XFactor"};
}  // namespace

void TfrmMain::BuildMenu() {
  mnuView = spMainMenuBar->addMenu(QString());
  mnuView->setObjectName("mnuView");
  lang_->Bind("mnuView", [this](const QString& t) { mnuView->setTitle(t); });
  skinActions = new QActionGroup(this);
  skinActions->setExclusive(true);
  // The position in kSkinCaptions is the skin index that gets stored and applied, so reordering
  // the captions would make an item select another skin: "GPX" is 3.
  for (int i = 0; i < static_cast<int>(std::size(kSkinCaptions)); ++i) {
    QAction* item = mnuView->addAction(QString::fromLatin1(kSkinCaptions[i]));
    item->setObjectName(QStringLiteral("actChangeSkin") + kSkinCaptions[i]);
    item->setCheckable(true);
    skinActions->addAction(item);
    connect(item, &QAction::triggered, this, [this, item, i] {
      item->setChecked(true);
      ChangeSkin(i);
    });
    skinItems.push_back(item);
  }
  mnuAbout = spMainMenuBar->addMenu(QString());
  mnuAbout->setObjectName("mnuAbout");
  lang_->Bind("mnuAbout", [this](const QString& t) { mnuAbout->setTitle(t); });
  // The text callback keeps key as a bare pointer, so callers must pass strings that outlive the
  // menu, as literals do.
  auto action = [this](const char* name, const char* key, void (TfrmMain::*handler)()) {
    QAction* a = mnuAbout->addAction(QString());
    a->setObjectName(name);
    lang_->Bind(key, [a, key](const QString& t) {
      // F1 reaches help through the message hook; the menu only names it.
      a->setText(QLatin1String(key) == QLatin1String("Help") ? t + "\tF1" : t);
    });
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  actHelp = action("actHelp", "Help", &TfrmMain::actHelpExecute);
  actHomePage = action("actHomePage", "CorvanaHomePage", &TfrmMain::actHomePageExecute);
  actSupport = action("actSupport", "CorvanaSupportPage", &TfrmMain::actSupportExecute);
  actEmail = action("actEmail", "Emailus", &TfrmMain::actEmailExecute);
  mnuAbout->addSeparator();
  actAbout = action("actAbout", "About", &TfrmMain::actAboutExecute);
}

// The choice is written even when there is no skin data to apply it to.
void TfrmMain::ChangeSkin(int index) {
  WriteUserChoice("CurSkin", index);
  if (skin::TspSkinData* data = GlobalSkinData()) data->SetSkinIndex(index);
}

void TfrmMain::SyncSkinMenu() {
  skin::TspSkinData* data = GlobalSkinData();
  if (!data) return;
  const int index = data->SkinIndex();
  // setChecked does not emit triggered, so the item's handler stays quiet and ChangeSkin has to be
  // called explicitly below.
  if (index >= 0 && index < static_cast<int>(skinItems.size())) skinItems[index]->setChecked(true);
  ChangeSkin(index);
}

void TfrmMain::actHelpExecute() { OrbHelp::Show(""); }

void TfrmMain::actHomePageExecute() { OpenAddress(ReadMachineString("IHome", QLatin1String(kDefaultHomePage))); }

void TfrmMain::actSupportExecute() {
  OpenAddress(ReadMachineString("ISupport", QLatin1String(kDefaultSupportPage)));
}

// With product name "P" and file version "1.0", the second argument becomes "question Corvana (P
// 1.0) ".
QUrl TfrmMain::SupportMailAddress() {
  const std::string exe = OrbUTILS::ExecutablePath();
  const QString product = "(" + QString::fromStdString(OrbUTILS::GetVersionInfo(exe, "ProductName")) + " " +
                          QString::fromStdString(OrbUTILS::GetVersionInfo(exe, "FileVersion")) + ")";
  return MailtoAddress(QLatin1String(kSupportMailAddress), "question Corvana " + product + " ",
                       lang_->GetTextOrDefault("IDS_14"));
}

// Full encoding turns spaces and non-ASCII letters into percent codes, so the address travels as
// plain ASCII.
void TfrmMain::actEmailExecute() { OpenAddress(SupportMailAddress().toString(QUrl::FullyEncoded)); }

void TfrmMain::actAboutExecute() {
  TFormAbout* about = AboutBox();
  if (!about) return;
  about->SetFiles(AppPath + "About.rtf", AppPath + "EULA.rtf");
  // Lives until the function returns, so it spans the whole modal showing.
  const WaitScope showing;
  about->ShowModal();
}

}  // namespace orb
