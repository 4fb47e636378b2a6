// The main window's output options: the profile combo, the output naming and its save dialog,
// the player templates and the page option, the logo and crop options, and the binding of
// their controls.
#include <QFileDialog>
#include <QFileInfo>

#include "data_modules.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/profile_editor.h"
#include "video_file.h"
#include "waits.h"

namespace orb {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

// ---- The profile combo -----------------------------------------------------------------------------------
void TfrmMain::SelectSilently(skin::TspSkinComboBox* combo, int index, bool fire) {
  const vcl::TNotifyEvent handler = combo->OnChange;
  combo->OnChange = nullptr;
  combo->SetItemIndex(index);
  combo->OnChange = handler;
  if (fire && handler) handler(combo);
}

void TfrmMain::LoadProfiles(const QString& path) {
  try {
    CustomPresetShown = UserSettings.ReadBool("CustomPreset", false);
  } catch (const OrbRegistryError&) {
    CustomPresetShown = false;
  }
  cmbFormatProfile->OnChange = nullptr;
  cmbFormatProfile->ClearItems();
  if (QFileInfo(path).isFile() && ProfileList->LoadFromFile(S(path))) {
    for (int i = CustomPresetShown ? 0 : 1; i < ProfileList->Count(); ++i)
      cmbFormatProfile->AddItem(Q(ProfileList->Get(i)->Name));
  }
  cmbFormatProfile->OnChange = [this](vcl::TObject*) { cmbFormatProfileClick(); };
  if (cmbFormatProfile->Count() > 0) {
    cmbFormatProfile->Combo()->insertItem(0, lang_->GetTextOrDefault("IDS_0"), 0);
    cmbFormatProfile->setEnabled(true);
    SelectSilently(cmbFormatProfile, cmbFormatProfile->Count() < 5 ? 1 : 4, true);
  } else {
    cmbFormatProfile->setEnabled(false);
  }
}

XMLProfile* TfrmMain::SelectedProfile() const {
  const int item = cmbFormatProfile->ItemIndex();
  if (item < 1) return nullptr;
  return ProfileList->Get(CustomPresetShown ? item - 1 : item);
}

QString TfrmMain::ProfileDescription() const {
  const auto* p = dynamic_cast<const AVProfile*>(SelectedProfile());
  return p ? Q(p->Description) : QString();
}

QString TfrmMain::ProfileVideoInfo() const {
  const auto* p = dynamic_cast<const AVProfile*>(SelectedProfile());
  if (!p) return QString();
  return VideoInfoText(Q(p->GetVideoFormatHandler().GetCodecName()), p->GetVideoBitrate(), p->GetFrameRate(),
                       p->GetWidth(), p->GetHeight(), true, Words);
}

QString TfrmMain::ProfileAudioInfo() const {
  const auto* p = dynamic_cast<const AVProfile*>(SelectedProfile());
  if (!p) return QString();
  return AudioInfoText(Q(p->GetAudioFormatHandler().GetCodecName()), p->GetAudioBitrate(), p->GetSampleRate(),
                       p->GetChannels(), Words);
}

void TfrmMain::cmbFormatProfileClick() {
  QComboBox* combo = cmbFormatProfile->Combo();
  // After the close the profile list is gone.
  if (combo->count() == 0 || !ProfileList) return;
  const int item = combo->currentIndex();
  if (item > 0) {
    combo->setItemData(0, item - 1);
    QString hint;
    const QString description = ProfileDescription();
    if (!description.isEmpty()) hint += Texts.Description + ": " + description + "\n";
    hint += Texts.Video + ": " + ProfileVideoInfo() + "\n";
    hint += Texts.Audio + ": " + ProfileAudioInfo();
    cmbFormatProfile->SetHint(hint);
    // The logo is shown at the size this profile's output gives it.
    if (!ImageManager.Picture().IsEmpty()) RefreshLogoPreview(true);
    return;
  }
  if (item < 0) return;
  // The editor entry.
  const int stored = combo->itemData(0).toInt();
  if (WaitRunning()) {
    // Not while another handler waits (a source opening): the list stays as it was.
    SelectSilently(cmbFormatProfile, stored + 1, false);
    return;
  }
  const bool wasShown = CustomPresetShown;
  const int previous = stored + (wasShown ? 0 : 1);  // the last chosen profile
  int index = previous;
  bool custom = wasShown;
  {
    const WaitScope editing;
    ShowProfileEditor(ProfileList.get(), index, custom, ProfilesModified);
  }
  CustomPresetShown = wasShown || custom;
  // The list is built again when the editor chose a profile, and also when a cancelled editor
  // switched the custom preset on: the items must follow the mapping that the selection is
  // read with, or the list would show one profile while another is converted.
  if (index >= 0 || CustomPresetShown != wasShown) {
    while (combo->count() > 1) combo->removeItem(1);
    for (int i = CustomPresetShown ? 0 : 1; i < ProfileList->Count(); ++i)
      cmbFormatProfile->AddItem(i == 0 ? Texts.CustomPreset : Q(ProfileList->Get(i)->Name));
  }
  const int profile = index >= 0 ? index : previous;
  SelectSilently(cmbFormatProfile, CustomPresetShown ? profile + 1 : profile, true);
}

// ---- Output naming -------------------------------------------------------------------------------------------
void TfrmMain::AdoptSourcePath(const QString& path) { OutputName.AdoptSourcePath(S(path)); }

QString TfrmMain::GetOutputPath(bool withPage) const { return Q(OutputName.GetOutputPath(withPage)); }

QString TfrmMain::GetSourceFolder() const { return Q(OutputName.GetSourceFolder()); }

QString TfrmMain::DialogFolderForVideos() const {
  return Q(OutputName.DialogFolder(::tagOutputName::DialogKind::Videos, S(txtInputFile->Text()), S(txtImagePath->Text())));
}

void ConfigureOutputDialog(QFileDialog& dialog) {
  // The overwrite question stays on (Qt asks by default); links are not followed; the dialog
  // can be resized. Qt has no network button and keeps no list of recent files.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::DontResolveSymlinks, true);
  dialog.setSizeGripEnabled(true);
  SetDialogFilters(dialog, QtNameFilters(kOutputDialogFilter));
  dialog.setDefaultSuffix(QStringLiteral("flv"));
}

void TfrmMain::btnBrowseOutputFileClick() {
  const QString folder = Q(OutputName.OutputFolder);
  const QString fileName = Q(OutputName.FileName);
  QString chosen;
  if (FileDialogHook()) {
    chosen = FileDialogHook()(Texts.DlgOpenDestination, folder, fileName, QtNameFilters(kOutputDialogFilter));
  } else {
    QFileDialog dialog(this, Texts.DlgOpenDestination, folder);
    ConfigureOutputDialog(dialog);
    dialog.selectFile(fileName);
    const WaitScope asking;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  repaint();
  OutputName.AdoptOutputPath(::tagOutputName::WithFlvExtension(S(chosen)));
  const QString output = GetOutputPath(chCreateHTML->Checked());
  txtOutputFile->SetText(output);
  txtOutputFile->SetHint(output);
  try {
    UserSettings.WriteString("LastOutputPath", OutputName.GetLastOutputPath());
  } catch (const OrbRegistryError&) {
  }
}

// ---- Player templates and the page option ----------------------------------------------------------------
void TfrmMain::LoadPlayerTemplates(const QString& skinsFolder) {
  const std::vector<std::string> names = ::LoadPlayerTemplates(S(skinsFolder), S(Texts.PlayerTemplate.trimmed()), Templates);
  cmbPlayerTemplates->OnChange = nullptr;
  cmbPlayerTemplates->ClearItems();
  for (const std::string& name : names) cmbPlayerTemplates->AddItem(Q(name));
  cmbPlayerTemplates->OnChange = [this](vcl::TObject*) { cmbPlayerTemplatesClick(); };
  // The stored template and boxes, the option switched off and, when stored so, on again.
  PageModel.ReadSettings(UserSettings, static_cast<int>(names.size()));
  chCreateHTML->OnChange = [this](vcl::TObject*) { chCreateHTMLClick(); };
  chLoopVideo->OnChange = [this](vcl::TObject*) { PageModel.SetLoop(chLoopVideo->Checked()); };
  chAutostartVideo->OnChange = [this](vcl::TObject*) { PageModel.SetAutostart(chAutostartVideo->Checked()); };
  ShowPageOptions();
}

// The controls take the page options' state: the page box, the template combo with its extra
// "no page" item while the option is off, the two boxes, and the output path for the state.
// The selection runs the template click once, so the preview wears the matching skin.
void TfrmMain::ShowPageOptions() {
  const bool on = PageModel.PageOption();
  {
    const vcl::TNotifyEvent handler = chCreateHTML->OnChange;
    chCreateHTML->OnChange = nullptr;
    chCreateHTML->SetChecked(on);
    chCreateHTML->OnChange = handler;
  }
  if (Source && Source->IsOpen()) {
    const QString output = GetOutputPath(on);
    txtOutputFile->SetText(output);
    txtOutputFile->SetHint(output);
  }
  // Removing the selected extra item moves the selection: that is no choice of the user's.
  const vcl::TNotifyEvent handler = cmbPlayerTemplates->OnChange;
  cmbPlayerTemplates->OnChange = nullptr;
  const bool extra = cmbPlayerTemplates->Count() > Templates.Count();
  if (extra && !PageModel.HasExtraItem()) cmbPlayerTemplates->Combo()->removeItem(cmbPlayerTemplates->Count() - 1);
  if (!extra && PageModel.HasExtraItem()) cmbPlayerTemplates->AddItem(Texts.NoPage);
  cmbPlayerTemplates->OnChange = handler;
  SelectSilently(cmbPlayerTemplates, PageModel.ItemIndex(), true);
  const std::pair<skin::TspSkinCheckRadioBox*, bool> boxes[] = {{chLoopVideo, PageModel.LoopTicked()},
                                                                {chAutostartVideo, PageModel.AutostartTicked()}};
  for (const auto& [box, ticked] : boxes) {
    const vcl::TNotifyEvent handler = box->OnChange;
    box->OnChange = nullptr;
    box->SetChecked(ticked);
    box->OnChange = handler;
    box->setEnabled(PageModel.BoxesEnabled());
  }
  cmbPlayerTemplates->setEnabled(PageModel.ComboEnabled());
}

void TfrmMain::chCreateHTMLClick() {
  PageModel.SetPageOption(chCreateHTML->Checked());
  ShowPageOptions();
}

void TfrmMain::cmbPlayerTemplatesClick() {
  PageModel.SelectItem(cmbPlayerTemplates->ItemIndex());
  if (PageModel.PageOption()) {
    if (const tagSkin* skin = Templates.Get(PageModel.SelectedTemplate()))
      SimplePlayerFrame->SetTemplateSkin(Q(skin->IniPath), true);
  } else {
    if (TSkinData* skins = SkinDataModule()) SimplePlayerFrame->SetGlobalSkin(&skins->GlobalStoredSkin);
    // The bar, the panel and the buttons follow the program's skin again, later changes too.
    SimplePlayerFrame->SetControlsSkinData(GlobalSkinData());
  }
}

// ---- Logo and crop ----------------------------------------------------------------------------------------
TLogoSize TfrmMain::PreviewOutputSize() const {
  // As the conversion will have it: the profile's size, the source's for a side it leaves 0.
  TLogoSize size{static_cast<int32_t>(Source->GetVideoWidth()), static_cast<int32_t>(Source->GetVideoHeight())};
  if (const auto* p = dynamic_cast<const AVProfile*>(SelectedProfile())) {
    if (IQXVideoFormat* f = p->GetVideoFormatHandler().Format.get()) {
      LONG w = 0, h = 0;
      if (SUCCEEDED(f->get_Width(&w)) && w > 0) size.Width = w;
      if (SUCCEEDED(f->get_Height(&h)) && h > 0) size.Height = h;
    }
  }
  return size;
}

// The preview shows the source, the converter lays the logo on its output picture: the logo is
// placed and fitted on the output and shown where, and as large as, it will lie over the source.
void TfrmMain::RefreshLogoPreview(bool newPicture) {
  if (!Source || !Source->IsOpen()) return;
  TLogoRect r{0, 0, static_cast<int32_t>(Source->GetVideoWidth()), static_cast<int32_t>(Source->GetVideoHeight())};
  if (chCropVideo->Checked()) {
    const vcl::TRect c = SimplePlayerFrame->GetCropRect();
    const TLogoRect i{std::max(c.Left, r.Left), std::max(c.Top, r.Top), std::min(c.Right, r.Right), std::min(c.Bottom, r.Bottom)};
    if (i.Right > i.Left && i.Bottom > i.Top) r = i;
  }
  double pixelAspect = 1;
  if (CVFPlayerWP* panel = SimplePlayerFrame->Panel) {
    const double shown = panel->GetPixelAspect();
    const double w = static_cast<double>(Source->GetVideoWidth()), h = static_cast<double>(Source->GetVideoHeight());
    if (shown > 0 && w > 0 && h > 0) pixelAspect = shown * h / w;
  }
  const TLogoSize output = PreviewOutputSize();
  if (newPicture) {
    qxcom::ComPtr<IQXUncompressedVideoFrame> frame;
    TLogoPoint at;
    // No frame (no picture, or none that fits) is no logo on the output either: the preview
    // drops the one it showed.
    if (!ImageManager.PrepareLogoOver(r, pixelAspect, output, &frame, &at) || !frame) {
      SimplePlayerFrame->ClearLogo();
      return;
    }
    // The frame takes the reference.
    SimplePlayerFrame->SetLogo(frame.Detach(), vcl::TPoint{at.X, at.Y});
  } else {
    const TLogoPoint at = ImageManager.GetLogoPositionOver(r, pixelAspect, output);
    SimplePlayerFrame->SetLogo(nullptr, vcl::TPoint{at.X, at.Y});
  }
}

void TfrmMain::chCropVideoClick() {
  if (chCropVideo->Checked())
    SimplePlayerFrame->BeginCrop();
  else
    SimplePlayerFrame->EndCrop();
  RefreshLogoPreview(true);
}

void TfrmMain::chAddImageClick() {
  const bool on = chAddImage->Checked();
  txtImagePath->setEnabled(on);
  btnImageBrowse->setEnabled(on);
  btnImagePosition->setEnabled(on);
  ImageManager.Enabled = on;
  SimplePlayerFrame->SetLogoVisible(on);
}

void TfrmMain::btnImagePositionClick() {
  if (pnlImagePosition->isVisible()) {
    pnlImagePosition->hide();
  } else {
    pnlImagePosition->show();
    pnlImagePosition->raise();
    pnlImagePosition->setFocus();
  }
}

void TfrmMain::pnlImagePositionClick(int item) {
  pnlImagePosition->hide();
  if (item < 0 || item > 8) return;
  // Items run row by row; the images column by column.
  const int image = (item % 3) * 3 + item / 3;
  btnImagePosition->ImageIndex = image;
  btnImagePosition->update();
  ImageManager.Placement = kLogoPlaces[item];
  RefreshLogoPreview(false);
}

void TfrmMain::btnImageBrowseClick() {
  const QString filter = QStringLiteral(
      "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg,*.jpeg)|*.jpg;*.jpeg|All Image files|*.bmp;*.jpg;*.jpeg|All files "
      "(*.*)|*.*");
  const QStringList filters = QtNameFilters(filter);
  const QString folder = Q(OutputName.DialogFolder(::tagOutputName::DialogKind::Pictures, S(txtInputFile->Text()),
                                                   S(txtImagePath->Text())));
  const QString fileName = txtImagePath->Text().isEmpty() ? QString() : QFileInfo(txtImagePath->Text()).fileName();
  QString chosen;
  if (FileDialogHook()) {
    chosen = FileDialogHook()(Texts.DlgOpenImage, folder, fileName, filters);
  } else {
    QFileDialog dialog(this, Texts.DlgOpenImage, folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    SetDialogFilters(dialog, filters);
    if (filters.size() > 2) dialog.selectNameFilter(filters[2]);
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
    const WaitScope asking;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  repaint();
  OutputName.ImageFolder = (QFileInfo(chosen).absolutePath() + '/').toStdString();
  const std::string imageFolder = OutputName.GetImageFolder();
  if (::tagOutputName::OnFixedDrive(imageFolder)) {
    try {
      UserSettings.WriteString("LastImagePath", imageFolder);
    } catch (const OrbRegistryError&) {
    }
  }
  if (ImageManager.LoadPicture(S(chosen))) {
    txtImagePath->SetText(chosen);
    RefreshLogoPreview(true);
  } else {
    // The logo manager has dropped its picture, so the output gets no logo: the path, the box
    // and the preview say so before the message does.
    txtImagePath->SetText(QString());
    chAddImage->SetChecked(false);
    chAddImageClick();
    RefreshLogoPreview(true);
    ShowMessageBox(QStringLiteral("Image not open"), mkError, mbOK);
  }
}

void TfrmMain::CropChanged(int kind) {
  if (kind == 1) {
    RefreshLogoPreview(true);
  } else if (kind == 2 && Source) {
    const vcl::TRect c = SimplePlayerFrame->GetCropRect();
    const bool outside = c.Left < 0 || c.Top < 0 || c.Right > Source->GetVideoWidth() || c.Bottom > Source->GetVideoHeight();
    RefreshLogoPreview(outside);
  }
}

void TfrmMain::PreviewStarted() {
  for (QWidget* w : std::initializer_list<QWidget*>{chCropVideo, chAddImage, txtImagePath, btnImageBrowse, btnImagePosition})
    w->setEnabled(false);
}

void TfrmMain::PreviewStopped() {
  if (ConvertionTimer.Tag != 0) return;  // the conversion keeps its own lock
  for (QWidget* w : std::initializer_list<QWidget*>{btnBrowseInputFile, chCropVideo, chAddImage}) w->setEnabled(true);
  const bool logo = chAddImage->Checked();
  for (QWidget* w : std::initializer_list<QWidget*>{txtImagePath, btnImageBrowse, btnImagePosition}) w->setEnabled(logo);
}

void TfrmMain::TogglePreview() {
  ConvertionPreview = !ConvertionPreview;
  SimplePlayerFrame->SetPreview(ConvertionPreview);
}

// ---- The handlers of the options' controls -----------------------------------------------------------
void TfrmMain::BindSecondPart() {
  btnBrowseOutputFile->OnClick = [this](vcl::TObject*) { btnBrowseOutputFileClick(); };
  btnStartConvert->OnClick = [this](vcl::TObject*) { btnStartConvertClick(); };
  chCropVideo->OnChange = [this](vcl::TObject*) { chCropVideoClick(); };
  chAddImage->OnChange = [this](vcl::TObject*) { chAddImageClick(); };
  btnImageBrowse->OnClick = [this](vcl::TObject*) { btnImageBrowseClick(); };
  btnImagePosition->OnClick = [this](vcl::TObject*) { btnImagePositionClick(); };
  ConvertionTimer.OnTimer = [this](vcl::TObject*) { OnConvertionTimer(); };
  // The position picker: 3 x 3 buttons, row by row, named after their places.
  static const char* const places[9] = {"LeftTop",    "TopCenter",  "RightTop",     "LeftCenter", "Center",
                                        "RightCenter", "LeftBottom", "BottomCenter", "RightBottom"};
  if (pnlImagePosition->findChildren<skin::TspSkinButton*>().isEmpty()) {
    for (int i = 0; i < 9; ++i) {
      auto* b = new skin::TspSkinButton(pnlImagePosition);
      b->SetBounds(1 + (i % 3) * 27, 1 + (i / 3) * 26, 27, 26);
      b->SetSkinData(GlobalSkinData());
      b->Images = &ilImagePosition;
      b->ImageIndex = (i % 3) * 3 + i / 3;
      b->SetHint(QLatin1String(places[i]));
      b->OnClick = [this, i](vcl::TObject*) { pnlImagePositionClick(i); };
    }
  }
}

}  // namespace orb
