#pragma once
// One skinned form with a control of every kind the program's forms use, for looking at a skin.
#include <memory>

#include "skin/skin_controls.h"

namespace orb {

struct SkinPreviewForm {
  std::unique_ptr<vcl::TForm> form;
  skin::TspDynamicSkinForm* skinForm = nullptr;
  skin::TspSkinMainMenuBar* menu = nullptr;
  skin::TspSkinButton* button = nullptr;
  skin::TspSkinButton* disabledButton = nullptr;
  skin::TspSkinEdit* edit = nullptr;
  skin::TspSkinComboBox* combo = nullptr;
  skin::TspSkinSpinEdit* spin = nullptr;
  skin::TspSkinCheckRadioBox* check = nullptr;
  skin::TspSkinCheckRadioBox* radio1 = nullptr;
  skin::TspSkinCheckRadioBox* radio2 = nullptr;
  skin::TspSkinGauge* gauge = nullptr;
  skin::TspSkinStdLabel* label = nullptr;
  skin::TspSkinPanel* panel = nullptr;
  skin::TspSkinScrollBar* scroll = nullptr;
};

SkinPreviewForm MakeSkinPreviewForm(skin::TspSkinData* data);

}  // namespace orb
