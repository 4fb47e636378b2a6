// The main window's source: the open dialog, opening (dialog, drop, command line), the error
// and hint texts, the questions the reader asks while opening, and the source flags.
#include <QFileDialog>
#include <QFileInfo>

#include "main_window.h"
#include "message_dlg.h"
#include "orb/orb_files.h"
#include "settings.h"
#include "shell/shell.h"
#include "small_forms.h"
#include "video_file.h"
#include "waits.h"

namespace orb {

namespace {

constexpr int kOpenFailed = 110;
constexpr int kOpenCancelled = 1223;

}  // namespace

FileDialogHookFn& FileDialogHook() {
  static FileDialogHookFn hook;
  return hook;
}

void TfrmMain::SetOpenDialogHook(FileDialogHookFn hook) { FileDialogHook() = std::move(hook); }

QString SourceDialogFilter() {
  static const char* const entries[][2] = {
      {"All video files",
       "*.avi;*.mpg;*.mpeg;*.mp2;*.mpe;*.mp4;*.mvv;*.m4v;*.wmv;*.asf;*.asx;*.rm;*.rmvb;*.ram;*.mov;*.qt;*.3gp2;*.3gpp;"
       "*.3gp;*.3g2;*.dv;*.dvr-ms;*.flv;*.ifo;*.vob;*.vro"},
      {"DVD Video", "*.ifo;*.vob"},
      {"AVI video file (*.avi)", "*.avi"},
      {"Mpeg files (*.mpg,*.mpeg,*.mp2,*.mpe,*.mp4,*.mvv,*.m4v)", "*.mpg;*.mpeg;*.mp2;*.mpe;*.mp4;*.mvv;*.m4v"},
      {"Windows Media Video (*.wmv,*.asf,*.asx)", "*.wmv;*.asf;*.asx"},
      {"Video CD (*.dat)", "*.dat"},
      {"Real media (*.rm,*.rmvb,*.ram)", "*.rm;*.rmvb;*.ram"},
      {"QuickTime Movie (*.mov,*.qt)", "*.mov;*.qt"},
      {"Mobile video (*.3gp2,*.3gpp,*.3gp,*.3g2)", "*.3gp2;*.3gpp;*.3gp;*.3g2"},
      {"Microsoft Digital Video Recorder (*.dvr-ms)", "*.dvr-ms"},
      {"DV Files (*.dv)", "*.dv"},
      {"IFO files (*.ifo)", "*.ifo"},
      {"VOB files (*.vob,*.vro)", "*.vob;*.vro"},
      {"Matroska Video Files (*.mkv)", "*.mkv"},
      {"Flash Video Files (*.flv)", "*.flv"},
      {"All files (*.*)", "*.*"},
  };
  QStringList parts;
  for (const auto& entry : entries) parts << QString::fromLatin1(entry[0]) << QString::fromLatin1(entry[1]);
  return parts.join('|');
}

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // "*.*" means every file, with or without a dot.
    if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
    // Qt's form of the patterns always follows the name: the dialogs hide it (a name that
    // spells out its own patterns keeps them as it spells them).
    filters << parts[i] + " (" + patterns + ")";
  }
  return filters;
}

void SetDialogFilters(QFileDialog& dialog, const QStringList& filters) {
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters(filters);
}

void ConfigureSourceDialog(QFileDialog& dialog) {
  const QStringList filters = QtNameFilters(SourceDialogFilter());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  SetDialogFilters(dialog, filters);
  dialog.selectNameFilter(filters.front());
  dialog.setDefaultSuffix(QStringLiteral("avi"));
  dialog.setSizeGripEnabled(true);
}

void TfrmMain::btnBrowseInputFileClick() {
  if (WaitRunning()) return;
  // The edit shows its prompt while no source is open: that is no file name to offer.
  const QString shown = Source && Source->IsOpen() ? txtInputFile->Text() : QString();
  const QString fileName = shown.isEmpty() ? QString() : QFileInfo(shown).fileName();
  QString chosen;
  if (FileDialogHook()) {
    chosen = FileDialogHook()(Texts.DlgOpenSource, DialogFolderForVideos(), fileName, QtNameFilters(SourceDialogFilter()));
  } else {
    QFileDialog dialog(this, Texts.DlgOpenSource, DialogFolderForVideos());
    ConfigureSourceDialog(dialog);
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
    const WaitScope asking;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().front();
  }
  if (chosen.isEmpty()) return;
  repaint();
  OpenSource(chosen, true);
}

