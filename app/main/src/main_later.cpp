// The calls of the main window into its second part: the profile combo, the output naming,
// the logo and crop options, the player templates and the conversion's temporary folder.
// Until that part stands, each keeps the window in the state the part leaves when it has
// nothing to work with: no profiles (the combo disabled), no templates (the page option off,
// its stored choices kept for the close), no output name, no logo.
#include <QFileInfo>

#include "main_window.h"
#include "shell/shell.h"

namespace orb {

void TfrmMain::LoadProfiles(const QString& path) {
  (void)path;
  CustomPresetShown = false;
  if (cmbFormatProfile->Count() == 0) cmbFormatProfile->setEnabled(false);
}

void TfrmMain::LoadPlayerTemplates(const QString& skinsFolder) {
  (void)skinsFolder;
  try {
    cmbPlayerTemplates->Tag = UserSettings.ReadInteger("LastHtmlSkin", 5);
  } catch (const OrbRegistryError&) {
    cmbPlayerTemplates->Tag = 5;
  }
  // The page option off: the boxes keep their states in their Tag.
  chCreateHTML->SetChecked(false);
  chLoopVideo->Tag = chLoopVideo->Checked() ? 1 : 0;
  chAutostartVideo->Tag = chAutostartVideo->Checked() ? 1 : 0;
  for (skin::TspSkinCheckRadioBox* box : {chLoopVideo, chAutostartVideo}) {
    box->SetChecked(false);
    box->setEnabled(false);
  }
  cmbPlayerTemplates->setEnabled(false);
}

void TfrmMain::PrepareTemporaryFolder() {}
void TfrmMain::DeleteTemporaryFolder() {}
void TfrmMain::cmbFormatProfileClick() {}
void TfrmMain::RefreshLogoPreview(bool newPicture) { (void)newPicture; }
void TfrmMain::AdoptSourcePath(const QString& path) { (void)path; }
QString TfrmMain::GetOutputPath(bool withPage) const {
  (void)withPage;
  return QString();
}

QString TfrmMain::GetSourceFolder() const {
  if (!OutputName.SourceFolder.isEmpty() && QFileInfo(OutputName.SourceFolder).isDir()) return OutputName.SourceFolder;
  return shell::SpecialFolder(shell::TSpecialFolder::MyVideo);
}

QString TfrmMain::DialogFolderForVideos() const {
  const QString shown = txtInputFile->Text();
  const QString folder = shown.isEmpty() ? QString() : QFileInfo(shown).absolutePath();
  if (!shown.isEmpty() && QFileInfo(shown).exists() && QFileInfo(folder).isDir()) return folder;
  return GetSourceFolder();
}

void TfrmMain::PreviewStarted() {}
void TfrmMain::PreviewStopped() {}
void TfrmMain::CropChanged(int kind) { (void)kind; }
void TfrmMain::TogglePreview() {}

}  // namespace orb
