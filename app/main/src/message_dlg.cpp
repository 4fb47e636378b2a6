#include "message_dlg.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>
#include <QFontMetrics>
#include <QTextDocument>

#include "data_modules.h"
#include "orb/orb_form_shadow.h"
#include "settings.h"

namespace orb {

namespace {

constexpr int kButtonWidth = 80, kButtonHeight = 23, kGap = 7;
constexpr double kRatio = 1.96875;
constexpr int kMinWidth = 280, kMinHeight = 140, kMaxWidth = 640, kMaxHeight = 480;
constexpr int kButtonsHeight = 42, kBevelHeight = 2, kTextLeft = 62;

// Web and mail addresses in a message.
const QRegularExpression& LinkPattern() {
  static const QRegularExpression re(QStringLiteral(R"((?:https?://|mailto:|www\.)[^\s<>"]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The message as rich text: escaped, line breaks kept, addresses as links (when asked).
QString MessageHtml(const QString& text, bool links, QStringList* found) {
  QString html;
  int at = 0;
  if (links) {
    auto it = LinkPattern().globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      QString address = m.captured(0);
      // A sentence's full stop or comma after an address is not part of it.
      while (!address.isEmpty() && QStringLiteral(".,;:!?)").contains(address.back())) address.chop(1);
      html += text.mid(at, m.capturedStart(0) - at).toHtmlEscaped();
      const QString target = address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                 ? QStringLiteral("http://") + address
                                 : address;
      found->append(target);
      html += QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), address.toHtmlEscaped());
      at = m.capturedStart(0) + static_cast<int>(address.size());
    }
  }
  html += text.mid(at).toHtmlEscaped();
  html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  html.replace('\n', QStringLiteral("<br>"));
  return QStringLiteral("<html><body style=\"white-space: pre-wrap\">") + html + QStringLiteral("</body></html>");
}

QLabel* MakeImage(QWidget* parent, QStyle::StandardPixmap which) {
  auto* image = new QLabel(parent);
  image->setPixmap(QApplication::style()->standardIcon(which).pixmap(48, 48));
  image->setGeometry(7, 21, 48, 48);
  image->hide();
  return image;
}

}  // namespace

