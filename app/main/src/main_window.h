#pragma once
// TfrmMain: the program's main window. It owns what the program works with (the profile list,
// the source, the settings keys, the interface texts), reads and writes the settings, handles
// the application-wide keys and dropped files, and lets the user open a source, see its
// description and preview it.
//
// The profile combo, the output naming, the logo and crop options and the player templates are
// the output options (main_options.cpp); the conversion and the player page are the conversion
// driver (main_conversion.cpp). Their controls stand on the window.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "lang/silang.h"
#include "main_core/image_manager.h"
#include "main_core/output_name.h"
#include "main_core/player_templates.h"
#include "main_core/progress_statistic.h"
#include "main_core/converter_setup.h"
#include "qxcom/events.h"
#include "orb/orb_registry.h"
#include "orb/profile_list.h"
#include "player_frame.h"
#include "skin/skin_controls.h"
#include "source_texts.h"
#include "vcl/forms.h"

class QActionGroup;
class QFileDialog;
class QAction;
class QMenu;

namespace orb {

class QXVideoFile;
class UpdateNotice;

// The texts read once, at construction.
struct MainTexts {
  QString Video, Audio, NoPage, Description, Mono, Stereo, Stop, Start, Elapsed, Remaining, Finished, Stopped,
      PageWritten, CannotOpen, SourceSize, SourceFrameRate, PlayerTemplate, FileReplace1, FileReplace2, StartInput,
      DlgOpenSource, DlgOpenDestination, DlgOpenImage, MsgSaveProfiles, MsgSaveProfilesFailed, MsgCloseWithoutSaving,
      BtnFindTarget, BtnContinue, BtnOpenHtml,
      MsgFindTarget, Convertion, FinishedTitle, CustomPreset, NewVersion;
};

// Source flag bits.
enum : uint16_t { sfOneProcessor = 1, sfNotLocalDrive = 2, sfNotSeekable = 4 };

class TfrmMain : public vcl::TForm {
 public:
  // The arguments are those of the command line without the program's name.
  explicit TfrmMain(QStringList arguments, QWidget* owner = nullptr);
  ~TfrmMain() override;

  // ---- Controls ----
  skin::TspSkinMainMenuBar* spMainMenuBar;
  QMenu *mnuView, *mnuAbout;
  QActionGroup* skinActions;
  std::vector<QAction*> skinItems;
  QAction *actHelp, *actHomePage, *actSupport, *actEmail, *actAbout;
  skin::TspSkinStdLabel *lblInputFile, *lblOutputFile, *lblFormatProfile;
  skin::TspSkinEdit *txtInputFile, *txtOutputFile, *txtImagePath;
  skin::TspSkinButton *btnBrowseInputFile, *btnBrowseOutputFile, *btnImageBrowse, *btnImagePosition;
  skin::TspSkinComboBox *cmbFormatProfile, *cmbPlayerTemplates;
  TSimplePlayerFrame* SimplePlayerFrame;
  skin::TspSkinCheckRadioBox *chCropVideo, *chAddImage, *chCreateHTML, *chLoopVideo, *chAutostartVideo;
  skin::TspSkinPanel *pnlImagePosition, *pnlFooter;
  skin::TspSkinButton* btnStartConvert;
  vcl::TTimer ConvertionTimer, StartTimer;
  // The logo's nine positions: image i marks column i / 3 and row i % 3 of a 3 x 3 grid.
  vcl::TImageList ilImagePosition{21, 21};
  // The colour the position images are drawn in: the glyph colour of the position button.
  vcl::TColor ImagePositionGlyphColour() const;
  lang::TsiLang* Lang() const { return lang_.get(); }

  // ---- State ----
  std::unique_ptr<XMLProfileList> ProfileList;
  std::unique_ptr<QXVideoFile> Source;
  OrbRegistry UserSettings, MachineSettings;
  MainTexts Texts;
  InfoWords Words;
  ::tagOutputName OutputName;
  TemplateList Templates;
  CImageManager ImageManager;
  CProgressStatistic Statistic{10000};
  ConverterTemporaryFolder TemporaryFolder;
  qxcom::ComPtr<IQXSimpleConverter> SimpleConverter;
  int32_t OutputWidth = 0, OutputHeight = 0;
  int LastConverterError = 0;
  uint16_t SourceFlags = 0;
  int ThreadMode = -1;
  bool CustomPresetShown = false;
  bool ProfilesModified = false;
  bool ConvertionPreview = true;
  // The template combo's and the two page boxes' rules; the controls show its state.
  PageOptions PageModel;
  QString AppPath;
  QStringList Arguments;

