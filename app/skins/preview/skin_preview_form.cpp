/*
 * Builds one fixed-size form from hand-placed controls, then attaches the skin data through a
 * TspDynamicSkinForm. The result owns only the form; its other members are plain pointers to
 * objects created with the form or the panel as parent, so they are valid only while the form
 * lives.
 */
#include "skin_preview_form.h"

#include <QMenu>

namespace orb {

SkinPreviewForm MakeSkinPreviewForm(skin::TspSkinData* data) {
  using namespace skin;
  SkinPreviewForm f;
  f.form = std::make_unique<vcl::TForm>();
  vcl::TForm* form = f.form.get();
  form->SetCaption("Corvana Clipwave Studio");
  form->SetClientSize(420, 300);
  f.menu = new TspSkinMainMenuBar(form);
  f.menu->setGeometry(0, 0, 420, 22);
  f.menu->addMenu("View")->addAction("Metal");
  f.menu->addMenu("About")->addAction("Help");

  f.label = new TspSkinStdLabel(form);
  f.label->SetCaption("Source File Name");
  f.label->SetBounds(12, 34, 140, 17);
  f.edit = new TspSkinEdit(form);
  f.edit->SetText("/home/user/Videos/holiday.avi");
  f.edit->SetBounds(12, 54, 300, 21);
  f.button = new TspSkinButton(form);
  f.button->SetCaption("Browse...");
  f.button->SetBounds(322, 52, 86, 25);

  f.combo = new TspSkinComboBox(form);
  for (const char* p : {"Flash Video 480p", "Flash Video 720p", "Flash Video (custom)"}) f.combo->AddItem(p);
  f.combo->SetBounds(12, 86, 200, 22);
  f.spin = new TspSkinSpinEdit(form);
  f.spin->SetMaxValue(100);
  f.spin->SetValue(42);
  f.spin->SetBounds(222, 86, 80, 22);

  // The boxes below have the panel as parent, so their bounds count from its corner: the check box
  // at (10, 8) lands at (22, 126) on the form.
  f.panel = new TspSkinPanel(form);
  f.panel->SetBounds(12, 118, 300, 96);
  f.check = new TspSkinCheckRadioBox(f.panel);
  f.check->SetCaption("Crop source video");
  f.check->SetChecked(true);
  f.check->SetBounds(10, 8, 220, 20);
  f.radio1 = new TspSkinCheckRadioBox(f.panel);
  f.radio1->SetRadio(true);
  f.radio1->SetCaption("Loop video");
  f.radio1->SetBounds(10, 36, 220, 20);
  // One radio box is checked and the other is not, so both states can be seen at once.
  f.radio2 = new TspSkinCheckRadioBox(f.panel);
  f.radio2->SetRadio(true);
  f.radio2->SetChecked(true);
  f.radio2->SetCaption("Autostart");
  f.radio2->SetBounds(10, 64, 220, 20);

  // Top and height match the panel's, which ends at x = 312, leaving a gap of 10.
  f.scroll = new TspSkinScrollBar(Qt::Vertical, form);
  f.scroll->setRange(0, 100);
  f.scroll->setPageStep(30);
  f.scroll->setValue(20);
  f.scroll->setGeometry(322, 118, 16, 96);

  f.gauge = new TspSkinGauge(form);
  f.gauge->SetValue(64);
  f.gauge->ShowProgressText = true;
  f.gauge->SetBounds(12, 226, 396, 20);

  f.disabledButton = new TspSkinButton(form);
  f.disabledButton->SetCaption("Stop");
  f.disabledButton->setEnabled(false);
  f.disabledButton->SetBounds(196, 258, 86, 25);
  // Not kept in the result; the form still owns it.
  auto* start = new TspSkinButton(form);
  start->SetCaption("Start Convertion");
  start->SetBounds(292, 258, 116, 25);

  // The skin data is set last, when every control is already on the form.
  f.skinForm = new TspDynamicSkinForm(form);
  f.skinForm->SetSkinData(data);
  return f;
}

}  // namespace orb
