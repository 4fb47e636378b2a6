// The file-name edit: key filter, checks, cleaning of pasted text, warnings and the button.
#include "lists/orb_file_name_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindowStateChangeEvent>

#include "orb/orb_shell_ids.h"

namespace orb {

// Checks a path or a bare file name while it is typed, pasted, cut or left, and warns in a hint
// window beside the caret. Keys and mouse events pass through eventFilter to TypedKey, Cut and
// Paste, and changes of the text reach CheckFileName, which runs the drive, reserved-word and path
// checks in turn and stops at the first that fails. Enter remembers the last text that passed and
// starts watching the window and the application's state; Leave stops the watching and may bring
// that text back. The checking_ flag mutes the check on text changes while the code itself
// replaces the text.
std::function<int(QChar)> TOrbFileNameEdit::DriveTypeOf = [](QChar letter) {
  return letter.toUpper() == QLatin1Char('C') ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
};

namespace {

bool IsWindowFocusChange(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// The dialogs see the root file system where the edit names drive C:.
QString DialogPath(const QString& text) {
  QString path = text;
  if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].toUpper() == QLatin1Char('C')) path = path.mid(2);
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return path;
}

// The way back from DialogPath: "/Docs/a.txt" becomes "C:\Docs\a.txt". A network name, which
// starts with two separators, and a relative path get no drive.
QString EditPath(const QString& path) {
  QString text = path;
  text.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return text.startsWith(QLatin1Char('\\')) && !text.startsWith(QStringLiteral("\\\\")) ? QStringLiteral("C:") + text
                                                                                         : text;
}

}  // namespace

TOrbFileNameEdit::TOrbFileNameEdit(QWidget* parent)
    : skin::TspSkinEdit(parent), saveDialog_(new QFileDialog(this)), hint_(std::make_unique<skin::TspSkinHintWindow>()) {
  saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
  saveDialog_->setFileMode(QFileDialog::AnyFile);
  saveDialog_->setOption(QFileDialog::DontUseNativeDialog);
  // The dialog only picks a name here and writes nothing, so it does not ask about overwriting.
  saveDialog_->setOption(QFileDialog::DontConfirmOverwrite);
  SetButtonMode(true);
  hintTimer_.setInterval(1000);
  QObject::connect(&hintTimer_, &QTimer::timeout, this, [this] { OnTimer(); });
  LineEdit()->installEventFilter(this);
  QObject::connect(LineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!checking_) CheckFileName(text);
  });
  QObject::connect(LineEdit(), &QLineEdit::returnPressed, this, [this] { LineEdit()->selectAll(); });
  // The edit menu's Cut and Paste are the edit's own, as the keys are: the skinned edit's menu
  // would cut and paste through the line edit itself, past the handlers and the cleaning.
  QObject::disconnect(LineEdit(), &QWidget::customContextMenuRequested, nullptr, nullptr);
  QObject::connect(LineEdit(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = CreateEditMenu();
    // popup() returns at once, so the menu cannot be deleted at the end of this handler and
    // deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Finds an entry by the shortcut that ends its text after a tab, which does not depend on the
    // language of the caption. An entry without that shortcut keeps its own action.
    const auto own = [&](QKeySequence::StandardKey key, const std::function<void()>& run) {
      const QString shortcut = QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
      for (QAction* action : menu->actions())
        if (action->text().endsWith(shortcut)) {
          // The old connection goes first, or the entry would run both the line edit's action and
          // the edit's own.
          QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
          QObject::connect(action, &QAction::triggered, this, [run] { run(); });
        }
    };
    own(QKeySequence::Cut, [this] { Cut(); });
    own(QKeySequence::Paste, [this] { Paste(); });
    menu->popup(LineEdit()->mapToGlobal(at));
  });
  // Text dragged onto the edit would bypass the cleaning; the edit takes none, as a plain
  // system edit does not.
  LineEdit()->setAcceptDrops(false);
}

TOrbFileNameEdit::~TOrbFileNameEdit() { StopWatching(); }

void TOrbFileNameEdit::SetAllowSelectCd(bool on) {
  if (on == allowSelectCd_) return;
  allowSelectCd_ = on;
  // The same text may now pass or fail differently, so it is checked again at once.
  CheckFileName(Text());
}

