#pragma once
// The program's one message dialog: a skinned modal form with an icon and a caption chosen by
// the kind, the message (web addresses in it shown as links), buttons in a fixed order with
// texts from the dialog's language component, an optional check box, an optional countdown
// that closes the dialog with Cancel, and extra buttons.
//
// Answers without a person: the dialog is a vcl::TForm shown with ShowModal, so the modal hook
// of the windowing layer (vcl::TForm::SetModalHook) sees it and may answer it; a test may also
// set an answer that every dialog then returns without being shown (SetMessageBoxAnswerForTests;
// the program itself never sets one, and nothing outside it can).
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "lang/silang.h"
#include "skin/skin_controls.h"
#include "vcl/forms.h"

class QTextBrowser;
class QLabel;
class QFrame;

namespace orb {

class TOrbFormShadow;

// Kinds of message.
enum TOrbMsgKind : int { mkWarning = 0, mkError = 1, mkInformation = 2, mkConfirmation = 3, mkNone = 4 };

// Button set bits (bits 0 to 10 are those of the class library's message-dialog set).
enum TOrbMsgButton : uint32_t {
  mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4, mbRetry = 1u << 5,
  mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8, mbYesToAll = 1u << 9, mbHelp = 1u << 10,
  // The extended set only.
  mbSave = 1u << 11, mbSaveAll = 1u << 12, mbSaveAs = 1u << 13, mbNotSave = 1u << 14, mbOpen = 1u << 15,
  mbOpenFolder = 1u << 16,
};

// Results beyond the modal results 1 (OK) to 10 (Yes to all): 11 Help, 12 to 17 Save, Save all,
// Save as, Not save, Open, Open folder; 20 + i for the i-th extra button. Escape and an expired
// countdown give 2.
enum : int {
  mrHelp = 11, mrSave = 12, mrSaveAll = 13, mrSaveAs = 14, mrNotSave = 15, mrOpen = 16, mrOpenFolder = 17,
  mrExtraButton = 20,
};

// The optional record of ShowMessageBoxEx.
struct tagTOrbMsgDlgParams {
  bool ShowCheckBox = false;
  bool CheckState = false;   // in: the box's first state; out: its state at the close
  QString CheckBoxText;      // empty keeps the form's caption
  bool AutoClose = false;    // count AutoCloseCount down in the caption, then close with 2
  int AutoCloseCount = 10;
  QStringList Buttons;       // extra buttons after Cancel
  int DefaultButton = 0;     // index of the focused button
  // Web addresses in the message shown as links the user may open; off for texts from outside.
  bool Links = true;
};

int ShowMessageBox(const QString& text, int kind, uint16_t buttons);
// Tests only: the answer of every message box (text, kind) -> result; none shows the dialog.
using MessageBoxAnswerFn = int (*)(const QString& text, int kind);
void SetMessageBoxAnswerForTests(MessageBoxAnswerFn answer);

// The colour the message is written in on the skin's window colour (the skin's button text,
// or its window text where the button text does not read on the window colour).
vcl::TColor MessageTextColour(const skin::TspSkinColors& colours);
// The colour of the message's links on the skin's window colour: the usual link blue, a light
// blue on a dark window, or the message's own colour (the links stay underlined).
vcl::TColor MessageLinkColour(const skin::TspSkinColors& colours);
int ShowMessageBoxEx(const QString& text, int kind, uint32_t buttons, tagTOrbMsgDlgParams* params);

class TFormMessageDlg : public vcl::TForm {
 public:
  explicit TFormMessageDlg(QWidget* owner = nullptr);
  ~TFormMessageDlg() override;

  int Kind = mkNone;
  int Countdown = 0;

  void SetMessage(const QString& text, bool links = true);
  QString Message() const { return message_; }
  void SetKind(int kind);
  void UpdateCaption();
  void SetCountdown(int seconds);
  void AddButtons(uint16_t buttons);
  void AddButtonsEx(uint32_t buttons, const QStringList* extra, int defaultButton);
  // One countdown step (the timer calls it every second).
  void TimerTick();
  // The buttons in their order; each carries its result in Tag.
  const std::vector<skin::TspSkinButton*>& ButtonList() const { return buttons_; }
  // The button with the focus when the dialog shows.
  skin::TspSkinButton* FocusButton() const { return focus_; }
  // The links of the message, in order.
  QStringList Links() const { return links_; }
  // What a click on a link does: open it when it is a web or mail address.
  void LinkClicked(const QString& address);
  // Sizes the form to its message, buttons and check box (within its constraints).
  void FitMessage();
  QSize MessageSize();

  QWidget* pnlMain;
  QLabel *imgWarning, *imgError, *imgInformation, *imgConfirmation;
  QTextBrowser* edMsg;
  skin::TspSkinCheckRadioBox* chbCheck;
  QFrame* Bevel;
  skin::TspSkinPanel* pnlBtns;
  vcl::TTimer Timer;
  lang::TsiLang* Lang() const { return lang_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  skin::TspSkinButton* MakeButton(const QString& key, int result);
  void pnlMainResize();
  void pnlBtnsResize();
  int ButtonRowWidth() const;
  void FitButton(skin::TspSkinButton* button);
  std::unique_ptr<lang::TsiLang> lang_;
  skin::TspDynamicSkinForm* skinForm_;
  TOrbFormShadow* shadow_;
  std::vector<skin::TspSkinButton*> buttons_;
  skin::TspSkinButton* focus_ = nullptr;
  QString message_;
  QStringList links_;
  bool noIcon_ = false;
};

}  // namespace orb
