// The main window's second part: the profile combo, the output naming and its save dialog, the
// logo and crop options, the player templates, and the conversion driver from the Start button
// to the end dialog and the player page.
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QThread>

#include <sys/stat.h>

#include "data_modules.h"
#include "main_core/player_page.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/profile_editor.h"
#include "qxcom/oleauto.h"
#include "qxcom/runtime.h"
#include "shell/shell.h"
#include "video_file.h"

namespace orb {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// How long a close waits for the converter to come to rest.
constexpr int kCloseWaitMs = 10000;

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
  if (combo->count() == 0) return;
  const int item = combo->currentIndex();
  if (item > 0) {
    combo->setItemData(0, item - 1);
    QString hint;
    const QString description = ProfileDescription();
    if (!description.isEmpty()) hint += Texts.Description + ": " + description + "\n";
    hint += Texts.Video + ": " + ProfileVideoInfo() + "\n";
    hint += Texts.Audio + ": " + ProfileAudioInfo();
    cmbFormatProfile->SetHint(hint);
    return;
  }
  if (item < 0) return;
  // The editor entry.
  const int stored = combo->itemData(0).toInt();
  int index = stored + (CustomPresetShown ? 0 : 1);
  bool custom = CustomPresetShown;
  ShowProfileEditor(ProfileList.get(), index, custom, ProfilesModified);
  CustomPresetShown = CustomPresetShown || custom;
  if (index >= 0) {
    while (combo->count() > 1) combo->removeItem(1);
    for (int i = CustomPresetShown ? 0 : 1; i < ProfileList->Count(); ++i)
      cmbFormatProfile->AddItem(i == 0 ? Texts.CustomPreset : Q(ProfileList->Get(i)->Name));
    SelectSilently(cmbFormatProfile, CustomPresetShown ? index + 1 : index, true);
  } else {
    SelectSilently(cmbFormatProfile, stored + 1, true);
  }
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
  dialog.setNameFilters(QtNameFilters(kOutputDialogFilter));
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
void TfrmMain::RefreshLogoPreview(bool newPicture) {
  if (!Source || !Source->IsOpen()) return;
  TLogoRect r{0, 0, static_cast<int32_t>(Source->GetVideoWidth()), static_cast<int32_t>(Source->GetVideoHeight())};
  if (chCropVideo->Checked()) {
    const vcl::TRect c = SimplePlayerFrame->GetCropRect();
    const TLogoRect i{std::max(c.Left, r.Left), std::max(c.Top, r.Top), std::min(c.Right, r.Right), std::min(c.Bottom, r.Bottom)};
    if (i.Right > i.Left && i.Bottom > i.Top) r = i;
  }
  if (newPicture) {
    qxcom::ComPtr<IQXUncompressedVideoFrame> frame;
    TLogoPoint at;
    ImageManager.PrepareLogo(r, &frame, &at);
    // The frame takes the reference.
    SimplePlayerFrame->SetLogo(frame.Detach(), vcl::TPoint{at.X, at.Y});
  } else {
    const TLogoPoint at = ImageManager.GetLogoPosition(r);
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
    dialog.setNameFilters(filters);
    if (filters.size() > 2) dialog.selectNameFilter(filters[2]);
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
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

// ---- The converter and its temporary folder ----------------------------------------------------------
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

void TfrmMain::PrepareTemporaryFolder() {
  BindSecondPart();
  // The components' events come from their worker threads to this thread's queue; the event
  // loop empties it.
  const std::weak_ptr<qxcom::Dispatcher> home = qxcom::Dispatcher::ForCurrentThread();
  qxcom::Dispatcher::ForCurrentThread()->SetWakeup([home] {
    QMetaObject::invokeMethod(
        qApp, [home] {
          if (const auto d = home.lock()) d->Drain();
        },
        Qt::QueuedConnection);
  });
  if (!SimpleConverter) {
    qxcom::ComPtr<IQXSimpleConverter> converter;
    if (SUCCEEDED(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &converter)) && converter) UseConverter(converter);
  }
  const std::string folder = TemporaryFolder.Create();
  if (SimpleConverter && !folder.empty()) SimpleConverter->put_TemporaryFolder(qxcom::Bstr(Q(folder).toStdU16String()).get());
}

void TfrmMain::UseConverter(qxcom::ComPtr<IQXSimpleConverter> converter) {
  DisconnectConverter();
  SimpleConverter = std::move(converter);
  ConnectConverter();
  if (SimpleConverter && !TemporaryFolder.Path().empty())
    SimpleConverter->put_TemporaryFolder(qxcom::Bstr(Q(TemporaryFolder.Path()).toStdU16String()).get());
}

void TfrmMain::ConnectConverter() {
  if (!SimpleConverter) return;
  converterSink_ = new qxcom::EventSink(DIID__IQXSimpleConverterEvents, [this](DISPID id, const std::vector<VARIANT*>& a) {
    const int value = a.empty() || !a[0] ? 0 : static_cast<int>(a[0]->vt == VT_I4 ? a[0]->lVal : a[0]->iVal);
    switch (id) {
      case 10: SimpleConverterProcess(value); break;
      case 20: SimpleConverterError(value); break;
      case 30: SimpleConverterStop(); break;
      case 40: SimpleConverterFileSave(); break;
      default: break;
    }
  });
  converterSink_->Connect(SimpleConverter.get());
}

void TfrmMain::DisconnectConverter() {
  if (!converterSink_) return;
  converterSink_->Disconnect();
  converterSink_->Release();
  converterSink_ = nullptr;
}

void TfrmMain::DeleteTemporaryFolder() {
  DisconnectConverter();
  if (SimpleConverter) {
    if (ConverterStatus() != 0) SimpleConverter->Stop();
    SimpleConverter = nullptr;
  }
  qxcom::Dispatcher::ForCurrentThread()->SetWakeup(nullptr);
  // Only the folder this program made goes.
  TemporaryFolder.Remove();
}

LONG TfrmMain::ConverterStatus() const {
  LONG status = 0;
  if (SimpleConverter) SimpleConverter->get_Status(&status);
  return status;
}

// ---- The conversion ----------------------------------------------------------------------------------------
void TfrmMain::btnStartConvertClick() {
  // A click from the keyboard counts as well as one with the mouse over the button.
  if (ConverterStatus() != 0) {
    btnStartConvert->setEnabled(false);
    ConvertionTimer.SetEnabled(false);
    ConvertionTimer.Tag = 4;
    SimpleConverter->Stop();
    ConvertionTimer.SetEnabled(true);
    return;
  }
  if (SimplePlayerFrame->IsPlaying()) SimplePlayerFrame->TogglePlay();
  if (!Source || !Source->IsOpen()) {
    ShowMessageBox(Texts.StartInput, mkWarning, mbOK);
    return;
  }
  if (cmbFormatProfile->Count() < 2) {
    ShowMessageBox(lang_->GetTextOrDefault("IDS_3"), mkWarning, mbOK);
    return;
  }
  const QString output = txtOutputFile->Text();
  if (QFileInfo::exists(output)) {
    const QString question = Texts.FileReplace1 + QFontMetrics(font()).elidedText(output, Qt::ElideMiddle, 300) +
                             Texts.FileReplace2;
    if (ShowMessageBox(question, mkConfirmation, mbYes | mbNo) != vcl::mrYes) return;
  }
  if (!SimpleConverter) {
    ShowMessageBox(Q(kStartRefusedText), mkError, mbOK);
    return;
  }
  const int prepared = PrepareConverter();
  if (prepared == kPrepareNoOutputFolder) {
    ShowMessageBox(lang_->GetTextOrDefault("IDS_19"), mkError, mbOK);
    return;
  }
  if (prepared != kPrepareReady) return;
  SetLogoParams(SimpleConverter.get(), chAddImage->Checked(), S(txtImagePath->Text()), ImageManager, OutputWidth,
                OutputHeight);
  const vcl::TRect c = SimplePlayerFrame->GetCropRect();
  SetCropParams(SimpleConverter.get(), chCropVideo->Checked(), TLogoRect{c.Left, c.Top, c.Right, c.Bottom});
  if (ConverterStatus() != 0) return;
  LastConverterError = 0;
  outputBefore_ = IdentityOf(txtOutputFile->Text());
  VARIANT_BOOL started = VARIANT_FALSE;
  if (FAILED(SimpleConverter->Start(&started)) || !started) {
    ShowMessageBox(Q(kStartRefusedText), mkError, mbOK);
    return;
  }
  EnableInputControls(false);
  SimplePlayerFrame->ShowConversionPanel();
  SimplePlayerFrame->SetPreview(ConvertionPreview);
  Statistic.Reset();
  Statistic.Start();
  btnStartConvert->SetCaption(Texts.Stop);
  btnStartConvert->setEnabled(false);
  ConvertionTimer.Tag = 2;
  ConvertionTimer.SetInterval(100);
  ConvertionTimer.SetEnabled(true);
}

int TfrmMain::PrepareConverter() {
  ConverterSetup setup;
  auto* profile = dynamic_cast<AVProfile*>(SelectedProfile());
  setup.isAVProfile = profile != nullptr;
  if (profile) {
    setup.videoFormat = profile->GetVideoFormatHandler().Format;
    setup.audioFormat = profile->GetAudioFormatHandler().Format;
  }
  setup.sourceWidth = static_cast<int32_t>(Source->GetVideoWidth());
  setup.sourceHeight = static_cast<int32_t>(Source->GetVideoHeight());
  setup.sourceFrameRate = Source->GetVideoFrameRate();
  setup.selectionStart = SimplePlayerFrame->GetSelectionStart();
  setup.selectionEnd = SimplePlayerFrame->GetSelectionEnd();
  setup.sourceFile = S(txtInputFile->Text());
  setup.destinationFile = S(txtOutputFile->Text());
  setup.threadMode = static_cast<int16_t>(ThreadMode);
  setup.sourceFileType = Source->VideoFileType;
  setup.sourceFlags = SourceFlags;
  return ::PrepareConverter(SimpleConverter.get(), setup, &OutputWidth, &OutputHeight);
}

void TfrmMain::SimpleConverterProcess(int value) { Statistic.Update(value); }

void TfrmMain::SimpleConverterError(int code) { LastConverterError = code; }

void TfrmMain::SimpleConverterFileSave() {
  VARIANT_BOOL begun = VARIANT_FALSE;
  if (!btnStartConvert->isEnabled() && SimpleConverter && SUCCEEDED(SimpleConverter->get_FileSaveBegined(&begun)) && begun)
    btnStartConvert->setEnabled(true);
}

void TfrmMain::SimpleConverterStop() {
  ConvertionTimer.SetEnabled(false);
  switch (ConvertionTimer.Tag) {
    case 2:
      ConvertionTimer.Tag = 1;
      ConvertionTimer.SetInterval(10);
      ConvertionTimer.SetEnabled(true);
      break;
    case 4:
    case 8:
      // A stop that ends before the next tick: the tick still runs the finish (or the close),
      // unless it runs already.
      if (finishing_ || closingAfterStop_) break;
      ConvertionTimer.SetInterval(10);
      ConvertionTimer.SetEnabled(true);
      break;
    default:
      break;
  }
}

bool TfrmMain::WindowHidden() const { return !isVisible() || (windowState() & Qt::WindowMinimized); }

void TfrmMain::RestoreFromMinimised() {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

TfrmMain::FileIdentity TfrmMain::IdentityOf(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Whether this run put a file under the output name (a stopped run leaves what was there).
bool TfrmMain::OutputWritten() const {
  const FileIdentity now = IdentityOf(txtOutputFile->Text());
  return now.exists && !(now == outputBefore_);
}

void TfrmMain::OnConvertionTimer() {
  ConvertionTimer.SetEnabled(false);
  // The finish and the close process events; a tick meanwhile must not start them again.
  if (finishing_ || closingAfterStop_) return;
  const int state = ConvertionTimer.Tag;
  if (state == 2) {
    if (WindowHidden()) {
      vcl::Application().SetTitle(Q(Statistic.GetPercentText()) + " - " + Texts.Convertion);
      vcl::Application().ProcessMessages();
    } else {
      if (Statistic.ValueAdvanced() && ConvertionPreview) SimplePlayerFrame->ShowPreviewAt(Statistic.GetPercent());
      SimplePlayerFrame->UpdateConversionProgress(static_cast<int>(Statistic.GetPercent()), Q(Statistic.GetPercentText()),
                                                  Texts.Elapsed + Q(Statistic.GetElapsedText()),
                                                  Texts.Remaining + Q(Statistic.GetRemainingText()));
    }
    if (ConvertionTimer.Tag == 2 && !finishing_ && !closingAfterStop_) ConvertionTimer.SetEnabled(true);
    return;
  }
  if (state == 8) {
    CloseAfterStop();
    return;
  }
  if (state == 1 || state == 4) FinishConversion();
}

void TfrmMain::CloseAfterStop() {
  if (closingAfterStop_) return;
  closingAfterStop_ = true;
  EnableInputControls(false);
  if (SimpleConverter) SimpleConverter->Stop();
  // At most 10 s, and no events meanwhile: nothing can enter the close a second time.
  QElapsedTimer clock;
  clock.start();
  while (ConverterStatus() != 0 && clock.elapsed() < kCloseWaitMs) QThread::msleep(1);
  ConvertionTimer.Tag = 0;
  Close();
  closingAfterStop_ = false;
}

void TfrmMain::FinishConversion() {
  if (finishing_) return;
  finishing_ = true;
  const int state = ConvertionTimer.Tag;
  // 1. The converter comes to rest, events going on meanwhile; a close asked for meanwhile
  //    stops it and limits the wait as the close does.
  QElapsedTimer sinceClose;
  while (ConverterStatus() != 0) {
    if (closeRequested_ && !sinceClose.isValid()) {
      sinceClose.start();
      if (SimpleConverter) SimpleConverter->Stop();
    }
    if (sinceClose.isValid() && sinceClose.elapsed() >= kCloseWaitMs) break;
    QThread::msleep(10);
    vcl::Application().ProcessMessages();
  }
  const bool hidden = WindowHidden();
  // 2.
  btnStartConvert->setEnabled(true);
  btnStartConvert->SetCaption(Texts.Start);
  // 3.
  SimplePlayerFrame->UpdateConversionProgress(100, QStringLiteral("100 %"), Texts.Elapsed + Q(Statistic.GetElapsedText()),
                                              Texts.Remaining + QStringLiteral("0:00:00"));
  repaint();
  if (!closeRequested_) QThread::msleep(500);
  // 4.
  SimplePlayerFrame->UpdatePositionDisplay();
  SimplePlayerFrame->HideConversionPanel();
  ConvertionTimer.Tag = 0;
  EnableInputControls(true);
  // 5.
  if (hidden) {
    vcl::Application().SetTitle("100 % - " + Texts.FinishedTitle);
    repaint();
  }
  // The page goes beside an output this run wrote, never beside one that a stop removed.
  const bool written = LastConverterError == 0 && OutputWritten();
  if (closeRequested_) {
    // Closing: the page is still written, no dialog is shown.
    if (written && chCreateHTML->Checked()) BuildPlayerPage(false);
  } else if (LastConverterError != 0) {
    // 6.
    ShowConverterError(LastConverterError);
    if (hidden) RestoreFromMinimised();
  } else {
    // 7. The urgency hint: the taskbar marks the window until it is looked at.
    if (hidden) QApplication::alert(this);
    if (chCreateHTML->Checked()) {
      // 8. Without an output there is neither a page nor a file to offer.
      QString message = (state == 1 ? Texts.Finished : Texts.Stopped) + "\n\n";
      tagTOrbMsgDlgParams params;
      params.Links = false;
      QString page;
      if (written) {
        params.Buttons << Texts.BtnOpenHtml << Texts.BtnFindTarget;
        page = BuildPlayerPage();
        message += Texts.PageWritten + "\n" + Texts.MsgFindTarget;
      }
      params.Buttons << Texts.BtnContinue;
      const int answer = ShowMessageBoxEx(message, mkInformation, 0, &params);
      if (written && answer == mrExtraButton) OpenInBrowser(page);
      if (written && answer == mrExtraButton + 1) shell::ShowInFolder(txtOutputFile->Text());
    }
    // 9. Without the page option no dialog. 10.
    if (hidden) RestoreFromMinimised();
  }
  repaint();
  // 11.
  ConvertionTimer.SetInterval(100);
  finishing_ = false;
  if (closeRequested_) {
    closeRequested_ = false;
    Close();
  }
}

void TfrmMain::ShowConverterError(int code) {
  const std::string text = ConverterErrorText(code);
  if (!text.empty()) ShowMessageBox(Q(text), mkError, mbOK);
}

void TfrmMain::EnableInputControls(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{btnBrowseInputFile, btnBrowseOutputFile, txtInputFile, txtOutputFile,
                                                    cmbFormatProfile, cmbPlayerTemplates, chCreateHTML, chCropVideo,
                                                    chAddImage})
    w->setEnabled(enable);
  if (enable) {
    cmbFormatProfile->setEnabled(cmbFormatProfile->Count() > 0);
    cmbPlayerTemplates->setEnabled(chCreateHTML->Checked());
  }
  const bool logo = enable && chAddImage->Checked();
  for (QWidget* w : std::initializer_list<QWidget*>{btnImageBrowse, btnImagePosition, txtImagePath}) w->setEnabled(logo);
  const bool page = enable && chCreateHTML->Checked();
  for (QWidget* w : std::initializer_list<QWidget*>{chLoopVideo, chAutostartVideo}) w->setEnabled(page);
}

QString TfrmMain::BuildPlayerPage(bool report) {
  const tagSkin* skin = Templates.Get(PageModel.SelectedTemplate());
  const playerpage::PageResult result = playerpage::BuildPlayerPage(
      S(AppPath + "player/"), skin ? skin->SwfPath : std::string(), S(txtOutputFile->Text()), chLoopVideo->Checked(),
      chAutostartVideo->Checked());
  // Missing player files are named rather than passed over.
  if (report && !result.failedCopies.empty()) {
    QStringList names;
    for (const std::string& n : result.failedCopies) names << Q(n);
    ShowMessageBox(QStringLiteral("These player files could not be copied beside the page: ") + names.join(", "), mkWarning,
                   mbOK);
  }
  return Q(result.pagePath);
}

void TfrmMain::OpenInBrowser(const QString& address) {
  if (address.isEmpty()) return;
  shell::ShellOpen(address);
}

}  // namespace orb