void TOrbFileNameEdit::SetFileNameType(TFileNameType type) {
  if (type == type_) return;
  type_ = type;
  if (type == fntFileNameOnly) SetButtonMode(false);
  CheckFileName(Text());
}

// The backslash and the colon are not settled here: the backslash passes and the colon does not,
// and TypedKey and CorrectingName then decide by position and by the type of name.
bool TOrbFileNameEdit::IsValidKey(QChar c) {
  static const QString refused = QStringLiteral("\"*/:<>?|");
  return !refused.contains(c);
}

int TOrbFileNameEdit::CaretX() const {
  const QLineEdit* e = LineEdit();
  return e->x() + e->fontMetrics().horizontalAdvance(e->text().left(e->cursorPosition()));
}

void TOrbFileNameEdit::ShowHintWindow(int x, const QString& text, bool timed) {
  if (!Notifications.ToolTip) return;
  // Noted even when the edit is not visible and no window opens.
  shown_ = text;
  // A window of the edit's own: it shows at once, however soon after a hide, and stays until
  // the edit hides it (a tool tip has a hide delay and a timeout of its own).
  if (isVisible()) {
    const QPoint at = mapToGlobal(QPoint(x, height()));
    const QScreen* s = screen();
    vcl::TRect r = hint_->CalcHintRect(s ? s->geometry().width() : 1024, text);
    hint_->ActivateHint({at.x(), at.y(), at.x() + r.Width(), at.y() + r.Height()}, text);
  }
  // Counting starts at zero again, so a new warning gets its full time even if the timer was
  // already running. An untimed warning stays until HideHint.
  if (timed) {
    ticks_ = 0;
    hintTimer_.start();
  }
}

void TOrbFileNameEdit::HideHint() {
  shown_.clear();
  hint_->ReleaseHandle();
}

void TOrbFileNameEdit::hideEvent(QHideEvent* event) {
  // A warning about an edit that no longer shows has nothing left to point at.
  hintTimer_.stop();
  ticks_ = 0;
  HideHint();
  skin::TspSkinEdit::hideEvent(event);
}

void TOrbFileNameEdit::Notify() {
  if (!Notifications.Beep) return;
  ++beeps_;
  QApplication::beep();
}

void TOrbFileNameEdit::OnTimer() {
  // Five ticks of one second each. The check afterwards brings back a warning about the text
  // itself, which the timed one about a refused key had replaced.
  if (++ticks_ < 5) return;
  hintTimer_.stop();
  HideHint();
  ticks_ = 0;
  CheckFileName(Text());
}

// Each check shows its own warning, so returning at the first failure leaves one on screen. Texts
// under two characters pass, since a drive needs a letter and a colon and typing has only begun.
bool TOrbFileNameEdit::CheckFileName(const QString& name) {
  HideHint();
  if (name.size() < 2) return true;
  if (type_ != fntFileNameOnly && !CheckDriveName(name)) return false;
  if (!CheckReservedWord(name)) return false;
  return CheckPath(name);
}

// Passes names that start with two backslashes, which CheckPath examines later. Otherwise a letter
// from C to Z, a colon and then either nothing or a backslash are needed: "C:" and "C:\x" go on to
// the drive's type, while "C:x" and "A:" get the CheckDrive warning.
bool TOrbFileNameEdit::CheckDriveName(const QString& name) {
  if (type_ == fntFileNameOnly || name.size() < 2) return false;
  if (name.startsWith(QLatin1String("\\\\"))) return true;
  QChar d = name[0];
  bool letter = (d >= 'C' && d <= 'Z') || (d >= 'c' && d <= 'z');
  if (letter && name[1] == ':' && (name.size() == 2 || name[2] == '\\')) {
    // Without a function to ask, the type is unknown and the drive is refused. A CD drive passes
    // only when allowSelectCd_ is set.
    int type = DriveTypeOf ? DriveTypeOf(d) : DRIVE_UNKNOWN;
    if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED) return true;
    if (type == DRIVE_CDROM && allowSelectCd_) return true;
    ShowHintWindow(0, WarningMessages.ErrorDriveName, false);
    return false;
  }
  ShowHintWindow(0, WarningMessages.CheckDrive, false);
  return false;
}

