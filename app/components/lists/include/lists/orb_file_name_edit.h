#pragma once
// TOrbFileNameEdit: a skinned single-line edit for a full file name, a bare file name or a
// folder path, checked by the rules of Windows file names (the names the program hands to its
// Windows-shaped components): refused characters are swallowed as they are typed, pasted text
// is cleaned, drive, network path, reserved device names and spaces next to backslashes are
// checked, and each problem is explained in a hint just below the edit. The button opens a
// save-file dialog or a folder browser.
//
// Drive letters have no drives behind them on this system: the type of a drive comes from
// DriveTypeOf, which the program (or a test) may replace; by default C: is a fixed disk (the
// root file system) and every other letter has no drive.
//
// GUI thread only.
#include <functional>
#include <memory>

#include <QClipboard>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "skin/skin_controls.h"
#include "skin/skin_hint_window.h"

class QFileDialog;

namespace orb {

using vcl::TObject;

enum TFileNameType { fntFullName = 0, fntFileNameOnly = 1, fntDirectoryName = 2 };

// GetDriveType's answers.
enum TDriveType { DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_REMOTE = 4,
                  DRIVE_CDROM = 5, DRIVE_RAMDISK = 6 };

struct TNotifications {
  bool Beep = true;
  bool ReservedWordEnabled = true;
  bool ToolTip = true;
};

struct TOrbFileNameMessages {
  QString CheckDrive = QStringLiteral("Name must contain disc or network path.");
  QString ErrorDelimiter = QStringLiteral("A file name cannot contain \\\\.");
  QString ErrorDriveName = QStringLiteral("Wrong drive name.");
  QString ErrorNetName = QStringLiteral("Wrong network name.");
  QString FollowingCharacters = QStringLiteral("A file name cannot contain any of the following characters: \\/:*?\"<>|");
  QString ReservedWord = QStringLiteral("Name cannot contain reserved words.");
  QString Spacings = QStringLiteral("Name cannot contain spacings.");
};

using TFileNameEvent = std::function<void(TObject*, const QString&, bool&)>;

class TOrbFileNameEdit : public skin::TspSkinEdit {
 public:
  explicit TOrbFileNameEdit(QWidget* parent = nullptr);
  ~TOrbFileNameEdit() override;

  bool AllowSelectCd() const { return allowSelectCd_; }
  void SetAllowSelectCd(bool on);
  QString DialogCaption;
  TFileNameType FileNameType() const { return type_; }
  void SetFileNameType(TFileNameType type);
  TNotifications Notifications;
  TOrbFileNameMessages WarningMessages;
  TFileNameEvent OnCut, OnPaste, OnWarning;

  static std::function<int(QChar letter)> DriveTypeOf;

  static bool IsValidKey(QChar c);
  bool CheckFileName(const QString& name);
  bool CheckDriveName(const QString& name);
  bool CheckReservedWord(const QString& name);
  bool CheckPath(const QString& name);
  bool CorrectingName(QString& name) const;

  // The warning shown now (empty when the hint is hidden) and whether it is timed.
  QString ShownWarning() const { return shown_; }
  // The hint window the warnings show in (a window of its own, without a timeout of its own).
  const skin::TspSkinHintWindow& HintWindow() const { return *hint_; }
  bool WarningTimed() const { return hintTimer_.isActive(); }
  int Beeps() const { return beeps_; }
  // The ticks of the hint timer (1000 ms each); the fifth removes a timed warning.
  void OnTimer();

  // Clipboard operations, as the keys Ctrl+X and Ctrl+V run them; a read-only edit takes
  // neither. A middle click pastes the X selection through the same checks.
  void Cut();
  void Paste(QClipboard::Mode mode = QClipboard::Clipboard);
  // The button's action after OnButtonClick: the save dialog for a full name, the folder
  // browser for a folder; nothing for a bare file name. Drive C: stands for the root file
  // system in both directions.
  void ButtonClick() override;
  // The save dialog the button opens for a full name (owned by the edit).
  QFileDialog* SaveDialog() const { return saveDialog_; }

  // While the edit has the focus: moving or sizing its form, deactivating or minimising the
  // application hide an untimed warning; activating and restoring check the text again.
  void ApplicationActivate();
  void ApplicationDeactivate();
  void ApplicationMinimize();
  void ApplicationRestore();
  // Whether the form and application handlers are attached (between entering and leaving).
  bool Watching() const { return form_ != nullptr || appState_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowHintWindow(int x, const QString& text, bool timed);
  void HideHint();
  void Notify();
  int CaretX() const;
  bool TypedKey(QChar c);
  void Enter();
  void Leave();
  void StopWatching();

  bool allowSelectCd_ = false;
  TFileNameType type_ = fntFullName;
  QFileDialog* saveDialog_;
  QPointer<QWidget> form_;
  QMetaObject::Connection appState_;
  QString lastValid_;
  QString shown_;
  std::unique_ptr<skin::TspSkinHintWindow> hint_;
  QTimer hintTimer_;
  int ticks_ = 0;
  int beeps_ = 0;
  bool checking_ = false;
};

}  // namespace orb