// ---- The form ----------------------------------------------------------------------------------------
TFormMessageDlg::TFormMessageDlg(QWidget* owner) : TForm(owner ? owner : QApplication::activeWindow()) {
  setObjectName("FormMessageDlg");
  Position = Owner() ? vcl::TPosition::poOwnerFormCenter : vcl::TPosition::poScreenCenter;
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setMinimumSize(kMinWidth, kMinHeight);
  setMaximumSize(kMaxWidth, kMaxHeight);
  resize(307, 136);
  SetCaption(QStringLiteral("MessageDlg"));
  lang_ = std::make_unique<lang::TsiLang>(
      LanguageDispatcher(), QStringLiteral("FormMessageDlg"),
      std::map<QString, QString>{{"IDS_1", "OK"},          {"IDS_2", "Yes"},          {"IDS_3", "Yes to all"},
                                 {"IDS_4", "No"},          {"IDS_5", "No to all"},    {"IDS_6", "Cancel"},
                                 {"IDS_7", "Abort"},       {"IDS_8", "Retry..."},     {"IDS_9", "Ignore"},
                                 {"IDS_10", "Help"},       {"IDS_11", "All"},         {"IDS_18", "Save"},
                                 {"IDS_19", "Save all"},   {"IDS_20", "Save as..."},  {"IDS_21", "Not save"},
                                 {"IDS_22", "Open"},       {"IDS_23", "Open folder"}, {"IDS_25", "Retry"},
                                 {"IDS_33", "Warning"},    {"IDS_34", "Error"},       {"IDS_35", "Information"},
                                 {"IDS_36", "Confirmation"}, {"chbCheck", "Don't show this message again"}});

  skin::TspSkinData* skinData = GlobalSkinData();
  const skin::TspSkinColors colours = skinData && !skinData->Empty() ? skinData->SkinColors : skin::TspSkinColors{};

  pnlMain = new QWidget(this);
  pnlMain->setObjectName("pnlMain");
  pnlMain->setAutoFillBackground(true);
  QPalette main = pnlMain->palette();
  main.setColor(QPalette::Window, vcl::ToQColor(colours.cWindow));
  pnlMain->setPalette(main);
  imgWarning = MakeImage(pnlMain, QStyle::SP_MessageBoxWarning);
  imgError = MakeImage(pnlMain, QStyle::SP_MessageBoxCritical);
  imgInformation = MakeImage(pnlMain, QStyle::SP_MessageBoxInformation);
  imgConfirmation = MakeImage(pnlMain, QStyle::SP_MessageBoxQuestion);

  chbCheck = new skin::TspSkinCheckRadioBox(pnlMain);
  chbCheck->setObjectName("chbCheck");
  chbCheck->SetSkinData(skinData);
  chbCheck->hide();
  lang_->Bind("chbCheck", [this](const QString& t) { chbCheck->SetCaption(t); });

  // The message lies on the form itself, over the main panel; it never takes the focus, so it
  // never shows a caret.
  edMsg = new QTextBrowser(this);
  edMsg->setObjectName("edMsg");
  edMsg->setFrameShape(QFrame::NoFrame);
  edMsg->setFocusPolicy(Qt::NoFocus);
  edMsg->setOpenLinks(false);
  edMsg->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  edMsg->viewport()->setCursor(Qt::ArrowCursor);
  edMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette text = edMsg->palette();
  text.setColor(QPalette::Base, vcl::ToQColor(colours.cWindow));
  text.setColor(QPalette::Text, vcl::ToQColor(colours.cBtnText));
  edMsg->setPalette(text);
  connect(edMsg, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { LinkClicked(url.toString()); });

  Bevel = new QFrame(this);
  Bevel->setFrameShape(QFrame::HLine);
  Bevel->setFrameShadow(QFrame::Sunken);
  pnlBtns = new skin::TspSkinPanel(this);
  pnlBtns->setObjectName("pnlBtns");
  pnlBtns->BorderStyle = skin::TBevelStyle::bvNone;
  pnlBtns->SetSkinData(skinData);

  Timer.SetEnabled(false);
  Timer.SetInterval(1000);
  Timer.OnTimer = [this](vcl::TObject*) { TimerTick(); };

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { SetModalResult(vcl::mrCancel); });

  OnResize = [this](vcl::TObject*) {
    pnlMainResize();
    pnlBtnsResize();
  };
  skinForm_ = new skin::TspDynamicSkinForm(this);
  skinForm_->SetSkinData(skinData);
  shadow_ = new TOrbFormShadow(this);
  shadow_->SetSkinDataName(QStringLiteral("FormNoShadow"));
  shadow_->SetAlpha(255);
  shadow_->SetSkinData(skinData);
  pnlMainResize();
  UpdateCaption();
}

TFormMessageDlg::~TFormMessageDlg() {
  Timer.SetEnabled(false);
  for (skin::TspSkinButton* b : buttons_) delete b;
  buttons_.clear();
}

void TFormMessageDlg::SetMessage(const QString& text, bool links) {
  message_ = text;
  links_.clear();
  edMsg->setHtml(MessageHtml(text, links, &links_));
  pnlMainResize();
  // A one-line message (one that fits a line of the widest form): the form fits the line,
  // narrower or wider.
  // Measured in the font the message is shown in: the form's, once it is polished.
  ensurePolished();
  edMsg->ensurePolished();
  const int lineWidth = QFontMetrics(edMsg->font()).horizontalAdvance(text) +
                        static_cast<int>(std::ceil(2 * edMsg->document()->documentMargin())) + 1;
  const int client = edMsg->width() - 4;
  if (!text.contains('\n') && lineWidth <= client + (kMaxWidth - width())) {
    const int d = client - (lineWidth + kGap);
    const int w = std::clamp(width() - d, kMinWidth, kMaxWidth);
    const int h = std::clamp(static_cast<int>(std::trunc(height() - d / kRatio)), kMinHeight, kMaxHeight);
    resize(w, h);
  }
  FitMessage();
}

// The rich edit's resize request: the form grows until the message fits (half the missing
// height per round, the width kept to the ratio), within its constraints; the message is then
// centred above the check box.
void TFormMessageDlg::FitMessage() {
  for (int round = 0; round < 32; ++round) {
    pnlMainResize();
    const int c = chbCheck->isHidden() ? 0 : chbCheck->height();
    edMsg->document()->setTextWidth(edMsg->viewport()->width());
    const int h = static_cast<int>(std::ceil(edMsg->document()->size().height()));
    const int a = pnlMain->height() - c;
    const int b = h + 20 - a;
    if (b <= 0) break;
    const int nh = std::min(kMaxHeight, height() + std::max(1, b / 2));
    const int nw = std::clamp(std::max(width(), static_cast<int>(std::trunc(nh * kRatio))), kMinWidth, kMaxWidth);
    if (nh == height() && nw == width()) break;
    resize(nw, nh);
  }
  pnlMainResize();
}

