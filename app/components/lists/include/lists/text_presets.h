#pragma once
// The text list view's library of text-title presets (font, fill, shadow, outline, fade
// animation, sorted into categories) and its XML file, root "textpresets":
//
//   <textpresets>
//     <category type="0" name="...">
//       <item name="...">
//         <font name size bold italic underline strikeout aligned-vertical aligned-horizontal/>
//         <brush type color1 color2 alpha1 alpha2 texturepath texturealpha texturemode/>
//         <shadow visible distancex distancey color blursize alpha/>
//         <edge visible dist color alpha/>
//         <animation startid endid fadein fadeout/>
//
// Which groups are read and written follows the view style: draw groups only, the animation
// only, or both. The reader does not depend on element names of categories and items, nor on
// the order of attributes and group elements.
#include <string>
#include <vector>

#include "orb/xml_wrapper.h"

namespace Text {

struct Font {
  std::u16string name = u"Arial";
  double size = 10.0;
  double reserved = 0.0;
  int alignedVertical = 1;
  int alignedHorizontal = 1;
  bool bold = false, italic = false, underline = false, strikeout = false;
};
struct Brush {
  int type = 1000;
  int color1 = 355;
  int color2 = 65536;
  int alpha1 = 255, alpha2 = 255, textureAlpha = 255;
  int textureMode = 1;
  std::u16string texturePath;
};
struct Shadow {
  bool visible = true;
  double distanceX = 0.02, distanceY = 0.02;
  int color = 0;
  int alpha = 120;
  double blurSize = 0.005;
};
struct Edge {
  bool visible = true;
  double distance = 0.03;
  int color = 65536;
  int alpha = 255;
};
struct Animation {
  int startId = 0, endId = 0;
  double fadeIn = 0.3, fadeOut = 0.7;
};
struct Settings {
  Font font;
  Brush brush;
  Shadow shadow;
  Edge edge;
  Animation animation;
};

}  // namespace Text

namespace TextListView {

struct TextPreset {
  std::u16string name;
  Text::Settings settings;
};
struct Category {
  std::u16string name = u"Untitled";
  std::vector<TextPreset> presets;
  uint8_t type = 0;  // not 0: a user category
  bool IsCustomCategory() const { return type != 0; }
};

enum ViewType { viewGeneral = 0, viewDrawOnly = 1, viewAnimationOnly = 2 };

// The library with its two paths and the view style; the text list view holds one.
class TextPresets {
 public:
  std::string LoadPresetPath;
  std::string SavePresetPath;
  ViewType TextViewStyle = viewGeneral;
  std::vector<Category> categories;

  // Writes the whole library to SavePresetPath, creating its missing folders; false for an
  // empty path, a path without a folder part, a folder that cannot be made or a failed write.
  bool savePreset() const;
  // Replaces the library by LoadPresetPath's; false (library empty) when it cannot be read.
  bool loadPresets();
  // The same from XML text (the file's content).
  bool loadPresetsXML(std::string_view xml);

  static bool saveDrawInfo(XML::XMLNodeWrapper& item, const Text::Settings& settings);
  static bool saveAnimationInfo(XML::XMLNodeWrapper& item, const Text::Settings& settings);
  static bool loadDrawInfo(XML::XMLNodeWrapper& item, Text::Settings& settings);
  static bool loadAnimationInfo(XML::XMLNodeWrapper& item, Text::Settings& settings);

 private:
  bool LoadDocument(const XML::XMLDocumentWrapper& doc);
};

}  // namespace TextListView