  // ---- Start, show, close ----
  void LoadLanguageStrings();
  void FormShow();
  void FormCloseQuery(bool& canClose);
  // False when the close was called off (a failed profile save the user keeps the window for).
  bool FormClose();
  // Writes the profile file; on failure says why and asks: true to close anyway.
  bool SaveProfiles();
  // Ends the program without asking (a termination signal): open dialogs end as if cancelled,
  // a running conversion is stopped, then the window closes.
  void Terminate();
  void OnStartTimer();
  // The application-wide message hook; true when the event is handled.
  bool ApplicationMessage(QObject* receiver, QEvent* event);
  void ShowWindowChanged(bool shown);
  void ApplicationDeactivated();
  void txtInputFileMouseEnter();
  void txtInputFileMouseLeave();
  // The profile list's hint is off while the list is open.
  void cmbFormatProfileDropDown();
  void cmbFormatProfileCloseUp();
  // The logo position group closes when the focus leaves it for anything but its button.
  void pnlImagePositionExit();

  // ---- The source ----
  void btnBrowseInputFileClick();
  void OpenSource(const QString& path, bool rememberFolder);
  int OpenSourceFile(const QString& path);
  void ReportOpenProgress(int16_t& cancel, int percent);
  void QueryRegionMismatch(bool& answer);
  void QueryIndexing(bool& answer);
  void ResetInput();
  void UpdateSourceFlags();
  QString SourceVideoInfo();
  QString SourceAudioInfo();
  // Why the last failed open failed, in words.
  QString OpenFailureReason() const { return openFailure_; }
  // The source edit's hint while a source is open (empty and off otherwise).
  QString SourceHint() const { return sourceHint_; }
  bool SourceHintShown() const { return sourceHintShown_; }

  // ---- Skins, help and the menu ----
  void ChangeSkin(int index);
  void SyncSkinMenu();
  void actHelpExecute();
  void actHomePageExecute();
  void actSupportExecute();
  void actEmailExecute();
  void actAboutExecute();
  // The e-mail action's address (the product's name and version in its subject).
  QUrl SupportMailAddress();

  // ---- The output options (main_options.cpp) ----
  void LoadProfiles(const QString& path);
  void LoadPlayerTemplates(const QString& skinsFolder);
  void PrepareTemporaryFolder();
  void DeleteTemporaryFolder();
  void cmbFormatProfileClick();
  void RefreshLogoPreview(bool newPicture);
  // The size of the output picture the selected profile gives the source.
  TLogoSize PreviewOutputSize() const;
  void AdoptSourcePath(const QString& path);
  QString GetOutputPath(bool withPage) const;
  QString GetSourceFolder() const;
  QString DialogFolderForVideos() const;
  void PreviewStarted();
  void PreviewStopped();
  void CropChanged(int kind);
  void TogglePreview();
  void SelectSilently(skin::TspSkinComboBox* combo, int index, bool fire);
  XMLProfile* SelectedProfile() const;
  QString ProfileDescription() const;
  QString ProfileVideoInfo() const;
  QString ProfileAudioInfo() const;
  void btnBrowseOutputFileClick();
  void chCreateHTMLClick();
  void cmbPlayerTemplatesClick();
  void chCropVideoClick();
  void chAddImageClick();
  void btnImagePositionClick();
  void pnlImagePositionClick(int item);
  void btnImageBrowseClick();

  // ---- The conversion (main_conversion.cpp) ----
  void btnStartConvertClick();
  int PrepareConverter();
  void SimpleConverterProcess(int value);
  void SimpleConverterError(int code);
  void SimpleConverterStop();
  void SimpleConverterFileSave();
  void OnConvertionTimer();
  void ShowConverterError(int code);
  // A named value of the converter's last run ("ErrorText", "SourceEndedAt"); invalid when none.
  QVariant ConverterOutcome(const char16_t* name) const;
  // What the end of a run says of a source that ended before the part's end; empty otherwise.
  QString SourceEndedEarlyText() const;
  void EnableInputControls(bool enable);
  // The page beside the output; copy failures are reported unless `report` is off.
  QString BuildPlayerPage(bool report = true);
  void OpenInBrowser(const QString& address);
  LONG ConverterStatus() const;
  // The converter the window drives, its events bound to the window (tests put a stand-in here).
  void UseConverter(qxcom::ComPtr<IQXSimpleConverter> converter);
  // Minimised or not shown: the progress goes to the application title.
  bool WindowHidden() const;
  // The close went ahead: the source, the preview and the profiles are gone, though the window
  // may show until the close has run its course.
  bool CloseAccepted() const { return formClosed_; }