// Looks for a reserved word that fills a path component up to its end or its first dot, in any
// case of letters. "con.txt" is refused and "C:\CONFIG" passes.
bool TOrbFileNameEdit::CheckReservedWord(const QString& name) {
  static const QStringList words = [] {
    QStringList w{"CON", "PRN", "AUX", "CLOCK$", "NUL"};
    for (int i = 1; i <= 9; ++i) w << QStringLiteral("COM%1").arg(i);
    for (int i = 1; i <= 9; ++i) w << QStringLiteral("LPT%1").arg(i);
    return w;
  }();
  bool ok = true;
  for (const QString& word : words) {
    QString copy = name.toUpper();
    int at;
    while (ok && (at = copy.indexOf(word)) >= 0) {
      int end = at + word.size();
      bool starts = at == 0 || copy[at - 1] == '\\';
      bool ends = end == copy.size() || copy[end] == '\\' || copy[end] == '.';
      if (starts && ends) {
        ok = false;
        break;
      }
      // The rest of this component cannot match, so the search goes on at the next backslash,
      // which is kept because the start test looks for it. For "C:\CONFIG\CON" the copy becomes
      // "\CON", and the word is found at 1. Each cut shortens the copy, so the loop ends.
      int slash = copy.indexOf('\\', end);
      copy = slash < 0 ? QString() : copy.mid(slash);
    }
    if (!ok) break;
  }
  // Turning this notification off hides the warning only; the name still fails.
  if (!ok && Notifications.ReservedWordEnabled) ShowHintWindow(CaretX(), WarningMessages.ReservedWord, false);
  return ok;
}

bool TOrbFileNameEdit::CheckPath(const QString& name) {
  if (type_ == fntFileNameOnly) return true;
  bool delimiterFault = false;
  if (name.startsWith(QLatin1String("\\\\"))) {
    QString rest = name.mid(2);
    delimiterFault = rest.contains(QLatin1String("\\\\")) || rest.startsWith('\\');
    if (!delimiterFault) {
      int slash = rest.indexOf('\\');
      // A network name needs something after the server: "\\srv" and the same with one closing
      // backslash are refused, while "\\srv\share" goes on.
      if (slash < 0 || slash == rest.size() - 1) {
        ShowHintWindow(CaretX(), WarningMessages.ErrorNetName, false);
        return false;
      }
    }
  }
  for (int i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') continue;
    // Blanks are refused on either side of a backslash. The index tests come first, so a backslash
    // at either end of the name is not read past.
    if ((i > 0 && name[i - 1] == ' ') || (i + 1 < name.size() && name[i + 1] == ' ')) {
      ShowHintWindow(CaretX(), WarningMessages.Spacings, false);
      return false;
    }
  }
  // Reported last, so a blank beside a backslash is named before a doubled delimiter.
  if (delimiterFault) {
    ShowHintWindow(CaretX(), WarningMessages.ErrorDelimiter, false);
    return false;
  }
  return true;
}

// Drops refused characters, squeezes runs of backslashes and, for a bare file name, keeps what
// follows the last backslash. "C:\a*b\\c" becomes "C:\ab\c" as a path, and "C:\dir\a.txt" becomes
// "a.txt" as a bare name. Returns true when the name was changed.
bool TOrbFileNameEdit::CorrectingName(QString& name) const {
  QString out;
  // A drive colon is kept only where a typed one is taken: never in a bare file name.
  for (int i = 0; i < name.size(); ++i)
    if (IsValidKey(name[i]) || (i == 1 && name[i] == ':' && type_ != fntFileNameOnly)) out += name[i];
  QString squeezed;
  for (QChar c : out)
    if (!(c == '\\' && squeezed.endsWith('\\'))) squeezed += c;
  if (type_ == fntFileNameOnly) {
    int slash = squeezed.lastIndexOf('\\');
    if (slash >= 0) squeezed = squeezed.mid(slash + 1);
  }
  bool changed = squeezed != name;
  name = squeezed;
  return changed;
}

