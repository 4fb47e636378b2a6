// The main window: its controls, texts, settings, start, show and close, and the
// application-wide message hook.
#include "main_window.h"

#include <thread>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include "command_line.h"
#include "data_modules.h"
#include "message_dlg.h"
#include "orb/orb_files.h"
#include "orb/orb_help.h"
#include "orb/profile_editor.h"
#include "plain_hints.h"
#include "settings.h"
#include "small_forms.h"
#include "update_notice.h"
#include "video_file.h"
#include "waits.h"

namespace orb {

namespace {

TfrmMain* g_main = nullptr;

// The main window's texts in English: the design captions by control name, the run-time texts
// by key.
std::map<QString, QString> MainWindowTexts() {
  return {
      {"Caption", "Corvana Clipwave Studio"},
      {"lblInputFile", "Source File Name"},
      {"btnBrowseInputFile", "Browse..."},
      {"lblOutputFile", "Output File Name"},
      {"btnBrowseOutputFile", "Browse..."},
      {"lblFormatProfile", "Format Profile:"},
      {"chCropVideo", "Crop source video (will add visual clippers)"},
      {"chAddImage", "Add image as watermark"},
      {"btnImageBrowse", "..."},
      {"chCreateHTML", "Create SWF Player and HTML page for web sharing"},
      {"chLoopVideo", "Loop video (start video playback automatically when it ends)"},
      {"chAutostartVideo", "Autostart (start video playback when the file is loaded)"},
      {"btnStartConvert", "Start Convertion"},
      {"mnuView", "View"},
      {"mnuAbout", "About"},
      {"Help", "Help"},
      {"CorvanaHomePage", "Corvana Home Page"},
      {"CorvanaSupportPage", "Corvana Support Page"},
      {"Emailus", "E-mail us..."},
      {"About", "About"},
      {"IDS_0", "Edit profiles..."},
      {"IDS_1", " Duration: "},
      {"IDS_2", " Size: "},
      {"IDS_3", "There is no profile to convert with."},
      {"IDS_4", "Video"},
      {"IDS_5", "Audio"},
      {"IDS_6", "No player page"},
      {"IDS_7", "Description"},
      {"IDS_8", "mono"},
      {"IDS_9", "stereo"},
      {"IDS_11", "Stop Convertion"},
      {"IDS_12", "Start Convertion"},
      {"IDS_13", "Elapsed: "},
      {"IDS_14", "Remaining: "},
      {"IDS_15", "The conversion is finished."},
      {"IDS_16", "The conversion was stopped."},
      {"IDS_17", "The player page has been written."},
      {"IDS_19", "The output folder cannot be created."},
      {"IDS_20", "The source file cannot be opened."},
      {"IDS_21", "source size"},
      {"IDS_22", "source frame rate"},
      {"PlayerTemplate", "player"},
      {"FileReplace1", "The file"},
      {"FileReplace2", "exists already. Replace it?"},
      {"StartInput", "Choose a source video file"},
      {"DlgOpenSource", "Open a source video"},
      {"DlgOpenDestination", "Save the output as"},
      {"DlgOpenImage", "Open a watermark image"},
      {"MsgSaveProfiles", "The profiles were changed. Save them?"},
      {"MsgSaveProfilesFailed", "The profiles cannot be saved."},
      {"MsgCloseWithoutSaving", "Close without saving them? No keeps the window open with the changed profiles."},
      {"BtnFindTarget", "Show file"},
      {"BtnContinue", "Continue"},
      {"BtnOpenHtml", "Open page"},
      {"MsgFindTarget", "Open the page, or show the output file in its folder?"},
      {"Convertion", "Converting"},
      {"Finished", "Finished"},
      {"CmbCustomPreset", "Custom preset"},
      {"newVersion", "A new version of the program is available"},
      {"OnClose", "A conversion is running. Stop it and close the program?"},
      {"MsgProtectDVDWarning", "This DVD is protected and cannot be read. Open the page about protected DVDs?"},
      {"MsgIndexingConfirm", "This Windows Media file has no index and cannot be sought without one. Index it now?"},
      {"NoAudio", "no audio"},
      {"ConvertStart", "Start"},
      {"ConvertStop", "End"},
      {"spNoSelection", "Drag the two handles to choose the part to convert"},
      {"ConvertRange", "Length"},
      {"PreviewOff", "Preview is off"},
      {"PreviewOn", "Preview is on"},
      {"SwitchPreview", "Click to switch the preview on or off"},
  };
}

template <class C>
C* Named(C* control, const char* name) {
  control->setObjectName(name);
  return control;
}

}  // namespace

TfrmMain* MainWindow() { return g_main; }

void DrawImagePositions(vcl::TImageList& list, vcl::TColor colour) {
  const QColor ink = vcl::ToQColor(colour);
  QColor dim = ink;
  dim.setAlpha(70);  // the other places, faint
  list.Clear();
  for (int i = 0; i < 9; ++i) {
    QImage image(21, 21, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int cell = 0; cell < 9; ++cell) {
      const QRect r(2 + (cell / 3) * 6, 2 + (cell % 3) * 6, 5, 5);
      p.fillRect(r, cell == i ? ink : dim);
    }
    p.end();
    list.Add(image);
  }
}

// ---- Construction ------------------------------------------------------------------------------------
TfrmMain::TfrmMain(QStringList arguments, QWidget* owner)
    : TForm(owner),
      UserSettings(HKEY_CURRENT_USER, kSettingsKey),
      MachineSettings(HKEY_LOCAL_MACHINE, kSettingsKey),
      Arguments(std::move(arguments)) {
  g_main = this;
  setObjectName("frmMain");
  Position = vcl::TPosition::poScreenCenter;
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(710, 485);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPointSize(8);
  setFont(tahoma);
  lang_ = std::make_unique<lang::TsiLang>(LanguageDispatcher(), QStringLiteral("frmMain"), MainWindowTexts());
  DrawImagePositions(ilImagePosition, imagePositionColour_);
  BuildControls();
  BuildMenu();
  skinForm_ = new skin::TspDynamicSkinForm(this);
  skinForm_->SetSkinData(GlobalSkinData());

  // 1. The progress statistic, the template list and the output name belong to the second part.
  // 2. The settings keys are members (UserSettings, MachineSettings).
  // 3.
  LoadLanguageStrings();
  // 4.
  ProfileList = std::make_unique<XMLProfileList>(std::make_unique<SWFProfile>());
  // 5. Only the source edit takes dropped files.
  for (skin::TspSkinEdit* edit : {txtInputFile, txtOutputFile, txtImagePath}) edit->resize(edit->width(), 21);
  txtInputFile->setAcceptDrops(true);
  txtInputFile->LineEdit()->setAcceptDrops(true);
  // 6.
  Source = MakeSourceObject();
  // 7.
  SimplePlayerFrame->OverlaySkinData = GlobalSkinData();
  SimplePlayerFrame->OnCropChange = [this](QObject*, int kind) { CropChanged(kind); };
  SimplePlayerFrame->OnPlay = [this](vcl::TObject*) { PreviewStarted(); };
  SimplePlayerFrame->OnPause = [this](vcl::TObject*) { PreviewStopped(); };
  SimplePlayerFrame->OnPlaybackEnd = [this](vcl::TObject*) { PreviewStopped(); };
  SimplePlayerFrame->OnPreviewClick = [this](QObject*, vcl::TTimer*) { TogglePreview(); };
  SimplePlayerFrame->SetControlsSkinData(GlobalSkinData());
  // 8.
  ConvertionTimer.SetEnabled(false);
  ConvertionTimer.SetInterval(100);
  LastConverterError = 0;
  SourceFlags = 0;
  ThreadMode = -1;
  // 9. The whole program, conversion included, runs at the lowest priority.
  setpriority(PRIO_PROCESS, 0, 19);
  // 10.
  if (std::thread::hardware_concurrency() <= 1)
    SourceFlags |= sfOneProcessor;
  else
    SourceFlags &= ~sfOneProcessor;
  // 11.
  SyncSkinMenu();
  // 12.
  AppPath = QString::fromStdString(OrbUTILS::InstallationFolder());
  OrbHelp::Initialize((AppPath + "Clipwave.chm").toStdString(), htHelpFile);
  // 13. The application message hook.
  qApp->installEventFilter(this);
  SetWaitsEndedHandler([this] { WaitsEnded(); });

  StartTimer.SetEnabled(false);
  StartTimer.SetInterval(100);
  StartTimer.OnTimer = [this](vcl::TObject*) { OnStartTimer(); };
  OnShow = [this](vcl::TObject*) {
    if (shownOnce_) return;
    shownOnce_ = true;
    FormShow();
  };
  OnCloseQuery = [this](vcl::TObject*, bool& canClose) { FormCloseQuery(canClose); };
  OnClose = [this](vcl::TObject*, vcl::TCloseAction& action) {
    if (!FormClose()) action = vcl::TCloseAction::caNone;
  };
}

TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
  SetWaitsEndedHandler(nullptr);
  // The children go next, and the focus with them.
  disconnect(positionGroupFocus_);
  StartTimer.SetEnabled(false);
  ConvertionTimer.SetEnabled(false);
  updateNotice_.reset();
  DeleteTemporaryFolder();
  // A window destroyed without having been closed still lets go of its preview and source.
  SimplePlayerFrame->DestroyPanel();
  Source.reset();
  ProfileList.reset();
  if (g_main == this) g_main = nullptr;
}

