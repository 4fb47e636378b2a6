#include "message_dlg.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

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
#include "waits.h"

namespace orb {

namespace {

constexpr int kButtonWidth = 80, kButtonHeight = 23, kGap = 7;
constexpr int kMinWidth = 280, kMinHeight = 140, kMaxWidth = 640, kMaxHeight = 480;
constexpr int kButtonsHeight = 42, kBevelHeight = 2, kTextLeft = 62, kTextRightMargin = 14;
// Space above and below the message (and the icon), the icon and the check box's row.
constexpr int kTextMargin = 10, kIconSize = 48, kCheckHeight = 22;
// The contrast ordinary text needs against its ground.
constexpr double kTextReads = 4.5;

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

// The dialog's own texts: its buttons, its captions and its check box, in each of its languages.
struct MessageDlgLanguage {
  const char* language;
  const char* texts[23];
};
const char* const kMessageDlgKeys[23] = {"IDS_1",  "IDS_2",  "IDS_3",  "IDS_4",  "IDS_5",  "IDS_6",
                                         "IDS_7",  "IDS_8",  "IDS_9",  "IDS_10", "IDS_11", "IDS_18",
                                         "IDS_19", "IDS_20", "IDS_21", "IDS_22", "IDS_23", "IDS_25",
                                         "IDS_33", "IDS_34", "IDS_35", "IDS_36", "chbCheck"};
const MessageDlgLanguage kMessageDlgTexts[] = {
    {"English",
     {"OK", "Yes", "Yes to all", "No", "No to all", "Cancel", "Abort", "Retry...", "Ignore", "Help", "All", "Save",
      "Save all", "Save as...", "Not save", "Open", "Open folder", "Retry", "Warning", "Error", "Information",
      "Confirmation", "Don't show this message again"}},
    {"Russian",
     {"ОК", "Да", "Да для всех", "Нет", "Нет для всех", "Отмена", "Прервать", "Повторить...", "Пропустить",
      "Справка", "Все", "Сохранить", "Сохранить все", "Сохранить как...", "Не сохранять", "Открыть",
      "Открыть папку", "Повторить", "Предупреждение", "Ошибка", "Информация", "Подтверждение",
      "Больше не показывать это сообщение"}},
    {"German",
     {"OK", "Ja", "Ja, alle", "Nein", "Nein, keine", "Abbrechen", "Abbruch", "Wiederholen...", "Ignorieren", "Hilfe",
      "Alle", "Speichern", "Alle speichern", "Speichern unter...", "Nicht speichern", "Öffnen", "Ordner öffnen",
      "Wiederholen", "Warnung", "Fehler", "Information", "Bestätigung", "Diese Meldung nicht mehr anzeigen"}},
    {"French",
     {"OK", "Oui", "Oui pour tout", "Non", "Non pour tout", "Annuler", "Abandonner", "Réessayer...", "Ignorer",
      "Aide", "Tout", "Enregistrer", "Tout enregistrer", "Enregistrer sous...", "Ne pas enregistrer", "Ouvrir",
      "Ouvrir le dossier", "Réessayer", "Avertissement", "Erreur", "Information", "Confirmation",
      "Ne plus afficher ce message"}},
    {"Spanish",
     {"Aceptar", "Sí", "Sí a todo", "No", "No a todo", "Cancelar", "Anular", "Reintentar...", "Omitir", "Ayuda",
      "Todo", "Guardar", "Guardar todo", "Guardar como...", "No guardar", "Abrir", "Abrir carpeta", "Reintentar",
      "Advertencia", "Error", "Información", "Confirmación", "No volver a mostrar este mensaje"}},
    {"Italian",
     {"OK", "Sì", "Sì a tutti", "No", "No a tutti", "Annulla", "Interrompi", "Riprova...", "Ignora", "Guida", "Tutti",
      "Salva", "Salva tutto", "Salva con nome...", "Non salvare", "Apri", "Apri cartella", "Riprova", "Avviso",
      "Errore", "Informazioni", "Conferma", "Non mostrare più questo messaggio"}},
};

std::map<QString, QString> MessageDlgTexts(const MessageDlgLanguage& language) {
  std::map<QString, QString> texts;
  for (size_t i = 0; i < std::size(kMessageDlgKeys); ++i)
    texts[QString::fromLatin1(kMessageDlgKeys[i])] = QString::fromUtf8(language.texts[i]);
  return texts;
}

}  // namespace

// ---- The form ----------------------------------------------------------------------------------------
// The message's colour on the skin's window colour.
vcl::TColor MessageTextColour(const skin::TspSkinColors& colours) {
  return skin::ReadableTextColour(colours, colours.cWindow);
}

vcl::TColor MessageLinkColour(const skin::TspSkinColors& colours) {
  constexpr vcl::TColor kLinkBlue = 0xFF0000, kLightLinkBlue = 0xFFB46C;  // #0000ff, #6cb4ff
  for (vcl::TColor c : {kLinkBlue, kLightLinkBlue})
    if (skin::ContrastRatio(c, colours.cWindow) >= kTextReads) return c;
  return MessageTextColour(colours);
}

namespace {
// The dialog's owner: the given one, else the active window, else the shown main window.
QWidget* DialogOwner(QWidget* owner) {
  if (owner) return owner;
  if (QWidget* active = QApplication::activeWindow()) return active;
  QWidget* main = vcl::Application().MainForm;
  return main && main->isVisible() ? main : nullptr;
}
}  // namespace

TFormMessageDlg::TFormMessageDlg(QWidget* owner) : TForm(DialogOwner(owner)) {
  setObjectName("FormMessageDlg");
  Position = Owner() ? vcl::TPosition::poOwnerFormCenter : vcl::TPosition::poScreenCenter;
  // A dialog of its owner with a close button only; its size follows its message (FitMessage)
  // and the user does not change it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(307, 140);
  SetCaption(QStringLiteral("MessageDlg"));
  lang_ = std::make_unique<lang::TsiLang>(LanguageDispatcher(), QStringLiteral("FormMessageDlg"),
                                          MessageDlgTexts(kMessageDlgTexts[0]));
  for (size_t i = 1; i < std::size(kMessageDlgTexts); ++i)
    lang_->AddTranslation(QString::fromUtf8(kMessageDlgTexts[i].language), MessageDlgTexts(kMessageDlgTexts[i]));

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
  // The box stands on the window colour, not on the face its skin colours are made for: where
  // they do not read there, its caption takes the message's colour.
  if (auto* box = skinData && !skinData->Empty()
                      ? skinData->Find<skin::TspDataSkinCheckRadioControl>(QStringLiteral("checkbox"))
                      : nullptr) {
    const auto reads = [&](vcl::TColor c) { return skin::ContrastRatio(c, colours.cWindow) >= kTextReads; };
    if (!reads(box->FontColor) || !reads(box->ActiveFontColor)) chbCheck->CaptionColor = MessageTextColour(colours);
  }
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
  text.setColor(QPalette::Text, vcl::ToQColor(MessageTextColour(colours)));
  // Links take their colour when the message is set, from the document's style.
  edMsg->document()->setDefaultStyleSheet(
      QStringLiteral("a { color: %1; }").arg(vcl::ToQColor(MessageLinkColour(colours)).name()));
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
  FitMessage();
}

// The size the form needs for its message, its buttons and its check box. The message keeps
// its own lines while the longest fits the widest form; a longer one wraps at that width. The
// height is the message's (or the icon's) with a margin above and below, so a short message
// never stands in a box of empty space. Within the form's constraints; a message taller than
// the highest form scrolls.
QSize TFormMessageDlg::MessageSize() {
  // Measured in the font the message is shown in: the form's, once it is polished.
  ensurePolished();
  edMsg->ensurePolished();
  const int left = noIcon_ ? kTextRightMargin : kTextLeft;
  const int widest = kMaxWidth - left - kTextRightMargin;
  std::unique_ptr<QTextDocument> doc(edMsg->document()->clone());
  doc->setDefaultFont(edMsg->font());
  doc->setTextWidth(-1);
  const int natural = static_cast<int>(std::ceil(doc->idealWidth())) + 1;
  const int textWidth = std::min(natural, widest);
  doc->setTextWidth(textWidth);
  const int textHeight = static_cast<int>(std::ceil(doc->size().height()));

  int w = left + textWidth + kTextRightMargin;
  int content = textHeight + 2 * kTextMargin;
  if (!noIcon_) content = std::max(content, kIconSize + 2 * kTextMargin);
  if (!chbCheck->isHidden()) {
    w = std::max(w, kTextLeft + chbCheck->NeededWidth() + kTextRightMargin);
    content += kCheckHeight;
  }
  // A row of buttons wider than the widest form widens it: every button stays in reach.
  const int row = ButtonRowWidth();
  w = std::max(w, row);
  const int h = content + kButtonsHeight + kBevelHeight;
  return {std::clamp(w, kMinWidth, std::max(kMaxWidth, row)), std::clamp(h, kMinHeight, kMaxHeight)};
}

int TFormMessageDlg::ButtonRowWidth() const {
  int w = kGap;
  for (const skin::TspSkinButton* b : buttons_) w += b->width() + kGap;
  return w;
}

// A button keeps the dialog's width unless its caption (a translation, an extra caption) needs
// more to show whole.
void TFormMessageDlg::FitButton(skin::TspSkinButton* button) {
  button->resize(std::max(kButtonWidth, button->NeededWidth()), kButtonHeight);
}

// Sizes the form to its message (see MessageSize) and lays it out.
void TFormMessageDlg::FitMessage() {
  const QSize size = MessageSize();
  if (size != this->size()) setFixedSize(size);
  pnlMainResize();
  pnlBtnsResize();
}

void TFormMessageDlg::pnlMainResize() {
  const int w = width(), h = height();
  pnlBtns->SetBounds(0, h - kButtonsHeight, w, kButtonsHeight);
  Bevel->setGeometry(0, h - kButtonsHeight - kBevelHeight, w, kBevelHeight);
  pnlMain->setGeometry(0, 0, w, h - kButtonsHeight - kBevelHeight);
  const int c = chbCheck->isHidden() ? 0 : kCheckHeight;
  chbCheck->SetBounds(kTextLeft, pnlMain->height() - c, std::max(0, w - kTextLeft - kTextRightMargin), c ? c - 2 : 20);
  for (QLabel* image : {imgWarning, imgError, imgInformation, imgConfirmation})
    image->move(7, (pnlMain->height() - c - image->height()) / 2);
  // The message stands beside the icons until a kind without an icon moves it to the left;
  // it is centred in height above the check box.
  const int left = noIcon_ ? kTextRightMargin : kTextLeft;
  const int textWidth = std::max(10, w - left - kTextRightMargin);
  edMsg->document()->setTextWidth(textWidth);
  const int available = std::max(10, pnlMain->height() - c - kTextMargin);
  const int whole = static_cast<int>(std::ceil(edMsg->document()->size().height())) + 2;
  const int textHeight = std::min(available, whole);
  // Only a message taller than the highest form scrolls.
  edMsg->setVerticalScrollBarPolicy(whole > available ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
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
  FitMessage();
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
  FitButton(button);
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
  FitMessage();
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
      FitButton(b);
    }
  }
  const int count = static_cast<int>(buttons_.size());
  focus_ = count == 0 ? nullptr : buttons_[defaultButton >= 0 && defaultButton < count ? defaultButton : 0];
  FitMessage();
}

void TFormMessageDlg::pnlBtnsResize() {
  const int count = static_cast<int>(buttons_.size());
  const int needed = ButtonRowWidth();
  int x = (width() - needed) / 2 + kGap;
  for (int i = 0; i < count; ++i) {
    buttons_[i]->move(x, (pnlBtns->height() - kButtonHeight) / 2);
    x += buttons_[i]->width() + kGap;
  }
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
  const WaitScope asking;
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
  {
    const WaitScope asking;
    result = form.ShowModal();
  }
  if (params) params->CheckState = form.chbCheck->Checked();
  return result;
}

}  // namespace orb