void TfrmMain::OpenSource(const QString& path, bool rememberFolder) {
  if (path.isEmpty() || !Source || formClosed_) return;
  // A source asked for while a wait runs (another open, a dialog, the preview coming to rest)
  // is opened after it; none replaces the source of a running conversion.
  if (WaitRunning()) {
    RunAfterWaits([this, path, rememberFolder] { OpenSource(path, rememberFolder); });
    return;
  }
  if (ConvertionTimer.Tag != 0 || finishing_) return;
  const WaitScope opening;
  SimplePlayerFrame->StopPreview();
  if (rememberFolder) {
    OutputName.SourceFolder = (QFileInfo(path).absolutePath() + '/').toStdString();
    const QString folder = GetSourceFolder();
    if (!folder.isEmpty() && shell::DriveKind(folder) == shell::TDriveKind::Fixed) {
      try {
        UserSettings.WriteString("LastSourcePath", folder.toStdString());
      } catch (const OrbRegistryError&) {
      }
    }
  }
  const int result = OpenSourceFile(path);
  repaint();
  if (result != 0) {
    // A program that is ending asks nothing more.
    if (!terminating_ && result == static_cast<int>(QX_E_PROTECTED_DVD)) {
      if (ShowMessageBox(lang_->GetTextOrDefault("MsgProtectDVDWarning"), mkConfirmation, mbOK | mbCancel) ==
          vcl::mrOk)
        OpenAddress(ReadMachineString("IProtectedDvd", QLatin1String(kDefaultProtectedDvdPage)));
    } else if (!terminating_) {
      // The text, then beneath it the file and why it cannot be opened.
      ShowMessageBox(SourceOpenErrorText(lang_->GetTextOrDefault("IDS_20"), path, openFailure_), mkError, mbOK);
    }
    // A failed open leaves the source that was loaded as it was, its trim and crop with it.
    if (!Source->IsOpen()) {
      ResetInput();
      SetSourceHint(QString(), false);
    }
    return;
  }
  AdoptSourcePath(path);
  txtInputFile->SetText(path);
  const QString output = GetOutputPath(chCreateHTML->Checked());
  txtOutputFile->SetText(output);
  txtOutputFile->SetHint(output);
  txtOutputFile->setEnabled(true);
  const QString hint = " " + Texts.Video + ": " + SourceVideoInfo() + " \n" + " " + Texts.Audio + ": " +
                       SourceAudioInfo() + " \n" + lang_->GetTextOrDefault("IDS_1") +
                       FormatDuration(Source->GetDuration(), true) + " \n" + lang_->GetTextOrDefault("IDS_2") +
                       FormatFileSize(Source->GetFileSize(), 2);
  SetSourceHint(hint, true);
  RefreshLogoPreview(true);
  SimplePlayerFrame->SetSource(Source.get());
  cmbFormatProfileClick();
  btnBrowseOutputFile->setEnabled(true);
  UpdateSourceFlags();
}

std::unique_ptr<QXVideoFile> TfrmMain::MakeSourceObject() {
  auto source =
      std::make_unique<QXVideoFile>([this](int, int percent, int16_t& cancel) { ReportOpenProgress(cancel, percent); });
  source->OnRegionMismatch = [this](QXVideoFile*, QString&, uint8_t, uint8_t, bool& answer) { QueryRegionMismatch(answer); };
  source->OnIndexingConfirm = [this](bool& answer) { QueryIndexing(answer); };
  return source;
}