void TfrmMain::BuildControls() {
  using namespace skin;
  TspSkinData* data = GlobalSkinData();
  auto label = [&](const char* name, int x, int y, int w) {
    auto* l = Named(new TspSkinStdLabel(this), name);
    l->SetBounds(x, y, w, 17);
    l->SetSkinData(data);
    lang_->Bind(name, [l](const QString& t) { l->SetCaption(t); });
    return l;
  };
  auto edit = [&](const char* name, int x, int y, int w) {
    auto* e = Named(new TspSkinEdit(this), name);
    e->SetBounds(x, y, w, 21);
    e->SetReadOnly(true);
    e->SetSkinData(data);
    return e;
  };
  auto button = [&](const char* name, int x, int y, int w, int h) {
    auto* b = Named(new TspSkinButton(this), name);
    b->SetBounds(x, y, w, h);
    b->SetSkinData(data);
    b->SetTabStop(true);
    lang_->Bind(name, [b](const QString& t) { b->SetCaption(t); });
    return b;
  };
  auto check = [&](const char* name, int x, int y, int w) {
    auto* c = Named(new TspSkinCheckRadioBox(this), name);
    c->SetBounds(x, y, w, 20);
    c->SetSkinData(data);
    c->SetTabStop(true);
    lang_->Bind(name, [c](const QString& t) { c->SetCaption(t); });
    return c;
  };
  auto combo = [&](const char* name, int x, int y, int w) {
    auto* c = Named(new TspSkinComboBox(this), name);
    c->SetBounds(x, y, w, 22);
    c->SetSkinData(data);
    return c;
  };

  spMainMenuBar = Named(new TspSkinMainMenuBar(this), "spMainMenuBar");
  spMainMenuBar->setGeometry(0, 0, 710, 22);
  spMainMenuBar->SetSkinData(data);

  SimplePlayerFrame = new TSimplePlayerFrame(this);
  SimplePlayerFrame->setGeometry(10, 32, 292, 262);

  lblInputFile = label("lblInputFile", 316, 32, 290);
  txtInputFile = edit("txtInputFile", 316, 50, 290);
  btnBrowseInputFile = button("btnBrowseInputFile", 612, 48, 88, 25);
  lblOutputFile = label("lblOutputFile", 316, 82, 290);
  txtOutputFile = edit("txtOutputFile", 316, 100, 290);
  btnBrowseOutputFile = button("btnBrowseOutputFile", 612, 98, 88, 25);
  lblFormatProfile = label("lblFormatProfile", 316, 132, 290);
  cmbFormatProfile = combo("cmbFormatProfile", 316, 150, 384);

  chCropVideo = check("chCropVideo", 316, 188, 384);
  chAddImage = check("chAddImage", 316, 214, 384);
  txtImagePath = edit("txtImagePath", 336, 238, 270);
  btnImageBrowse = button("btnImageBrowse", 612, 236, 40, 25);
  btnImagePosition = button("btnImagePosition", 658, 236, 42, 25);
  btnImagePosition->Images = &ilImagePosition;
  btnImagePosition->ImageIndex = 8;
  // Disabled until the logo box is ticked.
  for (QWidget* w : {static_cast<QWidget*>(txtImagePath), static_cast<QWidget*>(btnImageBrowse),
                     static_cast<QWidget*>(btnImagePosition)})
    w->setEnabled(false);
  pnlImagePosition = Named(new TspSkinPanel(this), "pnlImagePosition");
  pnlImagePosition->SetBounds(619, 262, 81, 78);
  pnlImagePosition->SetSkinData(data);
  pnlImagePosition->hide();

  chCreateHTML = check("chCreateHTML", 10, 306, 690);
  cmbPlayerTemplates = combo("cmbPlayerTemplates", 30, 332, 290);
  chLoopVideo = check("chLoopVideo", 30, 362, 670);
  chAutostartVideo = check("chAutostartVideo", 30, 386, 670);

  pnlFooter = Named(new TspSkinPanel(this), "pnlFooter");
  pnlFooter->SetBounds(0, 437, 710, 48);
  pnlFooter->SetSkinData(data);
  btnStartConvert = Named(new TspSkinButton(pnlFooter), "btnStartConvert");
  btnStartConvert->SetBounds(560, 11, 140, 27);
  btnStartConvert->SetSkinData(data);
  btnStartConvert->SetTabStop(true);

  txtInputFile->OnMouseEnter = [this](vcl::TObject*) { txtInputFileMouseEnter(); };
  txtInputFile->OnMouseLeave = [this](vcl::TObject*) { txtInputFileMouseLeave(); };
  cmbFormatProfile->OnMouseEnter = [this](vcl::TObject*) { txtInputFileMouseEnter(); };
  cmbFormatProfile->OnMouseLeave = [this](vcl::TObject*) { txtInputFileMouseLeave(); };
  cmbFormatProfile->OnDropDown = [this](vcl::TObject*) { cmbFormatProfileDropDown(); };
  cmbFormatProfile->OnCloseUp = [this](vcl::TObject*) { cmbFormatProfileCloseUp(); };
  // The position group's exit: the focus left the group and everything in it for another
  // control of this window (not for another window, nor to none as the window deactivates).
  positionGroupFocus_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    auto inside = [this](QWidget* w) { return w && (w == pnlImagePosition || pnlImagePosition->isAncestorOf(w)); };
    if (pnlImagePosition->isVisible() && inside(old) && now && now->window() == this && !inside(now))
      pnlImagePositionExit();
  });
  btnBrowseInputFile->OnClick = [this](vcl::TObject*) { btnBrowseInputFileClick(); };
  lang_->Bind("Caption", [this](const QString& t) { SetCaption(t); });
}