void TFormMessageDlg::pnlMainResize() {
  const int w = width(), h = height();
  pnlBtns->SetBounds(0, h - kButtonsHeight, w, kButtonsHeight);
  Bevel->setGeometry(0, h - kButtonsHeight - kBevelHeight, w, kBevelHeight);
  pnlMain->setGeometry(0, 0, w, h - kButtonsHeight - kBevelHeight);
  const int c = chbCheck->isHidden() ? 0 : 20;
  chbCheck->SetBounds(kTextLeft, pnlMain->height() - c - 2, std::max(0, w - kTextLeft - 14), 20);
  for (QLabel* image : {imgWarning, imgError, imgInformation, imgConfirmation})
    image->move(7, (pnlMain->height() - c - image->height()) / 2);
  // The message stands beside the icons until a kind without an icon moves it to the left.
  const int left = noIcon_ ? 14 : kTextLeft;
  const int textWidth = std::max(10, noIcon_ ? pnlMain->width() - 28 : w - kTextLeft - 14);
  edMsg->document()->setTextWidth(textWidth - 4);
  const int available = std::max(10, pnlMain->height() - c - 8);
  const int textHeight = std::min(available, static_cast<int>(std::ceil(edMsg->document()->size().height())) + 4);
  edMsg->setGeometry(left, (pnlMain->height() - c - textHeight) / 2, textWidth, textHeight);
  edMsg->raise();
}

void TFormMessageDlg::SetKind(int kind) {
  for (QLabel* image : {imgWarning, imgError, imgInformation, imgConfirmation}) image->hide();
  if (kind >= mkWarning && kind <= mkConfirmation) {
    Kind = kind;
    QLabel* images[] = {imgWarning, imgError, imgInformation, imgConfirmation};
    images[kind]->show();
    noIcon_ = false;
  } else {
    Kind = mkNone;
    noIcon_ = true;
  }
  pnlMainResize();
  UpdateCaption();
}

void TFormMessageDlg::UpdateCaption() {
  static const char* const keys[] = {"IDS_33", "IDS_34", "IDS_35", "IDS_36"};
  QString caption = Kind >= mkWarning && Kind <= mkConfirmation ? lang_->GetTextOrDefault(keys[Kind])
                                                                 : vcl::Application().Title();
  if (Countdown > 0) caption += QStringLiteral(" (%1)").arg(Countdown);
  SetCaption(caption);
}

void TFormMessageDlg::SetCountdown(int seconds) {
  Countdown = seconds;
  UpdateCaption();
}

void TFormMessageDlg::TimerTick() {
  --Countdown;
  if (Countdown <= 0) {
    Timer.SetEnabled(false);
    SetModalResult(vcl::mrCancel);
  }
  UpdateCaption();
}

void TFormMessageDlg::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (Countdown > 0) Timer.SetEnabled(true);
  if (focus_) focus_->setFocus();
}

skin::TspSkinButton* TFormMessageDlg::MakeButton(const QString& key, int result) {
  auto* button = new skin::TspSkinButton(pnlBtns);
  button->SetSkinDataName(QStringLiteral("resizebutton"));
  button->SetSkinData(GlobalSkinData());
  button->SetCaption(lang_->GetTextOrDefault(key));
  button->Tag = result;
  button->ModalResult = result;
  button->SetTabStop(true);
  button->resize(kButtonWidth, kButtonHeight);
  button->show();
  buttons_.push_back(button);
  return button;
}

namespace {
struct ButtonRow {
  uint32_t bit;
  const char* key;
  int result;
};
constexpr ButtonRow kOk{mbOK, "IDS_1", vcl::mrOk}, kYes{mbYes, "IDS_2", vcl::mrYes},
    kYesToAll{mbYesToAll, "IDS_3", vcl::mrYesToAll}, kNo{mbNo, "IDS_4", vcl::mrNo},
    kNoToAll{mbNoToAll, "IDS_5", vcl::mrNoToAll}, kCancel{mbCancel, "IDS_6", vcl::mrCancel},
    kAbort{mbAbort, "IDS_7", vcl::mrAbort}, kIgnore{mbIgnore, "IDS_9", vcl::mrIgnore}, kHelp{mbHelp, "IDS_10", mrHelp},
    kAll{mbAll, "IDS_11", vcl::mrAll};
}  // namespace

