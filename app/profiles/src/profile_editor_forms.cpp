// The profile editor's window, the name dialog and the entry points the main window calls.
#include <QFrame>
#include <QLineEdit>
#include <QShortcut>

#include "orb/profile_editor.h"

namespace orb {

namespace {

// Points at the form on ShowProfileEditor's stack and is set only while that function runs. It
// blocks a second editor and gives CloseProfileEditor something to close, so it has to be cleared
// before the form goes out of scope.
TfrmSWFProfileEditor* g_openEditor = nullptr;

// A skinned dialog: fixed size, a title and a close button only, following the program's skin.
// Esc cancels it wherever the focus is (the controls take every key they are given).
skin::TspDynamicSkinForm* MakeDialog(vcl::TForm& form, int width, int height) {
  form.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                      Qt::MSWindowsFixedSizeDialogHint);
  form.setFixedSize(width, height);
  // The shortcut is a child of the form and is destroyed with it, so the reference captured below
  // cannot outlive the form.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &form);
  QObject::connect(escape, &QShortcut::activated, &form, [&form] { form.SetModalResult(vcl::mrCancel); });
  return new skin::TspDynamicSkinForm(&form);
}

skin::TspSkinButton* MakeButton(QWidget* parent, int x, int y, vcl::TModalResult result) {
  auto* button = new skin::TspSkinButton(parent);
  button->SetBounds(x, y, 75, 25);
  button->ModalResult = result;
  return button;
}

}  // namespace

// One instance, made on the first call and handed out by reference. Both dialogs read Language and
// Skin from it in their constructors, so these have to be filled in before a dialog is made.
ProfileEditorEnvironment& ProfileEditorSettings() {
  static ProfileEditorEnvironment environment;
  return environment;
}

TfrmSWFProfileEditor* OpenProfileEditor() { return g_openEditor; }

// ---- The editor window ------------------------------------------------------------------------------
TfrmSWFProfileEditor::TfrmSWFProfileEditor(QWidget* owner) : TForm(owner) {
  setObjectName("frmSWFProfileEditor");
  Position = vcl::TPosition::poMainFormCenter;
  skinForm_ = MakeDialog(*this, 550, 240);
  lang_ = std::make_unique<lang::TsiLang>(
      ProfileEditorSettings().Language, QStringLiteral("frmSWFProfileEditor"),
      std::map<QString, QString>{{"Caption", "SW FProfile Editor"}, {"btnOk", "OK"}, {"btnCancel", "Cancel"}});
  SWFProfileFrame = new TProfileEditorFrame(this);
  SWFProfileFrame->setObjectName("SWFProfileFrame");
  SWFProfileFrame->setGeometry(0, 0, 550, 196);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(8, 198, 534, 2);
  btnOk = MakeButton(this, 384, 207, vcl::mrOk);
  btnCancel = MakeButton(this, 467, 207, vcl::mrCancel);
  btnOk->setObjectName("btnOk");
  btnCancel->setObjectName("btnCancel");
  // The bindings follow the creation of the buttons because the lambdas use the button pointers
  // whenever a text is delivered.
  lang_->Bind("Caption", [this](const QString& t) { SetCaption(t); });
  lang_->Bind("btnOk", [this](const QString& t) { btnOk->SetCaption(t); });
  lang_->Bind("btnCancel", [this](const QString& t) { btnCancel->SetCaption(t); });
  skinForm_->SetSkinData(ProfileEditorSettings().Skin);
}

TfrmSWFProfileEditor::~TfrmSWFProfileEditor() = default;

// index is the profile to show on entry and the chosen one on return, or -1 when the dialog was
// not confirmed. customChosen and modified can only turn from false to true here, so a caller can
// collect them over several calls. While an editor is already open, the call returns with its
// arguments unchanged.
void ShowProfileEditor(XMLProfileList* list, int& index, bool& customChosen, bool& modified) {
  if (g_openEditor) return;
  TfrmSWFProfileEditor form(vcl::Application().MainForm);
  g_openEditor = &form;
  TProfileEditorFrame& frame = *form.SWFProfileFrame;
  // The order matters: the lists filled by SetProfileList contain these texts, and ShowProfile
  // selects items in those lists. SetProfileList also takes the snapshot that RestoreProfiles goes
  // back to.
  LoadProfileEditorTexts(frame);
  frame.SetProfileList(list);
  frame.ShowProfile(index);
  if (form.ShowModal() == vcl::mrOk) {
    index = frame.GetProfileIndex();
  } else {
    index = -1;
    frame.RestoreProfiles();
  }
  // Item 0 is the custom profile, the one that receives the edits.
  customChosen = customChosen || frame.cmbProfiles->ItemIndex() == 0;
  modified = modified || frame.Modified;
  g_openEditor = nullptr;
}

// Ends the modal loop as the Cancel button would, so ShowProfileEditor takes its restoring branch
// and clears the pointer itself. Without an open editor nothing happens.
void CloseProfileEditor() {
  if (g_openEditor) g_openEditor->SetModalResult(vcl::mrCancel);
}

// ---- The name dialog ------------------------------------------------------------------------------------
TProfileNameForm::TProfileNameForm(QWidget* owner) : TForm(owner) {
  setObjectName("ProfileNameForm");
  Position = vcl::TPosition::poOwnerFormCenter;
  skinForm_ = MakeDialog(*this, 300, 100);
  lang_ = std::make_unique<lang::TsiLang>(
      ProfileEditorSettings().Language, QStringLiteral("ProfileNameForm"),
      std::map<QString, QString>{{"Caption", "New Profile"}, {"lblName", "Name"}, {"btnOk", "OK"}, {"btnCancel", "Cancel"}});
  lblName = new skin::TspSkinStdLabel(this);
  lblName->SetBounds(12, 18, 60, 21);
  edName = new skin::TspSkinEdit(this);
  edName->SetBounds(76, 18, 212, 21);
  btnOk = MakeButton(this, 130, 62, vcl::mrOk);
  btnCancel = MakeButton(this, 213, 62, vcl::mrCancel);
  // The field starts empty, so OK starts disabled; from then on OnChange ties it to the text.
  btnOk->setEnabled(false);
  edName->OnChange = [this](vcl::TObject*) { btnOk->setEnabled(!edName->Text().isEmpty()); };
  // Enter is OK while OK may be pressed; Esc is Cancel (the form's own).
  QObject::connect(edName->LineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (btnOk->isEnabled()) SetModalResult(vcl::mrOk);
  });
  lang_->Bind("Caption", [this](const QString& t) { SetCaption(t); });
  lang_->Bind("lblName", [this](const QString& t) { lblName->SetCaption(t); });
  lang_->Bind("btnOk", [this](const QString& t) { btnOk->SetCaption(t); });
  lang_->Bind("btnCancel", [this](const QString& t) { btnCancel->SetCaption(t); });
  skinForm_->SetSkinData(ProfileEditorSettings().Skin);
  edName->setFocus();
}

TProfileNameForm::~TProfileNameForm() = default;

// name supplies the initial text and receives the result; unless the answer is mrOk it keeps its
// old value.
int AskProfileName(QWidget* owner, QString& name) {
  TProfileNameForm form(owner);
  form.edName->SetText(name);
  const int result = form.ShowModal();
  if (result == vcl::mrOk) name = form.edName->Text();
  return result;
}

}  // namespace orb