// ---- Texts ----------------------------------------------------------------------------------------------
void TfrmMain::LoadLanguageStrings() {
  auto t = [this](const char* key) { return lang_->GetTextOrDefault(QLatin1String(key)); };
  Texts.Video = t("IDS_4");
  Texts.Audio = t("IDS_5");
  Texts.NoPage = t("IDS_6");
  Texts.Description = t("IDS_7");
  Texts.Mono = t("IDS_8");
  Texts.Stereo = t("IDS_9");
  Texts.Stop = t("IDS_11");
  Texts.Start = t("IDS_12");
  Texts.Elapsed = t("IDS_13");
  Texts.Remaining = t("IDS_14");
  Texts.Finished = t("IDS_15");
  Texts.Stopped = t("IDS_16");
  Texts.PageWritten = t("IDS_17");
  Texts.CannotOpen = t("IDS_20");
  Texts.SourceSize = t("IDS_21");
  Texts.SourceFrameRate = t("IDS_22");
  Texts.PlayerTemplate = " " + t("PlayerTemplate");
  Texts.FileReplace1 = t("FileReplace1") + " ";
  Texts.FileReplace2 = " " + t("FileReplace2");
  Texts.StartInput = t("StartInput");
  Texts.DlgOpenSource = t("DlgOpenSource");
  Texts.DlgOpenDestination = t("DlgOpenDestination");
  Texts.DlgOpenImage = t("DlgOpenImage");
  Texts.MsgSaveProfiles = t("MsgSaveProfiles");
  Texts.MsgSaveProfilesFailed = t("MsgSaveProfilesFailed");
  Texts.MsgCloseWithoutSaving = t("MsgCloseWithoutSaving");
  Texts.BtnFindTarget = t("BtnFindTarget");
  Texts.BtnContinue = t("BtnContinue");
  Texts.BtnOpenHtml = t("BtnOpenHtml");
  Texts.MsgFindTarget = t("MsgFindTarget");
  Texts.Convertion = t("Convertion");
  Texts.FinishedTitle = t("Finished");
  Texts.CustomPreset = t("CmbCustomPreset");
  Texts.NewVersion = t("newVersion");
  Words = InfoWords{Texts.Mono, Texts.Stereo, Texts.SourceSize, Texts.SourceFrameRate};

  TSimplePlayerFrame& f = *SimplePlayerFrame;
  f.StartLabel = t("ConvertStart") + ": ";
  f.EndLabel = t("ConvertStop") + ": ";
  f.NoSelectionHint = t("spNoSelection");
  f.RangeLabel = t("ConvertRange") + ": ";
  f.PreviewOffText = t("PreviewOff");
  f.PreviewOnText = t("PreviewOn");
  f.SwitchPreviewHint = t("SwitchPreview");
  btnStartConvert->SetCaption(Texts.Start);
}

