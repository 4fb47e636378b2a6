#pragma once
// TOrbColorLinks: a ready-made panel for choosing the colours of a waveform display. Fourteen
// display elements, each with a colour edited through a colour dialog, are shown as swatches in
// a list and in a preview of a waveform view; named colour schemes live in the registry, one
// subkey per scheme under RegistryPath holding the fourteen colours as DWORD values. The scheme
// "Default Color Scheme" is created with the default colours when missing and can be neither
// overwritten nor deleted through the panel.
//
// The dialogs (name entry, overwrite question, warnings, colour choice) go through hooks that
// the tests replace; by default they are small modal windows.
//
// GUI thread only.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "qxreg/registry.h"
#include "skin/skin_controls.h"
#include "vcl/graphics.h"

class QGroupBox;
class QLabel;
class QListWidget;

namespace orb {

class TOrbColorLinks : public QWidget {
 public:
  static constexpr int kElements = 14;
  struct Element {
    const char* caption;
    const char* valueName;
    vcl::TColor color;
  };
  static const std::array<Element, kElements>& Elements();
  static constexpr const char* kDefaultScheme = "Default Color Scheme";

  explicit TOrbColorLinks(QWidget* parent = nullptr);

  // "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"; any other text is ignored. Nothing reloads.
  void SetRootKey(const std::string& root);
  const std::string& RootKey() const { return rootKey_; }
  // Stores the path, loads the scheme names and shows them (the first one selected and loaded).
  void SetRegistryPath(const std::string& path);
  const std::string& RegistryPath() const { return registryPath_; }
  void SetSkinData(skin::TspSkinData* data);

  vcl::TColor Color(int element) const { return colors_[element]; }
  const std::vector<std::string>& SchemeNames() const { return schemeNames_; }
  skin::TspSkinComboBox* SchemeBox() const { return schemeBox_; }
  QListWidget* ElementList() const { return list_; }
  const QImage& Preview() const { return preview_; }

  void LoadSchemes();
  void LoadScheme();
  void UpdateSwatches();
  // The selected element's colour through the colour dialog.
  void ChangeColor();
  // The save dialog's Ok with the name typed; true when the dialog closes.
  bool SaveAsOk(const QString& name);
  void SaveScheme(const QString& name);
  void DeleteScheme();
  void DrawPreview();
  static void BlendRect(vcl::TBitmap& bitmap, int opacity, vcl::TColor color, int left, int top, int right, int bottom);

  // Dialog hooks.
  std::function<void(const QString& text)> ShowWarning;
  std::function<bool()> AskOverwrite;
  std::function<bool(vcl::TColor& color)> ChooseColor;
  std::function<void()> ShowSaveDialog;

 private:
  void FillControls();
  std::string SchemeKey(const std::string& name) const { return registryPath_ + "\\" + name; }
  // A scheme's name is the name of one key under the path: a backslash would make it a path
  // to another key (the default scheme's, or one below another scheme).
  static bool IsSchemeKeyName(const QString& name) { return !name.contains(QLatin1Char('\\')); }

  HKEY root_ = HKEY_CURRENT_USER;
  std::string rootKey_ = "HKEY_CURRENT_USER";
  std::string registryPath_ = "SOFTWARE\\Orb\\Wavecraft\\Colors";
  std::array<vcl::TColor, kElements> colors_{};
  std::vector<std::string> schemeNames_;
  std::vector<QImage> swatches_;
  QImage preview_;
  skin::TspSkinPanel* panel_;
  QGroupBox* group_;
  skin::TspSkinComboBox* schemeBox_;
  skin::TspSkinButton* saveButton_;
  skin::TspSkinButton* deleteButton_;
  skin::TspSkinButton* changeButton_;
  QListWidget* list_;
  QLabel* previewLabel_;
  bool filling_ = false;
};

}  // namespace orb