void TFormMessageDlg::AddButtons(uint16_t buttons) {
  const ButtonRow order[] = {kOk,   kYes,   kYesToAll, kNo,  kNoToAll, kCancel,
                             kAbort, {mbRetry, "IDS_8", vcl::mrRetry}, kIgnore, kHelp, kAll};
  for (const ButtonRow& row : order)
    if (buttons & row.bit) MakeButton(row.key, row.result);
  focus_ = buttons_.empty() ? nullptr : buttons_.front();
  pnlBtnsResize();
}

void TFormMessageDlg::AddButtonsEx(uint32_t buttons, const QStringList* extra, int defaultButton) {
  const ButtonRow order[] = {kOk,
                             kYes,
                             kYesToAll,
                             kNo,
                             kNoToAll,
                             {mbSave, "IDS_18", mrSave},
                             {mbSaveAll, "IDS_19", mrSaveAll},
                             {mbSaveAs, "IDS_20", mrSaveAs},
                             {mbNotSave, "IDS_21", mrNotSave},
                             {mbOpen, "IDS_22", mrOpen},
                             {mbOpenFolder, "IDS_23", mrOpenFolder},
                             kAbort,
                             {mbRetry, "IDS_25", vcl::mrRetry},
                             kIgnore,
                             kHelp,
                             kAll,
                             kCancel};
  for (const ButtonRow& row : order)
    if (buttons & row.bit) MakeButton(row.key, row.result);
  if (extra) {
    for (int i = 0; i < extra->size(); ++i) {
      skin::TspSkinButton* b = MakeButton(QString(), mrExtraButton + i);
      b->SetCaption(extra->at(i));
    }
  }
  const int count = static_cast<int>(buttons_.size());
  focus_ = count == 0 ? nullptr : buttons_[defaultButton >= 0 && defaultButton < count ? defaultButton : 0];
  pnlBtnsResize();
}

void TFormMessageDlg::pnlBtnsResize() {
  const int count = static_cast<int>(buttons_.size());
  const int needed = kGap + (kButtonWidth + kGap) * count;
  if (width() < needed) resize(std::min(kMaxWidth, needed), height());
  const int left = (width() - needed) / 2;
  for (int i = 0; i < count; ++i)
    buttons_[i]->move(left + (kButtonWidth + kGap) * i + kGap, (pnlBtns->height() - kButtonHeight) / 2);
}

void TFormMessageDlg::LinkClicked(const QString& address) { OpenAddress(address); }

// ---- The entry points ----------------------------------------------------------------------------------
namespace {
MessageBoxAnswerFn g_answer = nullptr;
// A test's answer, when it has set one; nothing outside the program can set it.
bool TestAnswer(const QString& text, int kind, int* result) {
  if (!g_answer) return false;
  *result = g_answer(text, kind);
  return true;
}
}  // namespace

void SetMessageBoxAnswerForTests(MessageBoxAnswerFn answer) { g_answer = answer; }

int ShowMessageBox(const QString& text, int kind, uint16_t buttons) {
  int result = vcl::mrCancel;
  if (TestAnswer(text, kind, &result)) return result;
  TFormMessageDlg form;
  form.SetMessage(text);
  form.SetKind(kind);
  form.AddButtons(buttons);
  form.FitMessage();
  return form.ShowModal();
}

int ShowMessageBoxEx(const QString& text, int kind, uint32_t buttons, tagTOrbMsgDlgParams* params) {
  int result = vcl::mrCancel;
  if (TestAnswer(text, kind, &result)) return result;
  TFormMessageDlg form;
  if (params) {
    if (params->ShowCheckBox) {
      if (!params->CheckBoxText.isEmpty()) form.chbCheck->SetCaption(params->CheckBoxText);
      form.chbCheck->SetChecked(params->CheckState);
      form.chbCheck->show();
    }
    if (params->AutoClose) form.SetCountdown(params->AutoCloseCount);
  }
  form.SetMessage(text, !params || params->Links);
  form.SetKind(kind);
  form.AddButtonsEx(buttons, params ? &params->Buttons : nullptr, params ? params->DefaultButton : 0);
  form.FitMessage();
  result = form.ShowModal();
  if (params) params->CheckState = form.chbCheck->Checked();
  return result;
}

}  // namespace orb