// ---- Show ------------------------------------------------------------------------------------------------
void TfrmMain::FormShow() {
  auto readString = [this](const char* name) {
    try {
      return QString::fromStdString(UserSettings.ReadString(name, ""));
    } catch (const OrbRegistryError&) {
      return QString();
    }
  };
  auto readBool = [this](const char* name, bool def) {
    try {
      return UserSettings.ReadBool(name, def);
    } catch (const OrbRegistryError&) {
      return def;
    }
  };
  // 1.
  OutputName.SetLastOutputPath(readString("LastOutputPath").toStdString());
  OutputName.SourceFolder = readString("LastSourcePath").toStdString();
  OutputName.ImageFolder = readString("LastImagePath").toStdString();
  // 2. The two page boxes are read with the page options (LoadPlayerTemplates).
  // 3.
  AppPath = ReadAppPath();
  // 4.
  SimplePlayerFrame->EnsurePanel();
  // 5.
  LoadProfiles(AppPath + "profiles/swfprofiles.xml");
  LoadPlayerTemplates(AppPath + "skins");
  // 6.
  PrepareTemporaryFolder();
  // 7.
  ResetInput();
  // 8.
  ProfilesModified = false;
  ConvertionPreview = readBool("ConvertionPreview", true);
  // 9.
  StartTimer.SetEnabled(true);
}