bool TOrbFileNameEdit::TypedKey(QChar c) {
  QLineEdit* e = LineEdit();
  bool pass = IsValidKey(c) && !(c == '\\' && type_ == fntFileNameOnly);
  // A colon passes only as the second character, and only if none stands there yet. With the caret
  // at 1 the text has at least one character, and the size test keeps the second from being read
  // when there is none.
  if (!pass && c == ':' && e->cursorPosition() == 1 && type_ != fntFileNameOnly &&
      (e->text().size() == 1 || e->text()[1] != ':'))
    pass = true;
  if (pass) return true;
  ShowHintWindow(CaretX(), WarningMessages.FollowingCharacters, true);
  Notify();
  return false;
}

void TOrbFileNameEdit::Cut() {
  QLineEdit* e = LineEdit();
  // QLineEdit::insert would change a read-only edit.
  if (e->isReadOnly() || !e->hasSelectedText()) return;
  QString selected = e->selectedText();
  bool allow = true;
  if (OnCut) OnCut(this, selected, allow);
  if (!allow) return;
  QApplication::clipboard()->setText(selected);
  // Read before the insert, which ends the selection.
  int start = e->selectionStart();
  e->insert(QString());  // replaces the selection, undoable
  e->setCursorPosition(start);
  CheckFileName(Text());
}

void TOrbFileNameEdit::Paste(QClipboard::Mode mode) {
  if (LineEdit()->isReadOnly()) return;
  QString text = QApplication::clipboard()->text(mode);
  // The clipboard holds no text; an existing selection is then left untouched.
  if (text.isNull()) return;
  bool allow = true;
  if (OnPaste) OnPaste(this, text, allow);
  if (!allow) return;
  // Only the first line is kept, whichever line end comes first.
  int cr = text.indexOf('\r');
  if (cr >= 0) text.truncate(cr);
  int lf = text.indexOf('\n');
  if (lf >= 0) text.truncate(lf);
  QLineEdit* e = LineEdit();
  int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
  int len = e->hasSelectedText() ? e->selectedText().size() : 0;
  QString before = e->text().left(start), after = e->text().mid(start + len);
  QString name = before + text + after;
  // The whole resulting text is cleaned, not just the pasted part, because whether a colon is kept
  // depends on its place in the full name.
  bool corrected = CorrectingName(name);
  // Replacing the text through selectAll and insert fires textChanged. The check is muted for it,
  // so that a single warning is chosen below, once the caret is in place.
  checking_ = true;
  e->selectAll();
  e->insert(name);
  checking_ = false;
  // Counts back from the end, since cleaning may have shortened the part before: "XY" pasted
  // between "ab" and "cd" gives length 6 less 2, so the caret stands at 4. The floor covers a
  // result shorter than the old tail.
  e->setCursorPosition(std::max(0, int(name.size()) - int(after.size())));
  if (corrected) {
    ShowHintWindow(CaretX(), WarningMessages.FollowingCharacters, true);
    Notify();
  } else {
    CheckFileName(Text());
  }
}

void TOrbFileNameEdit::ButtonClick() {
  skin::TspSkinEdit::ButtonClick();
  if (type_ == fntDirectoryName) {
    std::string folder = DialogPath(Text()).toStdString();
    if (OrbUTILS::SelectDirectory(DialogCaption.toStdString(), folder, 0, nullptr)) {
      // Closing backslashes are then cut off, except in a drive root: "C:\dir\" loses its last
      // one, while "C:\" with its three characters stays.
      QString dir = EditPath(QString::fromStdString(folder));
      while (dir.size() > 1 && dir.endsWith('\\') && !(dir.size() == 3 && dir[1] == ':')) dir.chop(1);
      SetText(dir);
    }
  } else if (type_ == fntFullName) {
    const QString path = DialogPath(Text());
    const int cut = int(path.lastIndexOf('/'));
    saveDialog_->setWindowTitle(DialogCaption);
    // Splits at the last slash: "/Docs/a.txt" gives "/Docs" and "a.txt", "/a.txt" gives "/" and
    // "a.txt", and a name without a slash has a cut of -1 and is taken whole as the file.
    saveDialog_->setDirectory(cut > 0 ? path.left(cut) : cut == 0 ? QStringLiteral("/") : QString());
    saveDialog_->selectFile(path.mid(cut + 1));
    if (saveDialog_->exec() == QDialog::Accepted && !saveDialog_->selectedFiles().isEmpty())
      SetText(EditPath(saveDialog_->selectedFiles().front()));
  }
}

