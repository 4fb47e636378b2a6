#pragma once
// TTextListView: a dynamic list view over a library of text-title presets (the text presets
// file). In the icon view each item's icon is a preview, the sample text drawn in the preset's
// look over image 0 of LargeImages by the family's image transforms from a script the item
// builds; hovering an item plays the title's fade.
//
// GUI thread only.
#include <string>

#include "qx/family_components.h"
#include "lists/text_presets.h"
#include "lists/dynamic_list_view.h"

namespace orb {

// The transform script of one preview: an optional resize of the background by scaleSource,
// the animated text and the resize back.
std::string TextTransformScript(const Text::Settings& settings, const QString& showText, double showTextSize,
                                double scaleSource, int sourceWidth, int sourceHeight);

class TTextListItem : public TDynamicListItem {
 public:
  using TDynamicListItem::TDynamicListItem;
  Text::Settings Settings;
  int CategoryIndex = -1;
  void UpdateProgress() override;
  void UpdateImage() override;
};

class TTextListView : public TDynamicListView {
 public:
  explicit TTextListView(QWidget* parent = nullptr);
  ~TTextListView() override;

  TextListView::ViewType TextViewStyle = TextListView::viewGeneral;
  std::string LoadPresetPath, SavePresetPath;
  QString ShowText = QStringLiteral("Text");
  double ShowTextSize = 0.35;
  double ScaleSource = 1.0;

  IImageTransforms* ImageTransforms() const { return transforms_; }
  // Replaces the image-transforms object (takes a reference of its own).
  void SetImageTransforms(IImageTransforms* transforms);

  bool Load();
  bool Save();
  int GetCategoriesCount() const { return int(library_.categories.size()); }
  QString GetCategoryName(long index) const;
  bool IsCustomCategory(long index) const;
  int GetEffectsCount(long category) const;
  QString GetEffectName(long category, long effect) const;
  Text::Settings GetEffectInfo(long category, long effect) const;
  void Fill(long category);
  TListItem* AddItem(const TextListView::TextPreset& preset);
  bool AddPreset(long category, const TextListView::TextPreset& preset);
  bool DeletePreset(long category, long index);
  bool RenamePreset(long category, long index, const std::u16string& name);
  const std::vector<TextListView::Category>& Categories() const { return library_.categories; }
  int CurrentCategory() const { return current_; }

 protected:
  TListItem* CreateListItem() override { return new TTextListItem(this); }

 private:
  const TextListView::TextPreset* Find(long category, long effect) const;
  // Turns (negative category, overall index) into a category and an index within it.
  bool Resolve(long& category, long& index) const;
  TTextListItem* MakeItem(int position, const TextListView::TextPreset& preset);
  int PresetsBefore(long category) const;

  IImageTransforms* transforms_ = nullptr;
  int current_ = -1;
  TextListView::TextPresets library_;
};

}  // namespace orb