void TfrmMain::OnStartTimer() {
  StartTimer.SetEnabled(false);
  if (!isVisible()) {
    StartTimer.SetEnabled(true);
    return;
  }
  ThreadMode = ParseThreadOption(Arguments);
  QStringList notUtf8;
  const QString source =
      FindCommandLineSource(Arguments, [this](const QString& p) { return Source->IsVideoFile(p); }, &notUtf8);
  // A source named by a name that is not UTF-8 cannot be opened: the first is told why.
  if (!notUtf8.isEmpty() && !terminating_)
    ShowMessageBox(SourceOpenErrorText(lang_->GetTextOrDefault("IDS_20"), notUtf8.front(), SourceNameNotUtf8Text()),
                   mkError, mbOK);
  if (!source.isEmpty()) OpenSource(source, false);
  // The update notice, in the background; nothing is asked without an update host. A notice
  // that comes while a wait runs is shown after it.
  const QString own = QString::fromStdString(OrbUTILS::GetVersionInfo(OrbUTILS::ExecutablePath(), "FileVersion"));
  updateNotice_ = std::make_unique<UpdateNotice>(own, [this](const QString& version) {
    RunAfterWaits([this, version] {
      if (terminating_) return;
      tagTOrbMsgDlgParams params;
      params.Links = false;
      ShowMessageBoxEx(Texts.NewVersion + " - " + version, mkInformation, mbOK, &params);
    });
  });
  updateNotice_->Start(ReadMachineString("UpdateHost", QString()));
}