  // Test seams: what the source dialog answers (the Qt dialog by default) and what opens the
  // help; an empty function restores the default.
  static void SetOpenDialogHook(std::function<QString(const QString& title, const QString& folder,
                                                      const QString& fileName, const QStringList& filters)>
                                    hook);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  vcl::TColor imagePositionColour_ = vcl::clBlack;
  void BuildControls();
  void BuildMenu();
  // Redraws the position images when the skin's glyph colour has changed.
  void UpdateImagePositionGlyphs();
  void SetSourceHint(const QString& hint, bool shown);
  bool HandleDrop(QObject* receiver, QEvent* event);
  void FinishConversion();
  void CloseAfterStop();
  void BindSecondPart();
  void ShowPageOptions();
  void RestoreFromMinimised();
  bool OutputWritten() const;
  void ConnectConverter();
  void DisconnectConverter();
  // What lay under the output name when the conversion started (a stopped run leaves that).
  struct FileIdentity {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t modified = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static FileIdentity IdentityOf(const QString& path);
  FileIdentity outputBefore_;
  // The folders the run's start made for its output (removed at its end while empty).
  std::vector<std::string> madeOutputFolders_;
  bool finishing_ = false;        // the finish runs (it processes events meanwhile)
  bool closeRequested_ = false;   // a close came during the finish: the finish closes at its end
  bool askingToClose_ = false;    // the close question is up: the finish waits for its answer
  bool closingAfterStop_ = false; // the close after a stop runs
  bool terminating_ = false;      // no more questions: the program is ending
  // What came while a wait ran (waits.h) and runs once the waits have ended: a close, a source
  // to open, the update notice. The window's own close ends the list.
  std::vector<std::function<void()>> afterWaits_;
  bool closeAfterWaits_ = false;
  bool formClosed_ = false;
  void RunAfterWaits(std::function<void()> action);
  void WaitsEnded();
  // Whether the event is the user's input to this window (keys, clicks, wheel, drops) at a time
  // it is refused: while a wait runs, and once the window is closed.
  bool UserInputRefused(QObject* receiver, QEvent* event) const;
  // A source object of this window, its handlers bound.
  std::unique_ptr<QXVideoFile> MakeSourceObject();
  // Why the last OpenSourceFile failed, in words (empty: no reason known).
  QString openFailure_;
  std::string outputFolderProblem_;  // why the last start could not make the output folder
  qxcom::EventSink* converterSink_ = nullptr;
  std::unique_ptr<lang::TsiLang> lang_;
  skin::TspDynamicSkinForm* skinForm_;
  std::unique_ptr<UpdateNotice> updateNotice_;
  QString sourceHint_;
  bool sourceHintShown_ = false;
  QMetaObject::Connection positionGroupFocus_;
  bool shownOnce_ = false;
  const QEvent* lastKey_ = nullptr;
  unsigned long lastKeyTime_ = 0;
};

// What answers the file dialogs in tests (the Qt dialog when empty): title, folder, file name,
// filters -> the chosen path.
using FileDialogHookFn =
    std::function<QString(const QString& title, const QString& folder, const QString& fileName, const QStringList& filters)>;
FileDialogHookFn& FileDialogHook();

// The output dialog's filter, in the class library's form, and its settings on a Qt dialog.
inline const QString kOutputDialogFilter = QStringLiteral("Flash Video File (*.flv)|*.flv");
void ConfigureOutputDialog(QFileDialog& dialog);

// Draws the nine images of the logo positions into the list in the colour given.
void DrawImagePositions(vcl::TImageList& list, vcl::TColor colour);
// The filter of the source dialog, in the class library's form (name|patterns|...).
QString SourceDialogFilter();
// A filter in that form as Qt's name filters ("name (pattern pattern)"), for a dialog that hides
// Qt's pattern lists (SetDialogFilters).
QStringList QtNameFilters(const QString& filter);
// Gives a Qt dialog the filters, shown by their names alone: a name that spells out its own
// patterns ("JPEG Files (*.jpg,*.jpeg)") is not followed by Qt's form of them.
void SetDialogFilters(QFileDialog& dialog, const QStringList& filters);
// The source dialog's settings on a Qt dialog, the first filter chosen.
void ConfigureSourceDialog(QFileDialog& dialog);
// The main window, none before it exists.
TfrmMain* MainWindow();

}  // namespace orb