int TfrmMain::OpenSourceFile(const QString& path) {
  openFailure_.clear();
  const int64_t size = OrbUTILS::FileSize(path.toStdString());
  // A name that is not UTF-8 is refused before its text is used, as it may name another file.
  if (size <= 1024 || OrbUTILS::NamesEntryNotUtf8(path.toStdString())) {
    openFailure_ = SourceFileProblem(path, size);
    return kOpenFailed;
  }
  // The file opens in a source object of its own; only a successful open takes the place of
  // the loaded source, so a failure leaves that one (and the preview of it) as it was.
  std::unique_ptr<QXVideoFile> opened = MakeSourceObject();
  opened->DriveRegionOf = Source->DriveRegionOf;
  opened->FolderOnCDROM = Source->FolderOnCDROM;
  int result = 0;
  if (!opened->Open(path)) {
    if (opened->IsProtected()) {
      result = static_cast<int>(QX_E_PROTECTED_DVD);
    } else if (IsOpenCancelled()) {
      result = kOpenCancelled;
      openFailure_ = QStringLiteral("The opening was cancelled.");
    } else {
      result = kOpenFailed;
      openFailure_ = SourceFileProblem(path, size);
      if (openFailure_.isEmpty()) openFailure_ = SourceReaderProblem(opened->OpenResult);
    }
  }
  CloseOpenProgress();
  if (result == 0) {
    Source->Close();
    SimplePlayerFrame->CloseSource();
    Source = std::move(opened);
  }
  return result;
}

void TfrmMain::ReportOpenProgress(int16_t& cancel, int percent) {
  if (IsOpenCancelled())
    cancel = 1;
  else
    ShowOpenProgress(percent);
}

void TfrmMain::QueryRegionMismatch(bool& answer) {
  // A disc whose regions do not meet the drive's is never opened a second time.
  (void)answer;
}

void TfrmMain::QueryIndexing(bool& answer) {
  if (ShowMessageBox(lang_->GetTextOrDefault("MsgIndexingConfirm"), mkConfirmation, mbYes | mbNo) == vcl::mrNo)
    answer = false;
}

void TfrmMain::SetSourceHint(const QString& hint, bool shown) {
  sourceHint_ = shown ? hint : QString();
  sourceHintShown_ = shown;
  txtInputFile->SetHint(sourceHint_);
}

void TfrmMain::ResetInput() {
  txtInputFile->SetText(Texts.StartInput);
  txtOutputFile->SetText(QString());
  txtOutputFile->setEnabled(false);
  btnBrowseOutputFile->setEnabled(false);
  cmbFormatProfileClick();
  SimplePlayerFrame->SetSource(nullptr);
}

void TfrmMain::UpdateSourceFlags() {
  if (Source->IsIndexed() && Source->IsSeekEnabled())
    SourceFlags &= ~sfNotSeekable;
  else
    SourceFlags |= sfNotSeekable;
  shell::TDriveKind kind = shell::TDriveKind::Unknown;
  const QString shown = txtInputFile->Text();
  if (!shown.isEmpty() && QFileInfo(shown).isFile()) kind = shell::DriveKind(QFileInfo(shown).absolutePath() + '/');
  if (kind == shell::TDriveKind::Removable || kind == shell::TDriveKind::Fixed || kind == shell::TDriveKind::Remote)
    SourceFlags &= ~sfNotLocalDrive;
  else
    SourceFlags |= sfNotLocalDrive;
}

QString TfrmMain::SourceVideoInfo() {
  if (!Source->IsOpen()) return QString();
  const double rate = FrameRateToThreeDecimals(Source->GetVideoFrameRate());
  return VideoInfoText(Source->GetVideoCodecName(), Source->GetVideoBitrate(), rate, Source->GetVideoWidth(),
                       Source->GetVideoHeight(), false, Words);
}

QString TfrmMain::SourceAudioInfo() {
  if (!Source->IsOpen()) return QString();
  if (Source->GetAudioDuration() == 0) return lang_->GetTextOrDefault("NoAudio");
  return AudioInfoText(Source->GetAudioCodecName(), Source->GetAudioBitrate(), Source->GetAudioSampleRate(),
                       Source->GetAudioChannels(), Words);
}

}  // namespace orb