// ---- Close -------------------------------------------------------------------------------------------------
void TfrmMain::FormCloseQuery(bool& canClose) {
  const int state = ConvertionTimer.Tag;
  // While a wait runs (a source opening, a player coming to rest, a dialog shown from a
  // handler) the code around it still uses what the close frees: the close comes after it.
  // The finish has its own way with a close.
  if (WaitRunning() && !finishing_) {
    canClose = false;
    closeAfterWaits_ = true;
    return;
  }
  if (closingAfterStop_) return;  // the close that ends a stopped conversion
  if (finishing_ || state == 1 || state == 4) {
    // The finish is running or due: it closes the window at its end, without its dialogs.
    canClose = false;
    closeRequested_ = true;
    if (!finishing_) ConvertionTimer.SetEnabled(true);
    return;
  }
  if (state == 8) {
    canClose = false;  // already on its way
    return;
  }
  if (state != 2) return;
  ConvertionTimer.SetEnabled(false);
  canClose = false;
  // The run may end while the question is up: its finish waits for the answer, so that it
  // never runs, with its dialogs, underneath the question.
  askingToClose_ = true;
  const bool close =
      terminating_ || ShowMessageBox(lang_->GetTextOrDefault("OnClose"), mkConfirmation, mbYes | mbNo) == vcl::mrYes;
  askingToClose_ = false;
  if (ConvertionTimer.Tag == 1) {
    // It ended meanwhile: the finish runs now and, after Yes, closes the window at its end
    // without its dialogs, as a close during the finish does.
    if (close) closeRequested_ = true;
  } else if (close) {
    ConvertionTimer.Tag = 8;
  }
  ConvertionTimer.SetEnabled(true);
}

void TfrmMain::Terminate() {
  terminating_ = true;
  // A source being opened gives up at its next progress report.
  if (TfrmProgress* progress = OpenProgress()) progress->Cancelled = true;
  // Every open dialog ends as if cancelled; the close runs once their loops have returned.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isModal() || w == this) continue;
    if (auto* form = dynamic_cast<vcl::TForm*>(w)) form->SetModalResult(vcl::mrCancel);
    else if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
  }
  QTimer::singleShot(0, this, [this] { Close(); });
}

bool TfrmMain::FormClose() {
  // The close waits for the preview and may ask a question: a second close meanwhile waits.
  const WaitScope closing;
  // 2. first: a save that fails keeps the window open when the user says so, everything in it
  // as it was.
  if (ProfileList && ProfilesModified && !terminating_ &&
      ShowMessageBox(Texts.MsgSaveProfiles, mkConfirmation, mbYes | mbNo) == vcl::mrYes && !SaveProfiles()) {
    closeAfterWaits_ = false;  // a close asked for meanwhile is answered by this one
    return false;
  }
  formClosed_ = true;
  afterWaits_.clear();
  // Writes are never reported; a value that cannot be written is left.
  auto write = [](auto&& fn) {
    try {
      fn();
    } catch (const OrbRegistryError&) {
    }
  };
  StartTimer.SetEnabled(false);
  // 1.
  if (CustomPresetShown) write([&] { UserSettings.WriteBool("CustomPreset", true); });
  // 3. Once: a second close finds the list gone.
  if (ProfileList) {
    ProfileList->Clear();
    ProfileList.reset();
  }
  // 4. and 5. The page options with the states from before the option went off, when it is off.
  PageModel.WriteSettings(UserSettings);
  write([&] { UserSettings.WriteBool("ConvertionPreview", ConvertionPreview); });
  // 6.
  SimplePlayerFrame->OnCropChange = nullptr;
  SimplePlayerFrame->OnPlay = nullptr;
  SimplePlayerFrame->OnPause = nullptr;
  SimplePlayerFrame->OnPlaybackEnd = nullptr;
  SimplePlayerFrame->OnPreviewClick = nullptr;
  SimplePlayerFrame->DestroyPanel();
  // 7.
  if (Source) {
    Source->OnRegionMismatch = nullptr;
    Source->OnIndexingConfirm = nullptr;
    Source.reset();
  }
  return true;
}