void TOrbFileNameEdit::ApplicationActivate() {
  // Checks again, and so shows a standing warning again, only between Enter and Leave.
  if (Watching()) CheckFileName(Text());
}

void TOrbFileNameEdit::ApplicationRestore() { ApplicationActivate(); }

void TOrbFileNameEdit::ApplicationDeactivate() { HideHint(); }

void TOrbFileNameEdit::ApplicationMinimize() { HideHint(); }

void TOrbFileNameEdit::Enter() {
  // Drops an earlier connection and filter first, so a second Enter without a Leave does not
  // double them.
  StopWatching();
  appState_ = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) ApplicationActivate();
    else if (state == Qt::ApplicationInactive) ApplicationDeactivate();
    else ApplicationMinimize();
  });
  form_ = window();
  // An edit that is its own window has no form around it to follow.
  if (form_ == this) form_ = nullptr;
  if (form_) form_->installEventFilter(this);
  // Replaced only by a text that passes, so after entering with a faulty name Leave can still go
  // back to an older good one.
  if (CheckFileName(Text())) lastValid_ = Text();
}

// Also works before the first Enter: disconnecting an empty connection does nothing, and a null
// form is skipped.
void TOrbFileNameEdit::StopWatching() {
  QObject::disconnect(appState_);
  appState_ = {};
  if (form_) form_->removeEventFilter(this);
  form_ = nullptr;
}

void TOrbFileNameEdit::Leave() {
  StopWatching();
  // Trimming is no change worth a warning of its own; the check just below looks at the result.
  checking_ = true;
  SetText(Text().trimmed());
  checking_ = false;
  // Without a handler the text is not checked here and stays as typed. With one, refusing to keep
  // it restores the last text that passed.
  if (OnWarning && !CheckFileName(Text())) {
    bool keep = true;
    OnWarning(this, Text(), keep);
    if (!keep) SetText(lastValid_);
  }
  // Comes last, because the check and the restored text above can both open a warning.
  HideHint();
}

bool TOrbFileNameEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LineEdit()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        event->ignore();
        return true;
      // The middle button's release pastes the X selection at the caret the press put there
      // (QLineEdit would insert it unchecked).
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
          if (QApplication::clipboard()->supportsSelection()) {
            // Without a selection Paste inserts at the caret instead of replacing the selected
            // text.
            LineEdit()->deselect();
            Paste(QClipboard::Selection);
          }
          // Swallowed even where there is no X selection, so the line edit never pastes by itself.
          return true;
        }
        break;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
          Paste();
          return true;
        }
        if (key->matches(QKeySequence::Cut)) {
          Cut();
          return true;
        }
        QString text = key->text();
        // Only a single printable character typed without Control is filtered. Editing keys and
        // shortcuts carry no such text and go on to the line edit, and a refused key ends here.
        if (text.size() == 1 && text[0].isPrint() && !(key->modifiers() & Qt::ControlModifier) && !TypedKey(text[0]))
          return true;
        break;
      }
      // Focus that only follows the window's activation (another window, a dialog, a popup)
      // neither enters nor leaves the edit; the application handlers see that change.
      case QEvent::FocusIn:
        if (!IsWindowFocusChange(static_cast<QFocusEvent*>(event)->reason())) Enter();
        break;
      case QEvent::FocusOut:
        if (!IsWindowFocusChange(static_cast<QFocusEvent*>(event)->reason())) Leave();
        break;
      default:
        break;
    }
  } else if (watched == form_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        // The warning is a window of its own and would stay behind when the form moves.
        HideHint();
        break;
      case QEvent::WindowStateChange: {
        // The old and the new state are compared, so only a real step into or out of the minimized
        // state counts; maximizing does nothing here.
        const bool was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        const bool is = form_->windowState() & Qt::WindowMinimized;
        if (is && !was) ApplicationMinimize();
        else if (was && !is) ApplicationRestore();
        break;
      }
      default:
        break;
    }
  }
  return skin::TspSkinEdit::eventFilter(watched, event);
}

}  // namespace orb
