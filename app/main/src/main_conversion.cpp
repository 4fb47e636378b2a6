// The main window's conversion driver: the converter and its temporary folder, the Start and
// Stop button, the converter's events, the timer's states, the finish with the end dialog and
// the player page, and the close after a stop.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <optional>

#include <sys/stat.h>

#include "data_modules.h"
#include "main_core/player_page.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/orb_files.h"
#include "qxcom/oleauto.h"
#include "qxcom/runtime.h"
#include "shell/shell.h"
#include "source_texts.h"
#include "video_file.h"
#include "waits.h"

namespace orb {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// How long a close waits for the converter to come to rest.
constexpr int kCloseWaitMs = 10000;

}  // namespace

// ---- The converter and its temporary folder ----------------------------------------------------------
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
  // The run ended by itself and its finish is still to come (the button still reads Stop): the
  // click has nothing left to stop, and a start now would take the place of that finish.
  if (ConvertionTimer.Tag != 0 || finishing_) return;
  // A start asked for while a wait runs (a source opening, a dialog of another handler) is
  // refused: the source or the settings may be about to change under it.
  if (WaitRunning()) return;
  const WaitScope starting;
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
  // Qt's text of a name that is not UTF-8 (a folder or file chosen in the save dialog) names
  // nothing, which would be made anew, or another entry, which would be replaced: refused, with
  // the folder or the file and why.
  if (OrbUTILS::NamesEntryNotUtf8(QFile::encodeName(output).toStdString())) {
    const QString folder = QFileInfo(output).path();
    const bool inFolder = OrbUTILS::NamesEntryNotUtf8(QFile::encodeName(folder).toStdString());
    ShowMessageBox(SourceOpenErrorText(inFolder ? lang_->GetTextOrDefault("IDS_19") : Q(kStartRefusedText),
                                       inFolder ? folder : output, SourceNameNotUtf8Text()),
                   mkError, mbOK);
    return;
  }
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
  // A start that does not happen leaves no folder it made for the output.
  struct NotStarted {
    std::vector<std::string>& folders;
    bool started = false;
    ~NotStarted() {
      if (!started) RemoveEmptyFolders(folders);
    }
  } notStarted{madeOutputFolders_};
  if (prepared == kPrepareNoOutputFolder) {
    // The text, then beneath it the folder and why it cannot be made.
    ShowMessageBox(SourceOpenErrorText(lang_->GetTextOrDefault("IDS_19"), QFileInfo(output).path(),
                                       Q(outputFolderProblem_)),
                   mkError, mbOK);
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
  notStarted.started = true;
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
  outputFolderProblem_.clear();
  return ::PrepareConverter(SimpleConverter.get(), setup, &OutputWidth, &OutputHeight, &outputFolderProblem_,
                            &madeOutputFolders_);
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
  if (finishing_ || closingAfterStop_ || askingToClose_) return;
  const int state = ConvertionTimer.Tag;
  // A tick inside another handler's wait comes again: the finish and the close free what that
  // handler may still use.
  if (WaitRunning() && state != 2) {
    ConvertionTimer.SetEnabled(true);
    return;
  }
  if (state == 2) {
    if (WindowHidden()) {
      vcl::Application().SetTitle(Q(Statistic.GetPercentText()) + " - " + Texts.Convertion);
      const WaitScope title;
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
  // A run that put its whole output in place before the stop reached it keeps it, and its page,
  // as a close during the finish does; a stopped run left none, and the folders made for it go
  // as well, if nothing else is in them.
  if (ConverterStatus() == 0 && LastConverterError == 0 && OutputWritten() && chCreateHTML->Checked())
    BuildPlayerPage(false);
  if (ConverterStatus() == 0) RemoveEmptyFolders(madeOutputFolders_);
  madeOutputFolders_.clear();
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
  std::optional<WaitScope> resting;
  if (ConverterStatus() != 0) resting.emplace();
  while (ConverterStatus() != 0) {
    if (closeRequested_ && !sinceClose.isValid()) {
      sinceClose.start();
      if (SimpleConverter) SimpleConverter->Stop();
    }
    if (sinceClose.isValid() && sinceClose.elapsed() >= kCloseWaitMs) break;
    QThread::msleep(10);
    vcl::Application().ProcessMessages();
  }
  resting.reset();
  const bool hidden = WindowHidden();
  // 2.
  btnStartConvert->setEnabled(true);
  btnStartConvert->SetCaption(Texts.Start);
  // 3. A run that went to its end shows 100 %; a stopped or failed one the share it reached.
  if (state == 1 && LastConverterError == 0)
    SimplePlayerFrame->UpdateConversionProgress(100, QStringLiteral("100 %"), Texts.Elapsed + Q(Statistic.GetElapsedText()),
                                                Texts.Remaining + QStringLiteral("0:00:00"));
  else
    SimplePlayerFrame->UpdateConversionProgress(static_cast<int>(Statistic.GetPercent()), Q(Statistic.GetPercentText()),
                                                Texts.Elapsed + Q(Statistic.GetElapsedText()), QString());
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
  // A run that wrote no output (stopped, failed) leaves none of the folders it made for it.
  if (ConverterStatus() == 0) RemoveEmptyFolders(madeOutputFolders_);
  madeOutputFolders_.clear();
  if (closeRequested_) {
    // Closing: the page is still written, no dialog is shown.
    if (written && chCreateHTML->Checked()) BuildPlayerPage(false);
  } else if (LastConverterError != 0) {
    // 6.
    if (!terminating_) ShowConverterError(LastConverterError);
    if (hidden) RestoreFromMinimised();
  } else {
    // 7. The urgency hint: the taskbar marks the window until it is looked at.
    if (hidden) QApplication::alert(this);
    // A source that ended before the part's end gave a shorter output: the user hears so.
    const QString endedEarly = written && state == 1 ? SourceEndedEarlyText() : QString();
    if (!endedEarly.isEmpty() && !chCreateHTML->Checked() && !terminating_)
      ShowMessageBox(endedEarly, mkWarning, mbOK);
    if (chCreateHTML->Checked()) {
      // 8. Without an output there is neither a page nor a file to offer.
      QString message = (state == 1 ? Texts.Finished : Texts.Stopped) + "\n\n";
      tagTOrbMsgDlgParams params;
      params.Links = false;
      QString page;
      if (written) {
        page = BuildPlayerPage();
        // Without a page written only the output is offered.
        if (!page.isEmpty()) params.Buttons << Texts.BtnOpenHtml;
        params.Buttons << Texts.BtnFindTarget;
        message += (page.isEmpty() ? QString() : Texts.PageWritten + "\n") + Texts.MsgFindTarget;
        if (!endedEarly.isEmpty()) message += "\n\n" + endedEarly;
      }
      params.Buttons << Texts.BtnContinue;
      // A termination while the page's warning was up skips the end dialog.
      if (!terminating_) {
        const int answer = ShowMessageBoxEx(message, mkInformation, 0, &params);
        const int find = mrExtraButton + (page.isEmpty() ? 0 : 1);
        if (written && !page.isEmpty() && answer == mrExtraButton) OpenInBrowser(page);
        if (written && answer == find) shell::ShowInFolder(txtOutputFile->Text());
      }
    }
    // 9. Without the page option no dialog. 10.
    if (hidden) RestoreFromMinimised();
  }
  repaint();
  // 11.
  ConvertionTimer.SetInterval(100);
  finishing_ = false;
  // A termination during the finish closes the window now, whether or not its close got here.
  if (closeRequested_ || terminating_) {
    closeRequested_ = false;
    Close();
  }
}

QVariant TfrmMain::ConverterOutcome(const char16_t* name) const {
  if (!SimpleConverter) return {};
  qxcom::Variant value;
  if (FAILED(SimpleConverter->GetAddParam(qxcom::Bstr(std::u16string(name)).get(), &value))) return {};
  if (value.vt == VT_BSTR) return Q(qxcom::ToUtf8(value.bstrVal));
  if (value.vt == VT_R8) return value.dblVal;
  return {};
}

void TfrmMain::ShowConverterError(int code) {
  const std::string text = ConverterErrorText(code);
  if (text.empty()) return;
  // Beneath the code, the file concerned and the system's reason, as the converter gives them.
  const QString reason = ConverterOutcome(kConverterErrorText).toString();
  ShowMessageBox(reason.isEmpty() ? Q(text) : Q(text) + "\n\n" + reason, mkError, mbOK);
}

QString TfrmMain::SourceEndedEarlyText() const {
  const QVariant at = ConverterOutcome(kConverterSourceEndedAt);
  if (!at.isValid()) return QString();
  const auto ms = static_cast<int64_t>(std::max(0.0, at.toDouble()));
  return QStringLiteral("The source ends early, at %1: the output holds what it holds up to there.")
             .arg(FormatDuration(ms, false)) +
         "\n" + QDir::toNativeSeparators(txtInputFile->Text());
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
  // Missing player files are named rather than passed over, with the folder and the reason.
  if (report && !terminating_ && !result.failedCopies.empty()) {
    QStringList names;
    for (const std::string& n : result.failedCopies) names << Q(n);
    // The folder, or the player file the installation lacks, with the reason.
    QString where = Q(result.copyPath);
    while (where.size() > 1 && where.endsWith('/')) where.chop(1);
    ShowMessageBox(SourceOpenErrorText(QStringLiteral("These player files could not be copied beside the page: ") +
                                           names.join(", "),
                                       where, result.copyError ? Q(std::strerror(result.copyError)) + "." : QString()),
                   mkWarning, mbOK);
  }
  // A page that could not be written is said so, with the file and the reason, and is not offered.
  if (result.writeError != 0) {
    if (report && !terminating_)
      ShowMessageBox(SourceOpenErrorText(QStringLiteral("The page cannot be written."), Q(result.pagePath),
                                         Q(std::strerror(result.writeError)) + "."),
                     mkError, mbOK);
    return QString();
  }
  return Q(result.pagePath);
}

void TfrmMain::OpenInBrowser(const QString& address) {
  if (address.isEmpty()) return;
  shell::ShellOpen(address);
}

}  // namespace orb