bool TfrmMain::SaveProfiles() {
  const QString file = AppPath + "profiles/swfprofiles.xml";
  if (ProfileList->SaveToFile(file.toStdString())) return true;
  // Said with the file and the reason; No keeps the window open with the changed profiles.
  const QString reason = QString::fromStdString(ProfileList->GetLastError());
  return ShowMessageBox(SourceOpenErrorText(Texts.MsgSaveProfilesFailed, QString(), reason) + "\n\n" +
                            Texts.MsgCloseWithoutSaving,
                        mkError, mbYes | mbNo) == vcl::mrYes;
}

// ---- The message hook -------------------------------------------------------------------------------------
vcl::TColor TfrmMain::ImagePositionGlyphColour() const {
  return btnImagePosition ? ButtonGlyphColour(*btnImagePosition) : imagePositionColour_;
}

void TfrmMain::UpdateImagePositionGlyphs() {
  const vcl::TColor colour = ImagePositionGlyphColour();
  if (colour == imagePositionColour_) return;
  imagePositionColour_ = colour;
  DrawImagePositions(ilImagePosition, colour);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (UserInputRefused(watched, event)) return true;
  // Every hint of every window of the program, file names among them, reads as plain text.
  if (ShowHintAsPlainText(watched, event)) return true;
  // The position button and the picker's buttons share the images: each paint of one of them
  // follows a change of skin.
  if (event->type() == QEvent::Paint && btnImagePosition &&
      (watched == btnImagePosition || (pnlImagePosition && watched->parent() == pnlImagePosition)))
    UpdateImagePositionGlyphs();
  if (watched == this) {
    if (event->type() == QEvent::Show) ShowWindowChanged(true);
    if (event->type() == QEvent::Hide) ShowWindowChanged(false);
  }
  if (event->type() == QEvent::ApplicationStateChange && watched == qApp &&
      QGuiApplication::applicationState() != Qt::ApplicationActive)
    ApplicationDeactivated();
  return ApplicationMessage(watched, event) || TForm::eventFilter(watched, event);
}

bool TfrmMain::UserInputRefused(QObject* receiver, QEvent* event) const {
  // While a wait runs the code around it still holds the program's state. Input that reaches
  // the window after its close was accepted (a click made while the close ran, read only
  // afterwards) would find the source and the profiles gone.
  if (!WaitRunning() && !formClosed_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      break;
    default:
      return false;
  }
  if (receiver == static_cast<QObject*>(windowHandle())) return true;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return false;
  if (widget->window() == this) return true;
  // Once closed, also a list the window's controls opened (the profile list).
  if (!formClosed_ || widget->window()->windowType() != Qt::Popup) return false;
  const QWidget* opener = widget->window()->parentWidget();
  return opener && opener->window() == this;
}

void TfrmMain::RunAfterWaits(std::function<void()> action) {
  if (formClosed_) return;
  if (!WaitRunning()) {
    action();
    return;
  }
  afterWaits_.push_back(std::move(action));
}

void TfrmMain::WaitsEnded() {
  if (afterWaits_.empty() && !closeAfterWaits_) return;
  // From the event loop, out of the code that ended the last wait.
  QTimer::singleShot(0, this, [this] {
    if (WaitRunning()) return;  // a new wait runs: its end comes back here
    std::vector<std::function<void()>> actions;
    actions.swap(afterWaits_);
    for (auto& action : actions) {
      if (formClosed_) break;
      action();
    }
    if (closeAfterWaits_ && !WaitRunning()) {
      closeAfterWaits_ = false;
      if (!formClosed_) Close();
    }
  });
}

void TfrmMain::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) ShowWindowChanged(!isMinimized());
  TForm::changeEvent(event);
}

bool TfrmMain::ApplicationMessage(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A key that goes on to the parents passes here once per step; it counts once.
      if (event == lastKey_ && key->timestamp() == lastKeyTime_) return false;
      lastKey_ = event;
      lastKeyTime_ = key->timestamp();
      if (key->key() == Qt::Key_Escape) {
        CloseProfileEditor();
        return false;
      }
      if (key->key() == Qt::Key_F1) {
        OrbHelp::Show("");
        return true;
      }
      return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return HandleDrop(receiver, event);
    default:
      return false;
  }
}

bool TfrmMain::HandleDrop(QObject* receiver, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget || (widget != txtInputFile && !txtInputFile->isAncestorOf(widget))) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  if (event->type() != QEvent::Drop) {
    if (drop->mimeData() && drop->mimeData()->hasUrls()) drop->acceptProposedAction();
    else drop->ignore();
    return true;
  }
  drop->acceptProposedAction();
  const QList<QUrl> urls = drop->mimeData() ? drop->mimeData()->urls() : QList<QUrl>();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return true;
  const QString file = urls.front().toLocalFile();
  if (file.isEmpty()) return true;
  repaint();
  // Only the first file counts; one that does not exist (or a folder) is passed over. A pipe,
  // socket or device goes to the open, which says why it is no source, and so does a name that
  // is not UTF-8 (the text Qt made of it names nothing, or another entry).
  const QFileInfo info(file);
  if ((info.exists() && !info.isDir()) || OrbUTILS::NamesEntryNotUtf8(file.toStdString())) {
    // Opened after the drop has ended, outside the drag's own event.
    QTimer::singleShot(0, this, [this, file] { OpenSource(file, true); });
  }
  return true;
}

void TfrmMain::ShowWindowChanged(bool shown) {
  if (shown) {
    Tag = 0;
    vcl::Application().SetTitle(Caption());
    update();
  } else {
    Tag = 2;
  }
}

void TfrmMain::ApplicationDeactivated() {
  CVFPlayerWP* panel = SimplePlayerFrame->Panel;
  if (!panel || SimplePlayerFrame->OverlayShown) return;
  // A crop-rectangle drag ends when the program loses the focus.
  if (QWidget* view = panel->ViewWidget()) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(0, 0), view->mapToGlobal(QPointF(0, 0)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &up);
  }
}

void TfrmMain::txtInputFileMouseEnter() {
  vcl::TApplication& app = vcl::Application();
  app.Tag = app.HintHidePause;
  app.HintHidePause = 5000;
  txtInputFile->setToolTipDuration(app.HintHidePause);
  cmbFormatProfile->setToolTipDuration(app.HintHidePause);
}

void TfrmMain::txtInputFileMouseLeave() {
  vcl::TApplication& app = vcl::Application();
  app.HintHidePause = app.Tag;
  txtInputFile->setToolTipDuration(app.HintHidePause);
  cmbFormatProfile->setToolTipDuration(app.HintHidePause);
}

void TfrmMain::cmbFormatProfileDropDown() { cmbFormatProfile->SetShowHint(false); }
void TfrmMain::cmbFormatProfileCloseUp() { cmbFormatProfile->SetShowHint(true); }

// A click on the position button itself toggles the group (btnImagePositionClick).
void TfrmMain::pnlImagePositionExit() {
  if (!btnImagePosition->hasFocus()) pnlImagePosition->hide();
}

}  // namespace orb
